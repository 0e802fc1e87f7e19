#include "ui/UpdateResultWindow.h"

#include "app/Log.h"
#include "net/Workers.h"
#include "plugins/DownloadGuard.h"
#include "plugins/QuickUpdate.h"
#include "ui/CommonControls.h"
#include "ui/WindowFrame.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kClientWidth = 560;
constexpr int kClientHeight = 372;
constexpr UINT kRetryProgress = WM_APP + 1;
constexpr UINT kRetryEnded = WM_APP + 2;
constexpr char kBusyText[] = "插件正在下载中，请稍候再试。";

constexpr ControlLayout kControls[] = {
    {"STATIC", SS_LEFT, 8, 8, 544, 16, "最近几次更新的结果，最新的在最前：", 0},
    {"LISTBOX", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 8, 28, 544, 300, "",
     kUpdateResultList},
    {"STATIC", SS_LEFT | SS_CENTERIMAGE, 8, 338, 318, 26, "", kUpdateResultStatus},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 334, 338, 120, 26, "重试失败的文件", kUpdateResultRetry},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 462, 338, 90, 26, "关闭(&C)", kUpdateResultClose},
};

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr WindowLayout kFrame{kUpdateResultWindowClass, "更新结果", kClientWidth, kClientHeight, windowProcedure,
                              kControls};

// What a retry's worker leaves for the window; the window may be gone when
// the worker ends, so the worker holds its own share.
struct RetryState {
    std::mutex mutex;
    std::string pluginName;
    int finished = 0, count = 0;
    std::optional<RetryResult> end;
};

class WindowRetryReporter : public QuickUpdateReporter {
public:
    WindowRetryReporter(HWND window, std::shared_ptr<RetryState> state) : window_(window), state_(std::move(state)) {}
    void fileStarting(const std::string& pluginName, int finished, int count) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->pluginName = pluginName;
            state_->finished = std::max(state_->finished, finished);
            state_->count = count;
        }
        PostMessageA(window_, kRetryProgress, 0, 0);
    }
    void fileFinished(const DownloadItem&, FetchOutcome, int finished, int count) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->finished = std::max(state_->finished, finished);
            state_->count = count;
        }
        PostMessageA(window_, kRetryProgress, 0, 0);
    }

private:
    HWND window_;
    std::shared_ptr<RetryState> state_;
};

struct WindowData : FrameWindow {
    UpdateResultRequest request;
    std::vector<UpdateRunResult> runs;  // newest first, as listed
    std::shared_ptr<RetryState> retry;  // while a retry runs
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }

void setStatus(HWND window, const std::string& text) {
    SetWindowTextA(GetDlgItem(window, kUpdateResultStatus), text.c_str());
}

// The run of the selected line; the newest without a selection.
const UpdateRunResult* chosenRun(HWND window) {
    WindowData* data = dataOf(window);
    if (data->runs.empty()) return nullptr;
    HWND list = GetDlgItem(window, kUpdateResultList);
    LRESULT line = SendMessageA(list, LB_GETCURSEL, 0, 0);
    size_t run = line == LB_ERR ? 0 : size_t(SendMessageA(list, LB_GETITEMDATA, WPARAM(line), 0));
    return run < data->runs.size() ? &data->runs[run] : nullptr;
}

void updateRetryButton(HWND window) {
    const UpdateRunResult* run = chosenRun(window);
    EnableWindow(GetDlgItem(window, kUpdateResultRetry),
                 !dataOf(window)->retry && run && !retryQueue(*run, dataOf(window)->request.gameFolder).empty());
}

void loadRuns(HWND window) {
    WindowData* data = dataOf(window);
    data->runs = UpdateResultStore(data->request.gameFolder).runs();
    // A run the store did not keep (nothing to do, or a game folder that
    // cannot be written) is still shown, in its place by time: the manager's
    // runs since may be newer.
    const std::optional<UpdateRunResult>& latest = data->request.latest;
    if (latest && latest->number == 0 && !latest->when.empty()) {
        auto place = std::find_if(data->runs.begin(), data->runs.end(),
                                  [&](const UpdateRunResult& run) { return run.when <= latest->when; });
        data->runs.insert(place, *latest);
    }
    data->request.latest.reset();
}

