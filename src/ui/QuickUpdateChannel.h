#pragma once
// The one-click update's reports as the main window's messages: the one place
// that knows the codes of "Vandra_Update" and sends "Vandra_GotoLog".
//
// Codes (wParam): 0 start (lParam 1) or manifest failed (lParam 0, the run
// ends); 1 comparing; 2 unknown plug-ins to ask about (the answer is 1 when
// the user isolated them); 3 before each file; 4 the end: lParam 0 when
// nothing needed updating, otherwise 1 + the number of failures. Every code
// but 3 is sent, and the worker waits for the window; code 3 is posted.
//
// What a code's handler shows travels beside it: the window's handlers read
// it here (the question of code 2, the files of code 3, the result of code 4).
#include "plugins/QuickUpdate.h"
#include "ui/UnknownPluginsWindow.h"

#include <windows.h>

#include <optional>
#include <string>

enum QuickUpdateCode : WPARAM { kReportStart = 0, kReportComparing = 1, kReportUnknown = 2, kReportFile = 3, kReportEnd = 4 };

class MainWindowUpdateChannel : public QuickUpdateReporter {
public:
    explicit MainWindowUpdateChannel(HWND window) : window_(window) {}
    void started() override;
    void manifestFailed() override;
    UnknownPluginsOutcome askAboutUnknown(const std::string& gameFolder, const PluginList& unknown) override;
    void comparing() override;
    void downloadsBegin(int fileCount) override;
    void fileStarting(const std::string& pluginName, int finished, int count) override;
    void fileFinished(const DownloadItem& item, FetchOutcome outcome, int finished, int count) override;
    void finished(const QuickUpdateResult& result) override;

private:
    HWND window_;
};

// What code 3 shows when the window handles it: the latest file's plug-in and
// the files finished of the run's count.
struct QuickUpdateProgress {
    std::string pluginName;
    int finished = 0, count = 0;
};
QuickUpdateProgress quickUpdateProgress();

// For the handler of code 2: the run's unknown plug-ins; and its answer.
UnknownPluginsRequest unknownPluginsQuestion();
void answerUnknownPlugins(const UnknownPluginsAnswer& answer);

// For the handler of code 4: the result of the run that ended.
QuickUpdateResult quickUpdateResult();
