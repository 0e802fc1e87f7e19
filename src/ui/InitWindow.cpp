#include "ui/InitWindow.h"

#include "app/WorkerGuard.h"
#include "app/AppState.h"
#include "app/Log.h"
#include "app/ProcessObjects.h"
#include "app/Settings.h"
#include "common/Handles.h"
#include "net/Workers.h"
#include "ui/DisplayScale.h"
#include "ui/MainWindow.h"
#include "ui/PictureControls.h"
#include "ui/PngControl.h"
#include "ui/ModalLoop.h"
#include "ui/Shutdown.h"

#include <objbase.h>
#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr UINT_PTR kTimeoutTimer = 1;  // 时钟_初始化超时
// A timer, not a posted message: it comes only once the queue is empty, after
// the splash has been drawn. Everything else waits for it.
constexpr UINT_PTR kShownTimer = 2;
constexpr int kWidth = 299;  // at 96 DPI
constexpr int kHeight = 180;
constexpr int kSplashResource = 101;

HWND initWindow = nullptr;
const InitOptions* activeOptions = nullptr;
struct WhileFetching {
    bool started = false;
    enum State { NotRun, Running, Done } state = NotRun;
    std::optional<WPARAM> waitingResult;
};
WhileFetching fetching;
PngControl splash;
std::unique_ptr<Gdiplus::Image> splashPicture;  // the picture the splash shows

// What the worker fetched, handed to the window thread. The worker owns a
// reference too: on a time-out it is abandoned, never terminated (it may hold
// the heap's or COM's locks), and what it writes later goes nowhere.
struct InitRun {
    InitJob job;
    std::mutex mutex;
    std::optional<InitialData> data;
};
std::shared_ptr<InitRun> activeRun;

// The splash at dpi: its size there and its picture drawn for it, at that size.
void fitSplashToDpi(HWND window, int dpi) {
    SetWindowPos(window, nullptr, 0, 0, scaled(kWidth, dpi), scaled(kHeight, dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::unique_ptr<Gdiplus::Image> picture(loadPictureAt(kSplashResource, kWidth, kHeight, dpi));
    if (picture && splash.setBackImage(picture.get())) splashPicture = std::move(picture);
}

// A worker like the others: counted, and what it throws is its failure.
void startInitWorker(std::shared_ptr<InitRun> run, HWND window) {
    startWorker([run, window] {
        bool failed = false;
        std::optional<InitialData> data = resultOrFailure("初始化", std::optional<InitialData>{}, [&] {
            ComForThread com;
            try {
                return fetchInitialData(run->job);
            } catch (...) {
                failed = true;
                throw;
            }
        });
        // Without any list there is no report (the time-out tells the user),
        // but a worker that failed says so at once.
        if (!data) {
            if (failed) PostMessageA(window, initializeDoneMessage(), 0, 0);
            return;
        }
        {
            std::lock_guard lock(run->mutex);
            run->data = std::move(data);
        }
        PostMessageA(window, initializeDoneMessage(), 1, 0);
    });
}

void failInitialisation() {
    MessageBoxA(appState().mainWindow, "初始化失败！请确认您的网络正常！", "提示",
                MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_TASKMODAL);
    exitApplication();
}

void takeResult(HWND window, WPARAM succeeded) {
    KillTimer(window, kTimeoutTimer);
    if (succeeded && activeRun) {
        std::lock_guard lock(activeRun->mutex);
        if (activeRun->data) applyInitialData(*activeRun->data, appState());
    }
    if (succeeded) {
        logLine("初始化成功");
        readEnvironment(activeOptions ? activeOptions->environmentSteps : EnvironmentSteps{});
        logLine("后置初始化完成");
        DestroyWindow(window);
    } else {
        logLine("初始化失败");
        if (activeOptions && activeOptions->onFailure) activeOptions->onFailure();
        else failInitialisation();
        if (IsWindow(window)) DestroyWindow(window);
    }
}

// The work runs once; a result that comes in meanwhile (a control's own
// message loop can hand it over) waits for its end.
void runWhileFetching(HWND window) {
    if (fetching.state != WhileFetching::NotRun) return;
    fetching.state = WhileFetching::Running;
    if (activeOptions && activeOptions->whileFetching) activeOptions->whileFetching();
    fetching.state = WhileFetching::Done;
    if (fetching.waitingResult) {
        WPARAM result = *fetching.waitingResult;
        fetching.waitingResult.reset();
        if (IsWindow(window)) takeResult(window, result);
    }
}

// Once the splash is on screen: the data folder, the time-out, the worker,
// then the work meanwhile.
void startFetching(HWND window) {
    KillTimer(window, kShownTimer);
    if (fetching.started || !activeOptions) return;
    fetching.started = true;
    prepareInitialisation(activeOptions ? activeOptions->documentsFolder : std::string());
    setMainTitleCaption(appState().titleText + " [未登录]");
    long seconds = leadingInteger(readSetting(setting::initTimeoutSeconds));
    unsigned long timeoutMs = unsigned(seconds > 0 ? seconds : 60) * 1000;
    SetTimer(window, kTimeoutTimer, timeoutMs, nullptr);
    activeRun = std::make_shared<InitRun>();
    activeRun->job = initJobFromState(timeoutMs);
    startInitWorker(activeRun, window);
    runWhileFetching(window);
}

LRESULT initWindowProcedureUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != initializeDoneMessage()) return processObjects().initHook.callPrevious(window, message, wParam, lParam);
    logLine("接收到初始化返回");
    if (fetching.state == WhileFetching::Running) {
        fetching.waitingResult = wParam;
        return 1;
    }
    runWhileFetching(window);
    if (IsWindow(window)) takeResult(window, wParam);
    return 1;
}