void fillList(HWND window) {
    WindowData* data = dataOf(window);
    HWND list = GetDlgItem(window, kUpdateResultList);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int widest = 0;
    for (size_t i = 0; i < data->runs.size(); ++i)
        for (const std::string& line : updateRunLines(data->runs[i])) {
            LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, LPARAM(line.c_str()));
            if (at >= 0) SendMessageA(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
            widest = std::max(widest, textWidthIn(list, line));
        }
    if (data->runs.empty()) SendMessageA(list, LB_ADDSTRING, 0, LPARAM("还没有更新的记录。"));
    else SendMessageA(list, LB_SETCURSEL, 0, 0);
    SendMessageA(list, LB_SETHORIZONTALEXTENT, WPARAM(widest + frameScaled(window, 8)), 0);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    updateRetryButton(window);
}

void startRetry(HWND window) {
    WindowData* data = dataOf(window);
    const UpdateRunResult* run = chosenRun(window);
    if (!run || data->retry) return;
    if (downloadRunning()) {
        setStatus(window, kBusyText);
        return;
    }
    auto state = std::make_shared<RetryState>();
    data->retry = state;
    updateRetryButton(window);
    setStatus(window, "正在重试失败的文件……");
    const std::string gameFolder = data->request.gameFolder;
    const UpdateRunResult chosen = *run;
    if (!startWorker([window, state, gameFolder, chosen] {
            WindowRetryReporter reporter(window, state);
            RetryResult result = retryFailedFiles(gameFolder, chosen, reporter);
            {
                std::lock_guard lock(state->mutex);
                state->end = std::move(result);
            }
            PostMessageA(window, kRetryEnded, 0, 0);
        })) {
        data->retry.reset();
        updateRetryButton(window);
        setStatus(window, "无法开始重试。");
    }
}

void onRetryProgress(HWND window) {
    WindowData* data = dataOf(window);
    if (!data->retry) return;
    std::lock_guard lock(data->retry->mutex);
    if (data->retry->end) return;
    setStatus(window, "正在重试：" + data->retry->pluginName + "（" + std::to_string(data->retry->finished) + "/" +
                          std::to_string(data->retry->count) + "）");
}

void onRetryEnded(HWND window) {
    WindowData* data = dataOf(window);
    if (!data->retry) return;
    std::optional<RetryResult> end;
    {
        std::lock_guard lock(data->retry->mutex);
        end = std::move(data->retry->end);
    }
    data->retry.reset();
    if (!end) return;
    if (end->refused) {
        setStatus(window, kBusyText);
        updateRetryButton(window);
        return;
    }
    const int failed = end->run.filesFailed();
    setStatus(window, failed ? "重试完成，仍有" + std::to_string(failed) + "个文件失败。"
                             : "重试完成，" + std::to_string(end->run.filesFetched()) + "个文件都已下载。");
    data->request.latest = end->run;
    loadRuns(window);
    fillList(window);
}

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CREATE:
        loadRuns(window);
        fillList(window);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kUpdateResultList:
            if (HIWORD(wParam) == LBN_SELCHANGE) updateRetryButton(window);
            return 0;
        case kUpdateResultRetry:
            if (HIWORD(wParam) == BN_CLICKED) startRetry(window);
            return 0;
        case kUpdateResultClose:
        case IDCANCEL:
            releaseFrameOwner(window);
            DestroyWindow(window);
            return 0;
        }
        return 0;
    case kRetryProgress: onRetryProgress(window); return 0;
    case kRetryEnded: onRetryEnded(window); return 0;
    }
    return std::nullopt;
}

}  // namespace

HWND createUpdateResultWindow(HWND owner, const UpdateResultRequest& request) {
    auto data = std::make_unique<WindowData>();
    data->request = request;
    HWND window = createFrameWindow(kFrame, owner, std::move(data));
    if (!window) logLine("更新结果窗口创建失败");
    return window;
}

void runUpdateResultWindow(HWND owner, const UpdateResultRequest& request) {
    HWND window = createUpdateResultWindow(owner, request);
    if (window) runFrameModal(window, GetDlgItem(window, kUpdateResultClose));
}
