#pragma once
// Undo of the last change to the plug-ins. Every file that an update, an
// install, an uninstall, the deletion list or the isolation replaces or deletes
// is first moved (one rename, never a copy) into a run folder beside
// interface\: "interfaceBackup\<n>-<yyyymmdd-hhmmss>\" + its path below
// interface\, n the run's number (one more than any run there; the time is
// for the player only: a clock may be wrong, so runs are ordered by number).
// The run's manifest in that folder lists what was kept, what the run added,
// which folders went to interfaceUnknown\ and how the exclusion list changed.
// The newest three runs are kept, the one just made always; a run that
// changed nothing leaves no folder.
//
// The manifest lies in the game folder and is read as hostile: every name in
// it goes through the path rule, so a restore never writes outside
// interface\, interfaceUnknown\ and the run folder.
#include "common/FileIo.h"
#include "core/BackupManifest.h"
#include "plugins/BackupRestore.h"
#include "plugins/GameFolders.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr int kKeptBackupRuns = 3;

// The runs of gameFolder, oldest first. While a restore that was cut off (a
// killed process) waits to go on, the run that holds what it set aside is not
// listed: the next restore goes on with the run it was restoring.
std::vector<std::string> backupRunNames(const std::string& gameFolder);
// The newest run that holds anything; name empty when there is none.
BackupRun lastBackupRun(const std::string& gameFolder);
// A run folder's lines: a Kept line for each file in the folder (links and
// names the path rule refuses are not taken), then the manifest's (what
// breaks the path rule, and a manifest that cannot be read, go to bad).
std::vector<ManifestLine> readBackupRun(const std::string& runFolder, std::vector<std::string>* bad);
// A restore under way: "<run>.restore" beside the run folder names the run
// that keeps what the restore sets aside. It is written before anything
// moves and removed when the restore ends.
std::string restoreMarkerOf(const std::string& gameFolder, const std::string& runName);
// The run that runName's cut-off restore set files aside in; empty when
// runName is not being restored or the marker names no run folder.
std::string keptRunOfRestore(const std::string& gameFolder, const std::string& runName);

// One run of changes. Thread-safe: downloads on several connections may land
// files through it at once.
class UpdateBackup : public FileKeeper {
public:
    // gameFolder ends with "\". The run folder is made when the first change
    // needs it.
    explicit UpdateBackup(const std::string& gameFolder);
    // Goes on with the existing run runName (one a cut-off restore began):
    // what it holds counts as kept by this run.
    UpdateBackup(const std::string& gameFolder, const std::string& runName);
    ~UpdateBackup() override { finish(); }
    UpdateBackup(const UpdateBackup&) = delete;
    UpdateBackup& operator=(const UpdateBackup&) = delete;

    // FileKeeper: path must lie below interface\.
    Outcome beforeReplace(const std::string& path, const FileStamp& incoming = {}) override;
    void replaceFailed(const std::string& path) override;

    // Deletes a file below interface\ by keeping it; true when it is gone.
    bool removeFile(const std::string& path);
    // Deletes a folder below interface\ (ending with "\" or not) by keeping
    // every file in it; links are removed as links. True when it is gone.
    bool removeFolder(const std::string& path);
    // A plug-in folder that the isolation moved to interfaceUnknown\<quarantineName>.
    void noteIsolated(const std::string& folder, const std::string& quarantineName);
    // A plug-in folder the run put on the exclusion list (an uninstall) or
    // took off it (an install); a restore undoes that too.
    void noteExclusion(const std::string& folder, bool excluded);

    // Writes the manifest, removes the run folder when nothing changed and the
    // runs older than the newest kKeptBackupRuns. Later changes start anew.
    void finish();
    // Ends the run as a killed process would: nothing more is written.
    void abandon();

    // Changes noted so far (files kept, added, isolated folders, removed folders).
    int changes() const;
    // Files that could not be kept (and were therefore left in place), by
    // their path below interface\.
    std::vector<std::string> failedNames() const;
    // The run's folder name; empty while nothing needed it.
    std::string runName() const;
    // Makes the run's folder now; false when it cannot be made.
    bool open();

private:
    struct Entry {
        LineKind kind;
        std::string relative;
        std::string quarantineName;
        bool dropped = false;
        std::optional<FileStamp> written;  // what the run wrote there
        bool earlier = false;              // found in the run folder when it was taken up again
    };

    std::string relativeOf(const std::string& path) const;
    bool ensureRunFolder();
    // Both are called with the lock held, and release it around file system work.
    // incoming: the stamp of the file that will take its place, when one will.
    Outcome keep(std::unique_lock<std::mutex>& lock, const std::string& relative,
                 const std::optional<FileStamp>& incoming);
    bool removeTree(std::unique_lock<std::mutex>& lock, const std::string& folder, const std::string& relative,
                    int depth);
    // False when its line could not be added to the manifest.
    bool addEntry(LineKind kind, const std::string& relative, const std::string& quarantineName = {},
                  const std::optional<FileStamp>& written = std::nullopt);
    // The entry's lines as the manifest holds them (its stamp alone when asked).
    std::string entryText(const Entry& entry, bool stampOnly = false) const;
    // Appends to the manifest; false when the text is not all there.
    bool journalLocked(const std::string& text);
    void writeManifestLocked();
    void fail(const std::string& relative);

    mutable std::mutex mutex_;
    std::string gameFolder_, interfaceFolder_, runFolder_, runName_;
    std::vector<Entry> entries_;
    std::condition_variable idle_;
    std::map<std::string, size_t> touched_;  // folded relative path -> entry
    std::set<std::string> inFlight_;         // folded relative paths being kept right now
    // Files whose write beforeReplace allowed and that may still fail: only
    // these are undone by replaceFailed. A later write to the same path finds
    // the earlier one finished.
    std::set<std::string> pending_;
    // A later write to a path this run wrote: what the run wrote there before,
    // which stays its own when the later write fails.
    std::map<std::string, std::optional<FileStamp>> rewrites_;
    std::vector<std::string> failed_;
    // The manifest while the run goes: each change's lines are appended before
    // the caller lands its file; finish() writes it anew without repeats.
    FileHandle journal_;
    bool journalFailed_ = false;
    bool finished_ = false;
};
