#pragma once
// What one update did, per plug-in: the one-click update, an install or an
// uninstall of the manager, and a retry of what failed. Each plug-in touched
// has its version before and after (from its info.ini), the files fetched and
// found current, and every file that failed with its cause; beside them what
// the deletion list removed and what was isolated.
//
// The last few results are kept as small files beside the undo's runs, in
// interfaceBackup\, so that they outlive the program. They lie in the game
// folder and are read as hostile: size-capped, every path through the path
// rule, a damaged file skipped.
#include "net/FetchOutcome.h"
#include "plugins/PluginRecord.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class UpdateRunKind : std::uint8_t { OneClick = 1, Install = 2, Uninstall = 3, Retry = 4 };

struct FailedFile {
    std::string relative;  // below the interface folder
    std::string url;
    FetchOutcome reason = FetchOutcome::Other;
    bool operator==(const FailedFile&) const = default;
};

struct PluginOutcome {
    std::string folder, name;
    std::string versionBefore, versionAfter;  // empty: not installed
    int fetched = 0, current = 0;
    std::vector<FailedFile> failed;
    bool removed = false;      // uninstalled
    bool removeFailed = false; // its folder could not be removed
    bool operator==(const PluginOutcome&) const = default;
};

struct UpdateRunResult {
    UpdateRunKind kind = UpdateRunKind::OneClick;
    std::string when;       // "yyyy-mm-dd hh:mm:ss", the local time it ended
    std::string backupRun;  // the undo's run that kept what it replaced; empty when none
    bool manifestFailed = false;
    bool connectFailed = false;
    std::vector<PluginOutcome> plugins;  // by folder, in the order they came
    std::vector<std::string> deleted;      // deletion-list entries removed (below the interface folder)
    std::vector<std::string> notDeleted;   // entries that stayed in place
    std::vector<std::string> isolated;     // folders moved to interfaceUnknown
    int number = 0;  // its place in the store, once stored (higher is newer)

    int filesFetched() const;
    int filesCurrent() const;
    int filesFailed() const;
    bool operator==(const UpdateRunResult&) const = default;
};

// The version an installed plug-in's info.ini names; empty when it has none.
std::string installedPluginVersion(const std::string& gameFolder, const std::string& folder);

// Collects a run's results as its files end; thread-safe, since the files of
// a run end on several connections at once.
class UpdateRunRecorder {
public:
    UpdateRunRecorder(UpdateRunKind kind, std::string gameFolder);
    // Each plug-in of the queue, with its version now; call before the files.
    void begin(const std::vector<DownloadItem>& queue);
    void fileDone(const DownloadItem& item, FetchOutcome outcome);
    // An uninstall's plug-in, before its folder goes.
    void uninstalling(const PluginRecord& plugin);
    void uninstalled(const std::string& folder, bool removed);
    void deleted(std::vector<std::string> removed, std::vector<std::string> left);
    void isolated(const std::string& folder);
    void manifestFailed();
    void connectFailed();
    // The result with each touched plug-in's version as it is now.
    UpdateRunResult finish(const std::string& backupRun);

private:
    PluginOutcome& pluginLocked(const std::string& folder, const std::string& name);
    std::mutex mutex_;
    std::string gameFolder_;
    UpdateRunResult result_;
};

// The run's files that failed, as a queue for a retry below gameFolder's
// interface\; paths that break the path rule and addresses that are not
// "http://" are left out.
std::vector<DownloadItem> retryQueue(const UpdateRunResult& run, const std::string& gameFolder);

// The stored form of a result, and back; nothing for a damaged text.
std::string updateResultText(const UpdateRunResult& result);
std::optional<UpdateRunResult> parseUpdateResult(std::string_view text);

inline constexpr int kKeptUpdateResults = 5;
inline constexpr size_t kMaxUpdateResultBytes = 512 * 1024;

// The results of one game folder, newest first.
class UpdateResultStore {
public:
    explicit UpdateResultStore(std::string gameFolder);
    // Writes the result as the newest (through a temporary file and a
    // rename) and removes those beyond kKeptUpdateResults; the number it got,
    // 0 when it could not be written.
    int add(const UpdateRunResult& result);
    // Newest first; damaged or oversized files are skipped.
    std::vector<UpdateRunResult> runs() const;

private:
    std::vector<int> numbers(bool filesOnly) const;  // ascending
    std::string pathOf(int number) const;
    std::string gameFolder_;
};

// Texts of the window that lists the results.
std::string fetchOutcomeText(FetchOutcome outcome);
std::string updateRunTitle(const UpdateRunResult& run);
// The lines of one run: its title, one per plug-in, one per failed file,
// what the deletion list removed and what was isolated.
std::vector<std::string> updateRunLines(const UpdateRunResult& run);
