#include "ui/StartupSequence.h"

#include "app/WorkerGuard.h"
#include "app/AppState.h"
#include "app/Log.h"
#include "app/ProcessObjects.h"
#include "app/ProcessTasks.h"
#include "app/Settings.h"
#include "common/Text.h"
#include "game/PriceData.h"
#include "ui/FolderAccessPrompt.h"
#include "ui/InitWindow.h"
#include "ui/GameControls.h"
#include "ui/MainWindow.h"
#include "ui/OnlineUpgradeWindow.h"
#include "ui/UnattendedUpdate.h"
#include "ui/Shutdown.h"
#include "ui/MainWindowTray.h"

namespace {
std::string documentsFolder;
}  // namespace

void setStartupDocumentsFolder(const std::string& folder) { documentsFolder = folder; }


void runStartupSequence(HWND mainWindow) {
    AppState& state = appState();
    copySelfToInstallPath();
    logLine("主窗口创建完毕");
    state.mainWindow = mainWindow;
    state.titleText = std::string("岚启玄枢匣 V") + kProgramVersionText;
    setMainTitleCaption(state.titleText);

    // An unattended run found no other instance (it would have handed over):
    // it ends nobody.
    const bool unattended = isUnattendedRun();
    if (!unattended) notifyOtherInstances(RegisterWindowMessageA(msg::kExit), 0, 0);
    registerMainWindowMessages();
    processObjects().mainHook.hook(mainWindow, mainWindowProcedure);

    logLine("载入前置窗口");
    InitOptions options;
    options.documentsFolder = documentsFolder;
    options.environmentSteps = mainWindowEnvironmentSteps();
    options.hidden = unattended;
    if (unattended) options.onFailure = endUnattendedRunWithoutServerList;
    // The hidden main window's controls are made while the worker fetches:
    // the splash does not wait for them, the environment reading needs them.
    options.whileFetching = [mainWindow] {
        buildMainWindowControls(mainWindow);
        shapeMainWindow(mainWindow);
        setUpProgressStrip(mainWindow);
        logLine("界面初始化完毕");
    };
    runInitWindow(mainWindow, options);
    logLine("初始化完毕");
    // Once: the portal address is a setting, readable only now.
    openHomePage();
    SetWindowLongPtrA(mainWindow, GWL_STYLE, GetWindowLongPtrA(mainWindow, GWL_STYLE) | WS_SYSMENU);
    attachStartupTooltips(mainWindow);

    logLine(std::string("程序版本:") + kProgramVersionText);
    logLine("服务器版本:" + state.serverVersion);
    if (unattended) {
        showTrayIconOnly();
        logLine("进入消息循环");
        startUnattendedRun(mainWindow);
        return;
    }
    if (serverVersionIsNewer(state.serverVersion) &&
        MessageBoxA(mainWindow, "发现有新版本！是否立即启动更新？", "提示", MB_YESNO | MB_TASKMODAL) == IDYES &&
        // Asked before the download: a program folder that cannot be written
        // would take the new version only to start the old one again.
        ensureProgramFolderWritable(mainWindow, state.programDir).writable)
        runOnlineUpgradeWindow(upgradeWindowOptionsFromState());
    ShowWindow(mainWindow, SW_SHOW);
    SetFocus(mainWindow);
    startBrowserOnceDrawn(mainWindow);
    logLine("进入消息循环");
    trimWorkingSet();
    if (state.autoUpdateOnStart) {
        onQuickUpdateClicked();
    } else {
        if (state.autoDownloadPrice) startPriceRefresh();
        startUpdatesWaitingCheck(mainWindow);
    }
    acceptHandOvers(true);
}
