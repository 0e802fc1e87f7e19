#include "ui/Shutdown.h"

#include "app/AppState.h"
#include "app/ProcessTasks.h"
#include "game/HelperPackage.h"
#include "net/Workers.h"
#include "ui/AboutWindow.h"
#include "ui/DownloadConfigWindow.h"
#include "ui/InitWindow.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowTray.h"
#include "ui/OnlineUpgradeWindow.h"
#include "ui/PluginManagerWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UnknownPluginsWindow.h"
#include "ui/UpdateResultWindow.h"
#include "ui/UploadConfigWindow.h"

#include <windows.h>

#include <string>

namespace {

constexpr unsigned long kWorkerGraceMs = 3000;

struct WindowSearch {
    const char* windowClass;
    HWND found;
};

BOOL CALLBACK findWindowOfClass(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) != search->windowClass) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

void destroyOpenWindows() {
    // Every window of ours that exists, in this order, the main window last.
    static const char* const order[] = {kPluginManagerWindowClass, kUpdateResultWindowClass, kLoginWindowClass,
                                        kOnlineUpgradeWindowClass, kAboutWindowClass,        kUploadConfigWindowClass,
                                        kDownloadConfigWindowClass, kInitWindowClass,        kSettingsWindowClass,
                                        kUnknownPluginsWindowClass};
    for (const char* windowClass : order) {
        // Only this thread's windows: another instance may have the same classes.
        WindowSearch search{windowClass, nullptr};
        while ((search.found = nullptr, EnumThreadWindows(GetCurrentThreadId(), findWindowOfClass, LPARAM(&search)),
                search.found))
            DestroyWindow(search.found);
    }
    if (HWND main = appState().mainWindow) {
        appState().mainWindow = nullptr;
        if (trayIconShown()) hideTray();
        DestroyWindow(main);
    }
}

void exitApplication() {
    removeHelperPackage();
    destroyOpenWindows();
    // Workers may still use process-wide objects: they are told to stop and
    // given a moment, and the process then ends without running destructors
    // under them. With the windows gone, their reports return at once. A
    // one-click update's transfers end at once on its own stop.
    stopQuickUpdate();
    requestWorkersStop();
    waitForWorkers(kWorkerGraceMs);
    ExitProcess(processExitCode());
}
