#include "plugins/DownloadGuard.h"

#include <atomic>

namespace {

std::atomic<bool> downloadBusy{false};

}  // namespace

DownloadGuard DownloadGuard::take() {
    DownloadGuard guard;
    guard.held_ = !downloadBusy.exchange(true);
    return guard;
}

void DownloadGuard::release() {
    if (std::exchange(held_, false)) downloadBusy = false;
}

SharedDownload takeSharedDownload() {
    DownloadGuard guard = DownloadGuard::take();
    return guard ? std::make_shared<DownloadGuard>(std::move(guard)) : nullptr;
}

bool downloadRunning() { return downloadBusy; }
