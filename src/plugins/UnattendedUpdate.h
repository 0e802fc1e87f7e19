#pragma once
// The unattended update's side without windows: the exit codes, a reporter
// that records what a scheduled task is to be told, and the report it writes
// into the data folder.
#include "plugins/QuickUpdate.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The process's exit codes for a scheduled task.
enum UnattendedExit : int {
    kUnattendedCurrent = 0,      // every file the manifest names is in place
    kUnattendedFilesFailed = 1,  // some files (or old files to remove) failed
    kUnattendedNotStarted = 2,   // no game folder, no server list, another update, a bad command line
};

inline constexpr char kUnattendedReportName[] = "UpdateResult.txt";

// The exit code of a run that ended with result.
int unattendedExitCode(const QuickUpdateResult& result);

// Texts of a start that was refused.
std::string quickUpdateStartText(QuickUpdateStart start);

// One file that did not arrive and why.
struct ReportedFailure {
    std::string localPath;
    FetchOutcome outcome;
};

// How a run ended, for its report.
struct UnattendedOutcome {
    int exitCode = kUnattendedNotStarted;
    std::string summary;  // the progress strip's text, or why nothing started
    std::vector<ReportedFailure> failedFiles;
};

// A run's calls recorded; the unknown plug-ins are kept, whatever the policy's
// question. inner, when given, hears every call but that question (the window
// of a running instance shows the run). onEnd is called once, on the worker,
// when the run ended (the manifest failed or the run finished).
class UnattendedReporter : public QuickUpdateReporter {
public:
    using EndHandler = std::function<void(const UnattendedOutcome&)>;
    UnattendedReporter(std::shared_ptr<QuickUpdateReporter> inner, EndHandler onEnd)
        : inner_(std::move(inner)), onEnd_(std::move(onEnd)) {}
    void started() override;
    void manifestFailed() override;
    UnknownPluginsOutcome askAboutUnknown(const std::string& gameFolder, const PluginList& unknown) override;
    void comparing() override;
    void downloadsBegin(int fileCount) override;
    void fileStarting(const std::string& pluginName, int finished, int count) override;
    void fileFinished(const DownloadItem& item, FetchOutcome outcome, int finished, int count) override;
    void finished(const QuickUpdateResult& result) override;

private:
    void end(UnattendedOutcome outcome);
    std::shared_ptr<QuickUpdateReporter> inner_;
    EndHandler onEnd_;
    std::mutex mutex_;
    std::vector<ReportedFailure> failed_;
};

// The report's text (GBK, CR LF): when, which edition and folder, the
// summary, the exit code and each failed file with its cause. gameFolder's
// files are named relative to its interface\ folder.
std::string unattendedReportText(const UnattendedOutcome& outcome, int edition, const std::string& gameFolder,
                                 const SYSTEMTIME& when);
// Writes the report as dataFolder + kUnattendedReportName through a temporary
// file and a rename; false when it could not be written.
bool writeUnattendedReport(const std::string& dataFolder, const std::string& text);
