#include "ui/QuickUpdateChannel.h"

#include "app/WindowMessages.h"

#include <mutex>

namespace {

// One run at a time reports (the download guard sees to it); the posted
// code 3 may be handled after its run ended, so this outlives the channel.
struct ChannelState {
    std::mutex mutex;
    QuickUpdateProgress progress;
    UnknownPluginsRequest question;
    UnknownPluginsAnswer answer;
    QuickUpdateResult result;
};

ChannelState& channelState() {
    static ChannelState state;
    return state;
}

LRESULT sendCode(HWND window, WPARAM code, LPARAM value) {
    return SendMessageA(window, mainWindowMessages().update, code, value);
}

}  // namespace

void MainWindowUpdateChannel::started() {
    {
        ChannelState& state = channelState();
        std::lock_guard lock(state.mutex);
        state.progress = {};
        state.result = {};
    }
    sendCode(window_, kReportStart, 1);
}

void MainWindowUpdateChannel::manifestFailed() { sendCode(window_, kReportStart, 0); }

UnknownPluginsOutcome MainWindowUpdateChannel::askAboutUnknown(const std::string& gameFolder,
                                                               const PluginList& unknown) {
    ChannelState& state = channelState();
    {
        std::lock_guard lock(state.mutex);
        state.question = {gameFolder, unknown};
        state.answer = {};
    }
    const bool isolated = sendCode(window_, kReportUnknown, 0) == 1;
    std::lock_guard lock(state.mutex);
    UnknownPluginsOutcome outcome{isolated, std::move(state.answer.moved)};
    state.question = {};
    return outcome;
}

void MainWindowUpdateChannel::comparing() { sendCode(window_, kReportComparing, 0); }

// Sent, as codes 0, 1, 2 and 4 are: the log is shown before the first file.
void MainWindowUpdateChannel::downloadsBegin(int fileCount) {
    {
        ChannelState& state = channelState();
        std::lock_guard lock(state.mutex);
        state.progress = {"", 0, fileCount};
    }
    SendMessageA(window_, mainWindowMessages().gotoLog, 0, 0);
}

void MainWindowUpdateChannel::fileStarting(const std::string& pluginName, int finished, int count) {
    {
        ChannelState& state = channelState();
        std::lock_guard lock(state.mutex);
        state.progress.pluginName = pluginName;
        state.progress.count = count;
        // Files finish out of order: the count only grows.
        state.progress.finished = std::max(state.progress.finished, finished);
    }
    PostMessageA(window_, mainWindowMessages().update, kReportFile, 0);
}

void MainWindowUpdateChannel::fileFinished(const DownloadItem&, FetchOutcome, int finished, int count) {
    ChannelState& state = channelState();
    std::lock_guard lock(state.mutex);
    state.progress.finished = std::max(state.progress.finished, finished);
    state.progress.count = count;
}

void MainWindowUpdateChannel::finished(const QuickUpdateResult& result) {
    {
        ChannelState& state = channelState();
        std::lock_guard lock(state.mutex);
        state.result = result;
    }
    sendCode(window_, kReportEnd, result.endValue());
}

QuickUpdateProgress quickUpdateProgress() {
    ChannelState& state = channelState();
    std::lock_guard lock(state.mutex);
    return state.progress;
}

UnknownPluginsRequest unknownPluginsQuestion() {
    ChannelState& state = channelState();
    std::lock_guard lock(state.mutex);
    return state.question;
}

void answerUnknownPlugins(const UnknownPluginsAnswer& answer) {
    ChannelState& state = channelState();
    std::lock_guard lock(state.mutex);
    state.answer = answer;
}

QuickUpdateResult quickUpdateResult() {
    ChannelState& state = channelState();
    std::lock_guard lock(state.mutex);
    return state.result;
}
