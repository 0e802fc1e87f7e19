#include "ui/UnattendedUpdate.h"

#include "app/AppState.h"
#include "app/Initialisation.h"
#include "app/Log.h"
#include "app/ProcessTasks.h"
#include "app/WindowMessages.h"
#include "common/FileIo.h"
#include "common/Handles.h"
#include "plugins/UnattendedUpdate.h"
#include "plugins/UpdateCheck.h"
#include "ui/MainWindow.h"
#include "ui/QuickUpdateChannel.h"
#include "ui/Shutdown.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <cstdint>
#include <memory>

namespace {

// WM_COPYDATA's dwData of the two directions.
constexpr ULONG_PTR kHandOverRequest = 0x56555044;  // "VUPD"
constexpr ULONG_PTR kHandOverReply = 0x56555052;    // "VUPR"
// What the running instance answers a request.
constexpr LRESULT kHandOverAccepted = 0x5601;  // the reply follows when the run ends
constexpr LRESULT kHandOverRefused = 0x5602;   // it wrote why into the report
constexpr UINT kRequestTimeoutMs = 10000;
constexpr int kSettingsEdition = -1;

struct HandOverRequest {
    std::uint32_t size;
    std::int32_t edition;  // kSettingsEdition: the running instance's selection
};

std::optional<UnattendedRequest> request;
std::atomic<bool> accepting{false};

UINT updatesWaitingMessage() {
    static UINT message = RegisterWindowMessageA("Vandra_Updates_Waiting");
    return message;
}

UINT unattendedDoneMessage() {
    static UINT message = RegisterWindowMessageA("Vandra_Unattended_Done");
    return message;
}

SYSTEMTIME now() {
    SYSTEMTIME time;
    GetLocalTime(&time);
    return time;
}

std::string dataFolderOf(const std::string& documentsFolder) {
    // Once initialised the settings' own; before, where they will be.
    const std::string& settings = appState().configIniPath;
    return settings.empty() ? userDataFolder(documentsFolder) : folderOf(settings);
}

void writeReport(const UnattendedOutcome& outcome, int edition, const std::string& gameFolder,
                 const std::string& documentsFolder = {}) {
    const std::string folder = dataFolderOf(documentsFolder);
    if (!isFolder(folder)) makeFolders(folder);
    if (!writeUnattendedReport(folder, unattendedReportText(outcome, edition, gameFolder, now())))
        logLine("无法写入更新结果：" + folder + kUnattendedReportName);
}

int editionOf(std::int32_t asked) { return asked == kSettingsEdition ? appState().edition : asked; }

// Starts the update of edition for a run without the player; inner, when
// given, is the window that shows it. onEnd hears how it ended (also a start
// that was refused, at once, on this thread). Returns the run's stop.
std::shared_ptr<std::atomic<bool>> startUnattendedUpdate(int edition, std::shared_ptr<QuickUpdateReporter> inner,
                                                         std::function<void(int exitCode)> onEnd) {
    QuickUpdateJob job = quickUpdateJobFor(std::uint8_t(edition));
    job.stop = std::make_shared<std::atomic<bool>>(false);
    const std::string gameFolder = job.gameFolder;
    auto reporter = std::make_shared<UnattendedReporter>(
        std::move(inner), [edition, gameFolder, onEnd](const UnattendedOutcome& outcome) {
            writeReport(outcome, edition, gameFolder);
            onEnd(outcome.exitCode);
        });
    QuickUpdateStart start = startQuickUpdate(job, reporter);
    if (start == QuickUpdateStart::Started) return job.stop;
    UnattendedOutcome refused{kUnattendedNotStarted, quickUpdateStartText(start), {}};
    writeReport(refused, edition, gameFolder);
    onEnd(refused.exitCode);
    return {};
}

void reply(HWND requester, HWND self, int exitCode) {
    std::int32_t code = exitCode;
    COPYDATASTRUCT data{kHandOverReply, sizeof code, &code};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(requester, WM_COPYDATA, WPARAM(self), LPARAM(&data), SMTO_ABORTIFHUNG, kRequestTimeoutMs,
                        &ignored);
}

LRESULT onRequest(HWND window, HWND requester, const COPYDATASTRUCT& data) {
    if (data.cbData != sizeof(HandOverRequest) || !data.lpData) return 0;
    HandOverRequest asked;
    std::memcpy(&asked, data.lpData, sizeof asked);
    if (asked.size != sizeof asked || asked.edition < kSettingsEdition || asked.edition > kEditionSnda) return 0;
    // Only this program may ask: any other process could start updates.
    if (!IsWindow(requester) || !windowRunsProgram(requester, runningProgramPath())) {
        logLine("拒绝了来历不明的更新请求");
        return 0;
    }
    if (!accepting || isUnattendedRun()) {
        writeReport({kUnattendedNotStarted, "正在运行的玄枢匣尚未就绪或正在自动更新。", {}}, editionOf(asked.edition),
                    {});
        return kHandOverRefused;
    }
    const int edition = editionOf(asked.edition);
    bool started = true;
    auto stop = startUnattendedUpdate(edition, std::make_shared<MainWindowUpdateChannel>(window),
                          [&started, requester, window, thread = GetCurrentThreadId()](int exitCode) {
                              // Refused at once: the request's answer says so.
                              if (GetCurrentThreadId() == thread) started = false;
                              else reply(requester, window, exitCode);
                          });
    if (!started) return kHandOverRefused;
    showQuickUpdateStarted(false, stop);
    return kHandOverAccepted;
}

// The hand-over's waiting side: a window of no screen for the reply.
struct ReplyWait {
    HWND target = nullptr;
    std::optional<int> code;
};

LRESULT CALLBACK replyWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* wait = reinterpret_cast<ReplyWait*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::int32_t code = -1;
        if (wait && HWND(wParam) == wait->target && data && data->dwData == kHandOverReply &&
            data->cbData == sizeof code && data->lpData) {
            std::memcpy(&code, data->lpData, sizeof code);
            if (code >= kUnattendedCurrent && code <= kUnattendedNotStarted) wait->code = code;
            return 1;
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND otherMainWindow() {
    for (HWND found = nullptr; (found = FindWindowExA(nullptr, found, kMainWindowClass, nullptr));)
        if (found != appState().mainWindow) return found;
    return nullptr;
}

}  // namespace

void setUnattendedRequest(const UnattendedRequest& asked) { request = asked; }
bool isUnattendedRun() { return request.has_value(); }

int refuseUnattendedRequest(const UnattendedRequest& asked, const std::string& documentsFolder) {
    writeReport({kUnattendedNotStarted, asked.error, {}}, asked.edition.value_or(kSettingsEdition), {},
                documentsFolder);
    return kUnattendedNotStarted;
}

namespace {

// The long form of a path (a start through an 8.3 name gives the short one).
std::string longPath(const std::string& path) {
    char full[MAX_PATH * 2] = {};
    DWORD size = GetLongPathNameA(path.c_str(), full, sizeof full);
    return size && size < sizeof full ? std::string(full, size) : path;
}

// The installed copy and the one the player started are copies of one file.
constexpr unsigned long long kLargestProgram = 64ull << 20;

bool sameProgramFile(const std::string& a, const std::string& b) {
    if (equalsNoCase(longPath(a), longPath(b))) return true;
    WIN32_FILE_ATTRIBUTE_DATA first{}, second{};
    if (!GetFileAttributesExA(a.c_str(), GetFileExInfoStandard, &first) ||
        !GetFileAttributesExA(b.c_str(), GetFileExInfoStandard, &second) || first.nFileSizeHigh ||
        first.nFileSizeLow != second.nFileSizeLow || second.nFileSizeHigh || first.nFileSizeLow > kLargestProgram)
        return false;
    Bytes left, right;
    return readFileBytes(a, left) && readFileBytes(b, right) && left == right;
}

}  // namespace

bool windowRunsProgram(HWND window, const std::string& programPath) {
    DWORD process = 0;
    if (!GetWindowThreadProcessId(window, &process) || !process) return false;
    KernelHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    if (!handle) return false;
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(handle.get(), 0, path, &size)) return false;
    return sameProgramFile(std::string(path, size), programPath);
}

