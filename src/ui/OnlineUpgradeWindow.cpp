#include "ui/OnlineUpgradeWindow.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/ProcessTasks.h"
#include "app/WindowMessages.h"
#include "common/Text.h"
#include "game/SelfUpdate.h"
#include "net/Workers.h"
#include "net/ProgressDownload.h"
#include "ui/MainWindow.h"
#include "ui/ModalLoop.h"
#include "ui/WindowFrame.h"
#include "ui/Shutdown.h"

#include <commctrl.h>

#include <memory>

namespace {

constexpr char kTitle[] = "玄枢匣在线升级";
constexpr char kCancelCaption[] = "取消(&E)";
constexpr char kFinishCaption[] = "完成(&E)";
constexpr int kClientWidth = 412, kClientHeight = 290;

struct UpgradeWindow : FrameWindow {
    UpgradeWindowOptions options;
    UINT progressMessage = 0;
    bool accepted = false;  // the worker wrote the file and the update check took it
    bool failed = false;    // the failure box has been shown: later reports are dropped
    bool wideLabel = false;  // the label shows a failure text
};

constexpr ControlLayout kControls[] = {
    {PROGRESS_CLASSA, 0, 6, 9, 400, 32, "", kUpgradeProgress},
    {"STATIC", SS_CENTER, 162, 20, 88, 12, "更新进度：100%", kUpgradeLabel},
    {"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, 6, 48, 400, 200, "", kUpgradeLog},
    {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 326, 253, 80, 31, kCancelCaption, kUpgradeButton},
};

std::optional<LRESULT> upgradeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr WindowLayout kFrame{kOnlineUpgradeWindowClass, kTitle, kClientWidth, kClientHeight, upgradeProcedure, kControls};

UpgradeWindow* stateOf(HWND window) { return frameData<UpgradeWindow>(window); }

HWND control(HWND window, OnlineUpgradeControl id) { return GetDlgItem(window, id); }

// The log arrives with bare line feeds; the edit box breaks lines only at CR LF.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// The label is transparent over the bar: the bar repaints first, then the label on it.
void repaintProgress(HWND window) {
    RedrawWindow(control(window, kUpgradeProgress), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RedrawWindow(control(window, kUpgradeLabel), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void setLabel(HWND window, const std::string& text) {
    SetWindowTextA(control(window, kUpgradeLabel), text.c_str());
    repaintProgress(window);
}

// A failure text is longer than the progress texts the label is sized for: widen it about its centre.
void widenLabel(HWND window) { placeControl(window, kUpgradeLabel, 106, 20, 200, 12); }

void setFailureLabel(HWND window, const std::string& text) {
    stateOf(window)->wideLabel = true;
    widenLabel(window);
    setLabel(window, text);
}

void setPosition(HWND window, int position) {
    SendMessageA(control(window, kUpgradeProgress), PBM_SETPOS, WPARAM(position), 0);
    repaintProgress(window);
}

void setUpControls(HWND window, const std::string& logText) {
    SendDlgItemMessageA(window, kUpgradeProgress, PBM_SETRANGE32, 0, 100);
    // The label lies over the bar: above it in the drawing order.
    SetWindowPos(control(window, kUpgradeLabel), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetDlgItemTextA(window, kUpgradeLog, withCrLf(logText).c_str());
}

void startDownload(HWND window, const UpgradeWindow& state) {
    UpgradeJob job{state.options.url, upgradeTemporaryPath(state.options.programDir), state.options.publisherSha256,
                   window, state.progressMessage, state.options.announcedVersion};
    // Reports go to this window by posting; once it is closed they are dropped.
    startWorker([job] {
        upgradeFetchWorker(job, [&job](UpgradeOutcome outcome) {
            PostMessageA(job.progressWindow, job.progressMessage, kDownloadWritten, outcome);
        });
    });
}

void makeFinishButton(HWND window) {
    HWND button = control(window, kUpgradeButton);
    SetWindowTextA(button, kFinishCaption);
    SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    SendMessageA(window, DM_SETDEFID, kUpgradeButton, 0);
    SetFocus(button);
}

// The box with the failing step's code, then the window closes.
void failDownload(HWND window, UpgradeWindow& state, LPARAM code) {
    if (state.failed) return;
    state.failed = true;
    std::string text = "更新下载失败，请稍后重试！ErrorCode: " + std::to_string(code);
    MessageBoxA(window, text.c_str(), "信息：", MB_OK | MB_TASKMODAL);
    setPosition(window, 0);
    DestroyWindow(window);
}

void onUpgradeProgress(HWND window, UpgradeWindow& state, WPARAM code, LPARAM value) {
    switch (code) {
    case kDownloadStarted:
        setPosition(window, 0);
        setLabel(window, "开始更新……");
        break;
    case kDownloadPercent:
        setPosition(window, int(value));
        setLabel(window, "更新进度：" + std::to_string(value) + "%");
        break;
    case kDownloadFinished:
        // "完成" waits for the worker's word that the file was written and accepted.
        setLabel(window, "更新进度：100%");
        setPosition(window, 100);
        break;
    case kDownloadWritten:
        if (value == kUpgradeAccepted) {
            state.accepted = true;
            makeFinishButton(window);
        } else if (value == kUpgradeTooSmall || value == kUpgradeRejected) {
            setPosition(window, 0);
            setFailureLabel(window, "更新文件校验失败！");
        } else if (value == kUpgradeWriteFailed) {
            setPosition(window, 0);
            setFailureLabel(window, "更新文件写入失败！");
        } else if (value == kUpgradeDownloadFailed) {
            // Normally the download's own code 64 came first; without it (the
            // worker failed after the download) the read counts as failed.
            failDownload(window, state, kReadFailed);
        }
        break;
    case kDownloadFailed: failDownload(window, state, value); break;
    default: break;
    }
}

void onUpgradeButtonClicked(HWND window, UpgradeWindow& state) {
    if (!state.accepted) {
        // The download thread is not stopped; whatever it reports later is dropped.
        DestroyWindow(window);
        return;
    }
    if (state.options.finish) state.options.finish();
}

std::optional<LRESULT> upgradeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UpgradeWindow* state = stateOf(window);
    if (state && message == state->progressMessage) {
        onUpgradeProgress(window, *state, wParam, lParam);
        return 1;
    }
    switch (message) {
    case WM_CREATE:
        state->progressMessage = RegisterWindowMessageA(msg::kUpdate);
        setUpControls(window, state->options.logText);
        startDownload(window, *state);
        return 0;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == control(window, kUpgradeLabel)) {
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        break;
    case WM_COMMAND:
        if (state && LOWORD(wParam) == kUpgradeButton && HIWORD(wParam) == BN_CLICKED) onUpgradeButtonClicked(window, *state);
        else if (LOWORD(wParam) == IDCANCEL) DestroyWindow(window);
        return 0;
    case WM_DPICHANGED:
        // The frame put the table's places back at the new scale.
        if (state->wideLabel) widenLabel(window);
        break;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    }
    return std::nullopt;
}

std::string fileNameOf(const std::string& path) {
    size_t slash = findLastBackslash(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

UpgradeWindowOptions upgradeWindowOptionsFromState() {
    const AppState& state = appState();
    UpgradeWindowOptions options;
    options.logText = state.updateLogText;
    options.url = upgradeDownloadUrl(state.clientUpdateInfo, state.serverVersion);
    options.programDir = state.programDir;
    options.programFileName = fileNameOf(runningProgramPath());
    options.publisherSha256 = pinnedPublisherSha256();
    options.announcedVersion = state.serverVersion;
    options.finish = [dir = options.programDir, name = options.programFileName] {
        if (!startUpgradeScript(dir, name)) logLine("UpdateScript,start failed");
        exitApplication();
    };
    return options;
}

HWND createOnlineUpgradeWindow(const UpgradeWindowOptions& options) {
    auto state = std::make_unique<UpgradeWindow>();
    state->options = options;
    return createFrameWindow(kFrame, nullptr, std::move(state));
}

void runOnlineUpgradeWindow(const UpgradeWindowOptions& options) {
    HWND window = createOnlineUpgradeWindow(options);
    if (!window) return;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    runModalLoop(window);
}
