#pragma once
// The one-click update: brings the edition's interface\ folder up to date with
// the published manifest over a few kept-alive connections. It reports through
// the typed calls of a QuickUpdateReporter; the main window's adapter
// (ui/QuickUpdateChannel) makes its messages of them.
#include "net/FetchOutcome.h"
#include "plugins/DownloadGuard.h"
#include "plugins/PluginRecord.h"
#include "plugins/PluginWork.h"
#include "plugins/UpdateResult.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// CannotWrite: the game folder or its interface\ folder cannot be written
// (unwritableGameFolder says which); nothing was started or touched.
enum class QuickUpdateStart { Started, NoGameFolder, CannotWrite, Busy };

// Copies of everything a run reads, taken when it starts: the settings window
// may change the game folder or the policy while the worker runs.
struct QuickUpdateJob {
    std::string gameFolder;  // ends with "\"
    std::uint8_t edition = 0;
    std::vector<std::string> onlinePaths;  // the edition's published areas
    std::uint8_t unknownPolicy = 0;        // 0 ask, 1 isolate, 2 keep
    std::vector<std::string> unList;
    bool keepBackup = true;  // what the run replaces or removes is kept for an undo
    bool keepResult = true;  // the run's result is stored with the undo's runs
    int connections = 6;     // to the download host at once
    // Set by the window's stop button (any thread): the run ends its
    // transfers at once, each file left old or new, and says so.
    std::shared_ptr<std::atomic<bool>> stop;
};

// Seconds each phase of a run took (for the log and the benchmarks).
struct QuickUpdateTimes {
    double manifest = 0, catalogue = 0, compare = 0, files = 0;
};

struct QuickUpdateResult {
    QuickUpdateTimes times;
    bool manifestLoaded = false;
    int queued = 0;   // files queued
    int failed = 0;   // files that did not arrive, and leftInPlace
    // Files of the queue the host said had not changed since they were
    // fetched: current and left as they were, not fetched again.
    int current = 0;
    // Deletion entries and unknown plug-ins to be isolated that are still in
    // place: failures, but no download's.
    int leftInPlace = 0;
    bool connectFailed = false;
    bool stopped = false;  // the stop came before every file was done
    // Per plug-in: versions, files fetched, current and failed with their causes.
    UpdateRunResult run;
    // 0 when nothing needed updating, otherwise 1 + failed (the window's code 4).
    LPARAM endValue() const { return queued == 0 && failed == 0 ? 0 : 1 + failed; }
};

// What the user chose for a run's unknown plug-ins, and what an isolation moved.
struct UnknownPluginsOutcome {
    bool isolated = false;
    std::vector<IsolatedFolder> moved;
};

// A run's reports, in this order: started, then manifestFailed (the run
// ends) or: askAboutUnknown when there are unknown plug-ins to ask about,
// comparing, and when files are queued downloadsBegin, then fileStarting and
// fileFinished per file; finished last. Every call but fileStarting and
// fileFinished may wait for the window; those two come from the connections'
// threads, one at a time, and never wait. What a call does not override is
// nothing to that reporter, and the question is answered "keep".
class QuickUpdateReporter {
public:
    virtual ~QuickUpdateReporter() = default;
    virtual void started() {}
    virtual void manifestFailed() {}
    // The unknown plug-ins found in gameFolder (the run's own); the answer
    // says what an isolation moved.
    virtual UnknownPluginsOutcome askAboutUnknown(const std::string& gameFolder, const PluginList& unknown) {
        (void)gameFolder, (void)unknown;
        return {};
    }
    virtual void comparing() {}
    virtual void downloadsBegin(int fileCount) { (void)fileCount; }
    // finished: the files done so far, of count.
    virtual void fileStarting(const std::string& pluginName, int finished, int count) {
        (void)pluginName, (void)finished, (void)count;
    }
    virtual void fileFinished(const DownloadItem& item, FetchOutcome outcome, int finished, int count) {
        (void)item, (void)outcome, (void)finished, (void)count;
    }
    virtual void finished(const QuickUpdateResult& result) { (void)result; }
};

// The job from the current state.
QuickUpdateJob quickUpdateJobFromState();
// The job for an edition: its game folder and published areas, the user's
// exclusion list and unknown-plug-in policy.
QuickUpdateJob quickUpdateJobFor(std::uint8_t edition);

// Starts the worker unless the game folder lacks "JX3Client.exe", cannot be
// written, or another download runs; the caller shows what the result asks
// for. The worker reports to the reporter it is given.
// stop, when given, is the run's stop (QuickUpdateJob::stop).
QuickUpdateStart startQuickUpdate(std::shared_ptr<QuickUpdateReporter> reporter,
                                  std::shared_ptr<std::atomic<bool>> stop = {});
// The same for a job of the caller's (another edition's folder; its stop is the job's).
QuickUpdateStart startQuickUpdate(QuickUpdateJob job, std::shared_ptr<QuickUpdateReporter> reporter);

// One whole run on the calling thread (which has no COM of its own yet), with
// the download guard the caller took; the run gives it back before its final
// report, so that a click then finds the queue free.
QuickUpdateResult runQuickUpdate(const QuickUpdateJob& job, QuickUpdateReporter& reporter, DownloadGuard guard);

// What a retry of a run's failed files did; refused while another download runs.
struct RetryResult {
    bool refused = false;
    UpdateRunResult run;  // stored as the newest result when it fetched anything
};

// Fetches again only the files that failed in run, over the one-click
// update's connections (the info.ini rule held), keeping what they replace in
// the undo's run that run kept (a new one when that is gone). The reporter
// hears downloadsBegin, fileStarting and fileFinished per file, and finished.
// On the calling thread; it takes the download guard itself.
RetryResult retryFailedFiles(const std::string& gameFolder, const UpdateRunResult& run,
                             QuickUpdateReporter& reporter, int connections = 6);

// The progress strip's text for code 4: the run's own texts, and what stayed
// in place said apart from files that failed to download.
std::string quickUpdateResultText(const QuickUpdateResult& result);

// Removes the temporary files of replaced files that a killed run left in the
// tree (only the program's own naming, never through a link); returns how many.
int removeLeftoverTemporaryFiles(const std::string& folder);