LRESULT CALLBACK initWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("initWindowProcedure", window, message, wParam, lParam,
                             [&] { return initWindowProcedureUnguarded(window, message, wParam, lParam); });
}

LRESULT classProcedureUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        initWindow = window;
        initializeDoneMessage();
        processObjects().initHook.hook(window, initWindowProcedure);
        splash.attach(window);
        fitSplashToDpi(window, windowDpi(window));
        SetTimer(window, kShownTimer, USER_TIMER_MINIMUM, nullptr);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kShownTimer) {
            startFetching(window);
            return 0;
        }
        if (wParam != kTimeoutTimer) break;
        KillTimer(window, kTimeoutTimer);
        // The worker gave no answer in time: it is left to itself. The data it
        // may still hand in belongs to this run only, which is dropped here.
        activeRun.reset();
        if (IsWindow(window)) PostMessageA(window, initializeDoneMessage(), 0, 0);
        return 0;
    case WM_NCHITTEST:
        return HTCAPTION;  // the splash can be dragged
    case WM_DPICHANGED: {
        // Dragged to a screen of another scale.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        fitSplashToDpi(window, HIWORD(wParam));
        return 0;
    }
    case WM_DESTROY:
        processObjects().initHook.unhook();
        activeRun.reset();
        initWindow = nullptr;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("classProcedure", window, message, wParam, lParam,
                             [&] { return classProcedureUnguarded(window, message, wParam, lParam); });
}

}  // namespace

void runInitWindow(HWND owner, const InitOptions& options) {
    activeOptions = &options;
    fetching = {};
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = classProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kInitWindowClass;
    RegisterClassExA(&windowClass);
    // Centred on the main screen, whose DPI is the system's.
    const int dpi = systemDpi(), width = scaled(kWidth, dpi), height = scaled(kHeight, dpi);
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    EnableWindow(owner, FALSE);
    HWND window = CreateWindowExA(WS_EX_LAYERED | WS_EX_TOOLWINDOW, kInitWindowClass, "玄枢匣",
                                  WS_POPUP | (options.hidden ? 0 : WS_VISIBLE),
                                  x, y, width, height, owner, nullptr, windowClass.hInstance, nullptr);
    if (window) runModalLoop(window);
    // A loop ended by WM_QUIT leaves the splash: it goes now, so that its
    // timer never starts an initialisation after this run has returned.
    if (window && IsWindow(window)) DestroyWindow(window);
    splashPicture.reset();  // the splash is gone
    EnableWindow(owner, TRUE);
    if (!window) {
        // Everything the initialisation does hangs off the splash: without it
        // the main window would show empty, so the start fails as a failed
        // initialisation does.
        logLine("初始化窗口创建失败");
        if (options.onFailure) options.onFailure();
        else failInitialisation();
    }
    activeOptions = nullptr;
}