std::optional<int> handOverToRunningInstance(const UnattendedRequest& asked, const std::string& documentsFolder,
                                             DWORD waitMs) {
    HWND target = otherMainWindow();
    if (!target) return std::nullopt;
    auto refuse = [&](const char* why) {
        writeReport({kUnattendedNotStarted, why, {}}, asked.edition.value_or(kSettingsEdition), {}, documentsFolder);
        return kUnattendedNotStarted;
    };
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = replyWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ScWindow_VandraHandOver";
    RegisterClassA(&windowClass);
    HWND self = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    if (!self) return refuse("无法把更新请求交给正在运行的玄枢匣。");
    ReplyWait wait{target, std::nullopt};
    SetWindowLongPtrA(self, GWLP_USERDATA, LONG_PTR(&wait));
    HandOverRequest payload{sizeof(HandOverRequest), asked.edition.value_or(kSettingsEdition)};
    COPYDATASTRUCT data{kHandOverRequest, sizeof payload, &payload};
    DWORD_PTR answer = 0;
    const bool sent = SendMessageTimeoutA(target, WM_COPYDATA, WPARAM(self), LPARAM(&data), SMTO_ABORTIFHUNG,
                                          kRequestTimeoutMs, &answer) != 0;
    int code = kUnattendedNotStarted;
    if (!sent || (answer != DWORD_PTR(kHandOverAccepted) && answer != DWORD_PTR(kHandOverRefused))) {
        code = refuse("正在运行的玄枢匣没有接受更新请求。");
    } else if (answer == DWORD_PTR(kHandOverAccepted)) {
        // The run's end comes as a reply; the instance may also go meanwhile.
        const DWORD start = GetTickCount();
        while (!wait.code && IsWindow(target) && GetTickCount() - start < waitMs) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        }
        code = wait.code ? *wait.code : refuse("正在运行的玄枢匣没有报告更新的结果。");
    }
    DestroyWindow(self);
    return code;
}

