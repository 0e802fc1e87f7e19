#pragma once
// Undo of a run of the update backup (plugins/UpdateBackup.h): the files and
// folders come back here; the exclusion list's changes go back to the caller,
// which owns the list and the settings it is saved in.
#include "core/BackupManifest.h"

#include <functional>
#include <string>
#include <vector>

// A plug-in folder to put on the exclusion list again (excluded) or to take off it.
struct ExclusionChange {
    std::string folder;
    bool excluded = false;
    bool operator==(const ExclusionChange&) const = default;
};

struct RestoreResult {
    bool refused = false;   // a download runs
    bool noRun = false;     // nothing to restore
    int restored = 0;       // files put back (and isolated folders brought back)
    int removed = 0;        // files of the run removed
    std::vector<std::string> failedNames;  // by their path below interface\ (or the manifest line)
    // Files changed since the run (not what it wrote): kept in a run of
    // their own, keptRun, before the restore replaced or removed them.
    std::vector<std::string> keptChanged;
    std::string keptRun;
    // The exclusion list as it was before the run, as changes in the order the
    // run made them (a folder may come several times): see applyExclusionChanges.
    std::vector<ExclusionChange> exclusions;
    int failed() const { return int(failedNames.size()); }
};

// Puts back what the named run changed: removes the files it added, brings
// back the folders it isolated, and moves every kept file to its place. Before
// anything moves, the run is marked as being restored, with the run that
// keeps the files changed since: a restore cut off (the process killed) goes
// on at the next call, into that same run. Nothing is followed through a
// junction or symbolic link below interface\. What could not be restored
// stays listed in the run for another attempt; a run restored completely is
// removed. The caller holds the download guard.
RestoreResult restoreBackupRun(const std::string& gameFolder, const std::string& runName);
// The newest run, refused while a download runs (it takes the download guard).
RestoreResult restoreLastBackupRun(const std::string& gameFolder);

// Applies a restore's exclusion changes to list; true when it changed (and
// must be saved).
bool applyExclusionChanges(const std::vector<ExclusionChange>& changes, std::vector<std::string>& list);

// Called before each file a restore removes or puts back, with its path below
// interface\; returning true ends the restore there as a killed process
// would. Tests only.
void setRestoreCutForTests(std::function<bool(const std::string& relative)> cut);

// Texts shown by the main window.
std::string restoreQuestionText(const BackupRun& run);
std::string restoreResultText(const RestoreResult& result);
inline constexpr char kRestoreMenuText[] = "恢复上次更新前的插件…";
inline constexpr char kRestoreCaption[] = "恢复插件";
inline constexpr char kNoBackupText[] = "没有可以恢复的插件备份。";
