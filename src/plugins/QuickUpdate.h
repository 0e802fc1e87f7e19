#pragma once
// The one-click update: brings the edition's interface\ folder up to date with
// the published manifest over a few kept-alive connections, reporting to the main
// window with "Vandra_Update".
//
// Codes (wParam): 0 start (lParam 1) or manifest failed (lParam 0, the run ends);
// 1 comparing; 2 unknown plug-ins to ask about (the worker waits; the answer is
// 1 when the user isolated them); 3 before each file (posted); 4 the end:
// lParam 0 when nothing needed updating, otherwise 1 + the number of files
// (and unknown plug-ins that could not be isolated) that failed.
#include "common/Shared.h"
#include "plugins/PluginRecord.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum QuickUpdateCode : WPARAM { kReportStart = 0, kReportComparing = 1, kReportUnknown = 2, kReportFile = 3, kReportEnd = 4 };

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
    int connections = 6;     // to the download host at once
};

// Where a run reports. The window adapts these to its messages.
class QuickUpdateReporter {
public:
    virtual ~QuickUpdateReporter() = default;
    // Codes 0, 1, 2 and 4; code 2 returns the user's answer.
    virtual LRESULT report(WPARAM code, LPARAM value) = 0;
    // Code 3, before each file; never waits for the window.
    virtual void fileStarting() = 0;
    // The download phase begins ("Vandra_GotoLog").
    virtual void downloadsBegin() = 0;
};

// Reports to a window with "Vandra_Update" and "Vandra_GotoLog".
class WindowQuickUpdateReporter : public QuickUpdateReporter {
public:
    explicit WindowQuickUpdateReporter(HWND window) : window_(window) {}
    LRESULT report(WPARAM code, LPARAM value) override;
    void fileStarting() override;
    void downloadsBegin() override;

private:
    HWND window_;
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
    // Deletion entries and unknown plug-ins to be isolated that are still in
    // place: failures, but no download's.
    int leftInPlace = 0;
    bool connectFailed = false;
    // lParam of code 4.
    LPARAM endValue() const { return queued == 0 && failed == 0 ? 0 : 1 + failed; }
};

// The job from the current state.
QuickUpdateJob quickUpdateJobFromState();

// Starts the worker unless the game folder lacks "JX3Client.exe", cannot be
// written, or another download runs; the caller shows what the result asks for.
QuickUpdateStart startQuickUpdate();

// One whole run on the calling thread (which has no COM of its own yet). The
// caller holds the download guard; the run releases it before its final report.
QuickUpdateResult runQuickUpdate(const QuickUpdateJob& job, QuickUpdateReporter& reporter);

// The worker's body with the current state and the main window as reporter
// (tests call it directly). It releases the shared download queue before its
// final report.
void quickUpdateWorker();

// The progress strip's text for code 4: the run's own texts, and what stayed
// in place said apart from files that failed to download.
std::string quickUpdateResultText(const QuickUpdateResult& result);

// Removes the temporary files of replaced files that a killed run left in the
// tree (only the program's own naming, never through a link); returns how many.
int removeLeftoverTemporaryFiles(const std::string& folder);

// The last run's result, written before its code 4.
extern Shared<QuickUpdateResult> lastQuickUpdateResult;