void acceptHandOvers(bool accept) { accepting = accept; }

std::optional<LRESULT> onUnattendedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || data->dwData != kHandOverRequest) return std::nullopt;
        return onRequest(window, HWND(wParam), *data);
    }
    if (message == updatesWaitingMessage()) {
        showUpdatesWaiting(int(wParam));
        return 1;
    }
    // Only the unattended run's own worker ends its run (any process may post it).
    if (message == unattendedDoneMessage() && isUnattendedRun()) {
        setProcessExitCode(unsigned(std::min<WPARAM>(wParam, kUnattendedNotStarted)));
        exitApplication();
    }
    return std::nullopt;
}

void startUnattendedRun(HWND mainWindow) {
    const int edition = request && request->edition ? *request->edition : appState().edition;
    logLine("无人值守更新：" + std::to_string(edition));
    // A run ended by the player or another start before its end did not update.
    setProcessExitCode(kUnattendedNotStarted);
    startUnattendedUpdate(edition, nullptr, [mainWindow](int exitCode) {
        PostMessageA(mainWindow, unattendedDoneMessage(), WPARAM(exitCode), 0);
    });
}

void endUnattendedRunWithoutServerList() {
    writeReport({kUnattendedNotStarted, "初始化失败！无法取得服务器列表。", {}},
                request && request->edition ? *request->edition : appState().edition, {});
    setProcessExitCode(kUnattendedNotStarted);
    exitApplication();
}

void startUpdatesWaitingCheck(HWND mainWindow) {
    startUpdateCheck(updateCheckJobFromState(), mainWindow, updatesWaitingMessage());
}
