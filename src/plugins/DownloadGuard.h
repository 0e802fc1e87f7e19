#pragma once
// One download at a time: the one-click update, the manager's list, install
// and uninstall, and an undo each hold the guard while they run, since they
// share the manifest documents, the queue and the game folder. Its owner
// releases it when it goes, on every path; a window and its worker share one
// by each holding it (SharedDownload), and the last to let go releases it.
#include <memory>
#include <utility>

class DownloadGuard {
public:
    // The guard, or an empty one when another download holds it.
    static DownloadGuard take();

    DownloadGuard() = default;
    DownloadGuard(DownloadGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    DownloadGuard& operator=(DownloadGuard&& other) noexcept {
        if (this != &other) {
            release();
            held_ = std::exchange(other.held_, false);
        }
        return *this;
    }
    DownloadGuard(const DownloadGuard&) = delete;
    DownloadGuard& operator=(const DownloadGuard&) = delete;
    ~DownloadGuard() { release(); }

    explicit operator bool() const { return held_; }
    // Given back before its owner goes (a run's last report must find it free).
    void release();

private:
    bool held_ = false;
};

using SharedDownload = std::shared_ptr<DownloadGuard>;
// The guard for a window and its worker to share; null when another download holds it.
SharedDownload takeSharedDownload();

bool downloadRunning();
