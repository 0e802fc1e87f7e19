#include "ui/MainWindow.h"

#include "app/WorkerGuard.h"
#include "account/Login.h"
#include "app/AppState.h"
#include "app/Log.h"
#include "app/ProcessObjects.h"
#include "app/ProcessTasks.h"
#include "app/Settings.h"
#include "ui/StartupSequence.h"
#include "app/WindowMessages.h"
#include "common/Handles.h"
#include "net/Workers.h"
#include "game/HelperPackage.h"
#include "plugins/PluginWork.h"
#include "game/PriceData.h"
#include "net/ProgressDownload.h"
#include "plugins/QuickUpdate.h"
#include "ui/QuickUpdateChannel.h"
#include "plugins/UpdateCheck.h"
#include "ui/UnknownPluginsWindow.h"
#include "ui/AboutWindow.h"
#include "ui/BrowserPane.h"
#include "ui/CommonControls.h"
#include "ui/CrystalProgressBar.h"
#include "ui/DisplayScale.h"
#include "ui/GameControls.h"
#include "ui/DownloadConfigWindow.h"
#include "ui/FolderAccessPrompt.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindowTray.h"
#include "ui/PictureControls.h"
#include "ui/PluginManagerWindow.h"
#include "ui/RestoreBackupPrompt.h"
#include "ui/UpdateResultWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/Shutdown.h"
#include "ui/UnattendedUpdate.h"
#include "ui/UploadConfigWindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Sizes and places at 96 DPI; layOutMainWindow shows them at the window's DPI.
constexpr int kWidth = 620;
constexpr int kHeight = 540;
constexpr int kBackgroundBitmap = 200;
constexpr COLORREF kTransparent = RGB(255, 0, 255);
constexpr COLORREF kLabelColor = RGB(0xE9, 0xF5, 0xDE);
constexpr COLORREF kHelperLabelColor = RGB(0xD6, 0xEA, 0xD0);
constexpr COLORREF kFaceColor = RGB(0x1C, 0x3C, 0x34);

// Long enough to be read: the hide-to-tray balloon's 2.5 s is for a text one expects.
constexpr UINT kUpdatesBalloonMs = 8000;
// 2: the tray balloon's (MainWindowTray), 4: the package check.
enum Timer : UINT_PTR { kTrimTimer = 1, kHomePageTimer = 3, kBrowserTimer = 5 };

struct Shell {
    HWND window = nullptr;
    int dpi = kBaseDpi;
    HDC background = nullptr;  // the background picture, for the controls drawn over it
    HBITMAP backgroundBitmap = nullptr;
    bool shaped = false;
    HMENU fileMenu = nullptr, helpMenu = nullptr, trayMenu = nullptr;
    bool updateStarted = false;  // a one-click update ran since the start
    bool launchAfterUpdate = true;  // not after a run asked for without the player
    CrystalProgressBar progress;
    BrowserPane browser;
    std::string progressText;
    // Kept for the title label, which may be created after the caption is set.
    std::string titleCaption;
    // The page asked for before the browser control was made.
    std::string pendingPage, pendingHeaders;
    int progressPosition = 0;
    // Code 3 is posted while the others are sent, so the last file's report can
    // arrive after the end of the run: it must not cover the completion text.
    bool updateRunning = false;
    bool loggedIn = false;
    // What the log button opens next; its caption names it.
    bool logButtonOpensLog = true;
    // The running one-click update's stop; empty when none runs.
    std::shared_ptr<std::atomic<bool>> updateStop;
    // The archive's installation runs when the worker sends its end, before
    // the progress codes still queued: once it has failed, those would paint
    // "下载更新完成！" over the failure.
    bool priceRefreshFailed = false;
    // The last one-click update's result: a click on the strip shows it.
    std::optional<UpdateRunResult> lastRun;
};
Shell shell;

std::string homePageUrl() {
    return readSetting(setting::portalBase) + "/1107/m_173800536591.html?from=vandra&version=" + kProgramVersionText;
}
std::string updateLogUrl() { return readSetting(setting::logBase) + "/jx3/rovida/log.txt"; }

void openInBrowser(const std::string& url, const std::string& headers = {}) {
    logLine("browser: " + url);
    if (!shell.browser.controlTried()) {
        // Asked for before the control exists: the newest page is opened with it.
        shell.pendingPage = url;
        shell.pendingHeaders = headers;
        return;
    }
    shell.browser.navigate(url, headers);
}

void openPage(const SettingKey& base, const char* path) {
    ShellExecuteA(nullptr, "open", (readSetting(base) + path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The background as drawn for dpi; without one the window keeps what it had.
void loadBackground(HWND window, int dpi) {
    if (!shell.background) shell.background = CreateCompatibleDC(WindowDc(window).get());
    SetPropA(window, "Vandra_Background", shell.background);
    HBITMAP picture = loadShapedPictureAt(kBackgroundBitmap, kWidth, kHeight, dpi, kTransparent);
    if (!picture) return;
    SelectObject(shell.background, picture);
    if (shell.backgroundBitmap) DeleteObject(shell.backgroundBitmap);
    shell.backgroundBitmap = picture;
}

HMENU buildMenus() {
    shell.fileMenu = CreatePopupMenu();
    AppendMenuA(shell.fileMenu, MF_STRING, kMenuLogin, "帐号登录(&L)");
    AppendMenuA(shell.fileMenu, MF_STRING | MF_GRAYED, kMenuLogout, "帐号注销(&Q)");
    AppendMenuA(shell.fileMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(shell.fileMenu, MF_STRING | MF_GRAYED, kMenuUpload, "配置上传(&U)");
    AppendMenuA(shell.fileMenu, MF_STRING | MF_GRAYED, kMenuDownload, "配置下载(&D)");
    AppendMenuA(shell.fileMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(shell.fileMenu, MF_STRING, kMenuRestore, kRestoreMenuText);
    AppendMenuA(shell.fileMenu, MF_STRING, kMenuResults, kUpdateResultMenuText);
    AppendMenuA(shell.fileMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(shell.fileMenu, MF_STRING, kMenuExit, "退出(&E)");
    shell.helpMenu = CreatePopupMenu();
    AppendMenuA(shell.helpMenu, MF_STRING, kMenuZone, "剑叁专区(&I)");
    AppendMenuA(shell.helpMenu, MF_STRING, kMenuForum, "剑叁论坛(&B)");
    AppendMenuA(shell.helpMenu, MF_STRING, kMenuPluginPage, "单体插件(&P)");
    AppendMenuA(shell.helpMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(shell.helpMenu, MF_STRING, kMenuAbout, "关于(&A)");
    shell.trayMenu = CreatePopupMenu();
    setTrayMenu(shell.trayMenu);
    AppendMenuA(shell.trayMenu, MF_STRING, kMenuShowWindow, "显示窗口(&S)");
    AppendMenuA(shell.trayMenu, MF_STRING, kMenuLaunchGame, "启动剑叁(&W)");
    AppendMenuA(shell.trayMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(shell.trayMenu, MF_STRING, kMenuZone, "剑叁专区(&I)");
    AppendMenuA(shell.trayMenu, MF_STRING, kMenuForum, "剑叁论坛(&B)");
    AppendMenuA(shell.trayMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(shell.trayMenu, MF_STRING, kMenuSettings, "设置(&O)");
    AppendMenuA(shell.trayMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(shell.trayMenu, MF_STRING, kMenuTrayExit, "退出(&E)");
    return shell.fileMenu;
}

// Every control's place at 96 DPI (the combo box's height is its list's).
struct Place {
    MainControl id;
    int x, y, width, height;
};
constexpr Place kPlaces[] = {
    {kTitleLabel, 62, 14, 475, 14},        {kMinimiseButton, 540, 10, 19, 19},   {kCloseButton, 566, 10, 19, 19},
    {kFileMenuLabel, 32, 41, 50, 20},      {kSettingsMenuLabel, 93, 41, 50, 20}, {kHelpMenuLabel, 155, 41, 50, 20},
    {kLoginButton, 44, 70, 31, 31},        {kLoginLabel, 37, 105, 56, 16},       {kUploadButton, 110, 70, 31, 31},
    {kUploadLabel, 100, 105, 56, 16},      {kDownloadButton, 170, 70, 31, 31},   {kDownloadLabel, 161, 105, 56, 16},
    {kPluginsButton, 238, 70, 31, 31},     {kPluginsLabel, 229, 105, 56, 16},    {kLogButton, 301, 70, 31, 31},
    {kLogLabel, 293, 105, 56, 16},         {kZephButton, 366, 70, 31, 31},       {kZephLabel, 362, 105, 56, 16},
    {kPluginSiteButton, 423, 70, 31, 31},  {kPluginSiteLabel, 414, 105, 56, 16}, {kDatabaseButton, 480, 70, 31, 31},
    {kDatabaseLabel, 479, 105, 56, 16},    {kBrowserPane, 27, 130, 565, 325},    {kQuickUpdateButton, 31, 471, 76, 26},
    {kProgressLabel, 114, 472, 280, 24},   {kLaunchButton, 401, 471, 76, 26},    {kEditionCombo, 487, 466, 100, 200},
    {kTreasureCheck, 484, 492, 15, 15},    {kTreasureLabel, 501, 492, 100, 15},
};

const Place& placeOf(MainControl id) {
    for (const Place& place : kPlaces)
        if (place.id == id) return place;
    return kPlaces[0];
}

struct ToolButton {
    MainControl button, label;
    ButtonPictures pictures;
    const char* caption;
};
constexpr ToolButton kTools[] = {
    {kLoginButton, kLoginLabel, {205, 206, 0}, "用户登录"},
    {kUploadButton, kUploadLabel, {207, 208, 226}, "上传配置"},
    {kDownloadButton, kDownloadLabel, {209, 210, 227}, "下载配置"},
    {kPluginsButton, kPluginsLabel, {211, 212, 0}, "插件管理"},
    {kLogButton, kLogLabel, {213, 214, 0}, "更新日志"},
    {kZephButton, kZephLabel, {215, 216, 0}, "Zeph语音"},
    {kPluginSiteButton, kPluginSiteLabel, {217, 218, 0}, "  插件站"},
    {kDatabaseButton, kDatabaseLabel, {219, 220, 0}, "数据库"},
};
constexpr ButtonPictures kMinimisePictures{201, 202, 0}, kClosePictures{203, 204, 0},
    kQuickUpdatePictures{221, 222, 0}, kLaunchPictures{223, 224, 0}, kStopPictures{228, 229, 0};

// The controls are made at their 96-DPI places; layOutMainWindow then puts
// them where they belong at the window's DPI.
void createControls(HWND window, int dpi) {
    auto button = [&](MainControl id, const ButtonPictures& pictures) {
        const Place& p = placeOf(id);
        createPictureButton(window, id, p.x, p.y, p.width, p.height, pictures, dpi);
    };
    auto label = [&](MainControl id, const std::string& text, COLORREF color, bool notify) {
        const Place& p = placeOf(id);
        createSkinLabel(window, id, p.x, p.y, p.width, p.height, text, color, notify);
    };
    auto native = [&](MainControl id, const char* windowClass, DWORD style) {
        const Place& p = placeOf(id);
        return CreateWindowExA(0, windowClass, "", WS_CHILD | WS_VISIBLE | style, p.x, p.y, p.width, p.height, window,
                               HMENU(INT_PTR(id)), nullptr, nullptr);
    };
    label(kTitleLabel, shell.titleCaption, kLabelColor, false);
    button(kMinimiseButton, kMinimisePictures);
    button(kCloseButton, kClosePictures);
    label(kFileMenuLabel, "文件(&F)", kLabelColor, true);
    label(kSettingsMenuLabel, "设置(&S)", kLabelColor, true);
    label(kHelpMenuLabel, "帮助(&H)", kLabelColor, true);
    for (const ToolButton& t : kTools) {
        button(t.button, t.pictures);
        label(t.label, t.caption, kLabelColor, false);
    }
    EnableWindow(mainControl(kUploadButton), FALSE);
    EnableWindow(mainControl(kDownloadButton), FALSE);
    // Without the platform's browser control the pane stays an empty white area.
    // The control itself comes once the window has been shown and drawn.
    const Place& pane = placeOf(kBrowserPane);
    shell.browser.createHost(window, kBrowserPane, pane.x, pane.y, pane.width, pane.height);
    shell.browser.setPages(homePageUrl(), updateLogUrl());
    button(kQuickUpdateButton, kQuickUpdatePictures);
    native(kProgressLabel, "STATIC", SS_NOTIFY);  // a click opens the last update's result
    button(kLaunchButton, kLaunchPictures);
    HWND combo = native(kEditionCombo, "COMBOBOX", WS_VSCROLL | CBS_DROPDOWNLIST);
    for (const char* item : {"金山体验版", "金山正式版", "盛大版"}) SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(item));
    native(kTreasureCheck, "BUTTON", BS_AUTOCHECKBOX);
    label(kTreasureLabel, "开启寻宝钓鱼助手", kHelperLabelColor, true);
}

// Lays the window out at dpi: its size, background and shape, every control's
// place, pictures and font. Run once the controls exist and again whenever the
// window is moved to a screen of another scale.
void layOutMainWindow(HWND window, int dpi) {
    shell.dpi = dpi;
    SetWindowPos(window, nullptr, 0, 0, scaled(kWidth, dpi), scaled(kHeight, dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    loadBackground(window, dpi);
    HFONT font = programFont(dpi);
    for (const Place& p : kPlaces) {
        HWND control = GetDlgItem(window, p.id);
        if (!control) continue;
        RECT r = scaledRect(p.x, p.y, p.width, p.height, dpi);
        SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageA(control, WM_SETFONT, WPARAM(font), FALSE);
        setPictureButtonDpi(control, dpi);
    }
    shell.browser.fitToWindow();
    if (shell.progress.isCreated()) {
        RECT strip;
        GetClientRect(GetDlgItem(window, kProgressLabel), &strip);
        shell.progress.move(0, true, 0, true, strip.right, true, strip.bottom, true, true);
        shell.progress.setDpi(dpi);
    }
    if (shell.shaped) shapeMainWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void setProgress(int position, int textStyle, const std::string& text) {
    shell.progressPosition = position;
    shell.progressText = text;
    shell.progress.setPos(position);
    shell.progress.setText(textStyle, text);
}

// While a run goes the one-click update's button is its stop button, and the
// game is not started under the run's feet.
void showUpdateRunning(bool running) {
    HWND quick = mainControl(kQuickUpdateButton);
    setButtonPictures(quick, running ? kStopPictures : kQuickUpdatePictures);
    EnableWindow(quick, TRUE);
    EnableWindow(mainControl(kLaunchButton), !running);
    if (!running) shell.updateStop.reset();
}

void popUp(HMENU menu, int x, int y) {
    SetForegroundWindow(shell.window);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, x, y, 0, shell.window, nullptr);
}

void setLogButtonOpensLog(bool opensLog) {
    shell.logButtonOpensLog = opensLog;
    setSkinLabelText(mainControl(kLogLabel), opensLog ? "更新日志" : "工具首页");
}

void onLogButton() {
    if (shell.logButtonOpensLog) {
        openInBrowser(updateLogUrl(), "Content-Type: text/html");
        setLogButtonOpensLog(false);
    } else {
        openInBrowser(homePageUrl());
        setLogButtonOpensLog(true);
    }
}

void onZephButton() {
    const std::string& voice = appState().voiceClientPath;
    if (!voice.empty() && GetFileAttributesA(voice.c_str()) != INVALID_FILE_ATTRIBUTES)
        WinExec(voice.c_str(), SW_SHOWNORMAL);
    else
        openPage(setting::voiceSiteBase, "/index.html?from=vandra");
}

void openSettings() {
    SettingsWindowInputs inputs;
    inputs.selectedEdition = selectedEditionItem();
    runSettingsWindow(shell.window, inputs);
}

void onCommand(HWND window, int id) {
    RECT place;
    GetWindowRect(window, &place);
    switch (id) {
    case kMinimiseButton: minimiseToTray(); break;
    case kCloseButton:
    case kMenuExit: exitApplication();
    case kMenuTrayExit: hideTray(); exitApplication();
    case kFileMenuLabel: popUp(shell.fileMenu, place.left + 20, place.top + 60); break;
    case kHelpMenuLabel: popUp(shell.helpMenu, place.left + 145, place.top + 60); break;
    case kLogButton: onLogButton(); break;
    case kZephButton: onZephButton(); break;
    case kPluginSiteButton:
    case kMenuPluginPage: openPage(setting::portalBase, "/chajian/index.html?from=vandra"); break;
    case kDatabaseButton: openPage(setting::databaseBase, "/jx3/index.php?from=vandra"); break;
    case kMenuZone: openPage(setting::portalBase, "/index.html?from=vandra"); break;
    case kMenuForum: openPage(setting::forumBase, "/forum-728-1.html?from=vandra"); break;
    case kPluginsButton: runPluginManagerWindow(window, {openSettings}); break;
    case kMenuAbout: showAboutWindow(window); break;
    case kMenuShowWindow: showFromTray(); break;
    case kSettingsMenuLabel:
    case kMenuSettings: openSettings(); break;
    case kQuickUpdateButton: onQuickUpdateClicked(); break;
    case kLaunchButton: onLaunchClicked(); break;
    case kTreasureCheck: onHelperBoxClicked(); break;
    case kTreasureLabel: onHelperLabelReleased(); break;
    case kMenuLogin: showLoginWindow(window); break;
    case kMenuLogout: logOut(false); break;
    case kLoginButton:
        if (!shell.loggedIn) showLoginWindow(window);
        else logOut(true);
        break;
    case kUploadButton:
    case kMenuUpload: showUploadConfigWindow(window); break;
    case kDownloadButton:
    case kMenuDownload: showDownloadConfigWindow(window); break;
    case kMenuRestore: onRestoreMenuItem(); break;
    case kMenuResults: showUpdateResults(); break;
    }
}

void onTimer(HWND window, UINT_PTR timer) {
    switch (timer) {
    case kTrimTimer: trimWorkingSet(); break;
    case kPakCheckTimer: onPakCheckTick(); break;
    case kBrowserTimer:
        KillTimer(window, kBrowserTimer);
        shell.browser.createControl();
        openInBrowser(shell.pendingPage.empty() ? homePageUrl() : shell.pendingPage, shell.pendingHeaders);
        shell.pendingPage.clear();
        shell.pendingHeaders.clear();
        break;
    case kHomePageTimer:
        KillTimer(window, kHomePageTimer);
        openInBrowser(homePageUrl());
        setLogButtonOpensLog(true);
        break;
    }
}

// The window's own procedure; mainWindowProcedure is hooked in front of it.
LRESULT classProcedureUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        shell.window = window;
        shell.dpi = windowDpi(window);
        appState().mainWindow = window;
        setUpTray(window);
        SetTimer(window, kTrimTimer, 30000, nullptr);
        // The controls are made while the splash shows (buildMainWindowControls).
        runStartupSequence(window);
        return 0;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(window, &r);
        if (shell.backgroundBitmap) BitBlt(HDC(wParam), 0, 0, r.right, r.bottom, shell.background, 0, 0, SRCCOPY);
        else FillRect(HDC(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_DPICHANGED: {
        // Moved to a screen of another scale: the place the system suggests, then
        // everything drawn and placed for the new DPI.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        layOutMainWindow(window, HIWORD(wParam));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        if (HWND(lParam) == mainControl(kTreasureCheck)) return LRESULT(GetStockObject(NULL_BRUSH));
        break;
    case WM_LBUTTONDOWN: {
        // The title label lets clicks through: a press on it moves the window.
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        RECT title;
        GetWindowRect(mainControl(kTitleLabel), &title);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&title), 2);
        if (PtInRect(&title, p)) SendMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return 0;
    }
    case WM_INITMENUPOPUP:
        if (HMENU(wParam) == shell.fileMenu) updateRestoreMenuItem(shell.fileMenu, kMenuRestore);
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == kEditionCombo) {
            if (HIWORD(wParam) == CBN_SELCHANGE) onEditionSelected();
            return 0;
        }
        if (LOWORD(wParam) == kProgressLabel) {
            if (HIWORD(wParam) == STN_CLICKED) onProgressStripClicked();
            return 0;
        }
        onCommand(window, LOWORD(wParam));
        return 0;
    case WM_TIMER:
        // The tray's balloon has a timer of its own among the window's.
        if (!onTrayMessage(message, wParam, lParam)) onTimer(window, wParam);
        return 0;
    case WM_CLOSE:
        exitApplication();
    case WM_DESTROY:
        shell.browser.destroy();
        KillTimer(window, kBrowserTimer);
        KillTimer(window, kTrimTimer);
        KillTimer(window, kPakCheckTimer);
        if (trayIconShown()) hideTray();
        PostQuitMessage(0);
        return 0;
    }
    if (onTrayMessage(message, wParam, lParam)) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("classProcedure", window, message, wParam, lParam,
                             [&] { return classProcedureUnguarded(window, message, wParam, lParam); });
}

}  // namespace

HWND createMainWindow(HINSTANCE instance) {
    registerPictureControls(instance);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = classProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kMainWindowClass;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    RegisterClassExA(&windowClass);
    // Centred on the main screen, whose DPI is the system's.
    const int dpi = systemDpi(), width = scaled(kWidth, dpi), height = scaled(kHeight, dpi);
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // No caption of the system's: the window draws its own. The system menu is
    // added by the start-up sequence once initialised.
    return CreateWindowExA(0, kMainWindowClass, "玄枢匣", WS_POPUP | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x, y, width,
                           height, nullptr, nullptr, instance, nullptr);
}

void buildMainWindowControls(HWND window) {
    const int dpi = windowDpi(window);
    preloadMainWindowPictures(dpi);
    startCommonControls({sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES});
    buildMenus();
    createControls(window, dpi);
    layOutMainWindow(window, dpi);
    attachGameControls({window, mainControl(kEditionCombo), mainControl(kTreasureCheck), openSettings,
                        minimiseToTray});
}

void shapeMainWindow(HWND window) {
    shell.shaped = true;
    BITMAP picture{};
    if (!shell.backgroundBitmap || !GetObjectA(shell.backgroundBitmap, sizeof picture, &picture)) return;
    // Cut to the non-magenta pixels of the background shown.
    SetWindowRgn(window, regionWithoutColor(shell.background, picture.bmWidth, picture.bmHeight, kTransparent), TRUE);
}

void setUpProgressStrip(HWND window) {
    HWND label = GetDlgItem(window, kProgressLabel);
    RECT r;
    GetClientRect(label, &r);
    shell.progress.create(label, 0, 0, r.right, r.bottom);
    shell.progress.setDpi(shell.dpi);
    shell.progress.setCustomColors({0xCCDCBB, 0x7C8C6B, 0x4A5A39, 0x90A07F}, {0xEAFAD9, 0xD6E6C5, 0xB8C8A7, 0xD6E6C5},
                                   0x514162, 0xFFFF);
    shell.progress.setColorStyle(kCrystalCustomStyle, true, 0);
    setProgress(0, kCrystalText, "岚启玄枢箱");
    shell.progress.setCornerColor(kFaceColor);
}

void openHomePage() {
    // The addresses are settings, readable only once the data folder is known.
    shell.browser.setPages(homePageUrl(), updateLogUrl());
    openInBrowser(homePageUrl());
}

void startBrowserOnceDrawn(HWND window) {
    // A timer comes after the window's first painting: the control, slow to
    // make, does not hold up the window's appearance.
    if (!shell.browser.controlTried()) SetTimer(window, kBrowserTimer, USER_TIMER_MINIMUM, nullptr);
}

void preloadMainWindowPictures(int dpi) {
    std::vector<int> ids;
    // The larger backgrounds are pictures too, and the slowest to decode.
    if (pictureIdAt(kBackgroundBitmap, dpi) != kBackgroundBitmap) ids.push_back(pictureIdAt(kBackgroundBitmap, dpi));
    auto add = [&](const ButtonPictures& p) {
        for (int id : {p.normal, p.disabled})  // the hot looks wait for the pointer
            if (id) ids.push_back(pictureIdAt(id, dpi));
    };
    for (const ToolButton& t : kTools) add(t.pictures);
    for (const ButtonPictures& p : {kMinimisePictures, kClosePictures, kQuickUpdatePictures, kLaunchPictures}) add(p);
    preloadResourceImages(std::move(ids));
}

void attachStartupTooltips(HWND window) {
    HWND tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, nullptr, nullptr);
    auto add = [&](HWND tool, const char* text) {
        TOOLINFOA info{};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = window;
        info.uId = UINT_PTR(tool);
        info.lpszText = const_cast<char*>(text);
        SendMessageA(tips, TTM_ADDTOOLA, 0, LPARAM(&info));
    };
    const char* helper = "挖宝时可在大地图直接标记出宝藏地点；钓鱼可自动下杆收杆。体验服不支持此功能。";
    add(mainControl(kQuickUpdateButton), "一键更新已安装及新发布插件");
    add(mainControl(kTreasureLabel), helper);
    add(mainControl(kTreasureCheck), helper);
}

HWND mainControl(MainControl id) { return GetDlgItem(shell.window ? shell.window : appState().mainWindow, id); }

void setMainTitleCaption(const std::string& caption) {
    shell.titleCaption = caption;
    setSkinLabelText(mainControl(kTitleLabel), caption);
}

std::string mainTitleCaption() { return windowText(mainControl(kTitleLabel)); }

void showLoggedIn(const std::string& userName) {
    EnableMenuItem(shell.fileMenu, kMenuLogin, MF_GRAYED);
    shell.loggedIn = true;
    swapButtonPictures(mainControl(kLoginButton));
    setSkinLabelText(mainControl(kLoginLabel), "帐号注销");
    for (int item : {kMenuLogout, kMenuUpload, kMenuDownload}) EnableMenuItem(shell.fileMenu, item, MF_ENABLED);
    EnableWindow(mainControl(kDownloadButton), TRUE);
    EnableWindow(mainControl(kUploadButton), TRUE);
    setMainTitleCaption(appState().titleText + " [" + userName + "]");
}

void showLoggedOut() {
    shell.loggedIn = false;
    swapButtonPictures(mainControl(kLoginButton));
    setSkinLabelText(mainControl(kLoginLabel), "用户登录");
    EnableWindow(mainControl(kLoginButton), TRUE);
    EnableMenuItem(shell.fileMenu, kMenuLogin, MF_ENABLED);
    for (int item : {kMenuLogout, kMenuUpload, kMenuDownload}) EnableMenuItem(shell.fileMenu, item, MF_GRAYED);
    EnableWindow(mainControl(kUploadButton), FALSE);
    EnableWindow(mainControl(kDownloadButton), FALSE);
    setMainTitleCaption(appState().titleText + " [未登录]");
}

void logOut(bool ask, const MessagePrompt& prompt) {
    if (ask && showMessage(prompt, shell.window, login_text::kConfirmLogout, "注销确认",
                           MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    appState().authKey.clear();
    showLoggedOut();
    forgetLogin();
    showMessage(prompt, shell.window, login_text::kLoggedOut, "登录提示", MB_OK | MB_ICONINFORMATION);
}

void showUpdateLog() {
    // Only the log button's own click adds the text/html header.
    openInBrowser(updateLogUrl());
    setLogButtonOpensLog(false);
}

void onQuickUpdateClicked() {
    if (shell.updateStop) {
        // The stop button: the run ends what it is receiving and reports.
        shell.updateStop->store(true);
        EnableWindow(mainControl(kQuickUpdateButton), FALSE);
        setProgress(shell.progressPosition, kCrystalText, "正在停止更新……");
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    switch (startQuickUpdate(std::make_shared<MainWindowUpdateChannel>(shell.window), stop)) {
    case QuickUpdateStart::NoGameFolder:
        openSettings();
        break;
    case QuickUpdateStart::CannotWrite:
        if (WriteAccess access = ensureGameFolderWritable(shell.window, appState().currentGamePath); access.writable)
            onQuickUpdateClicked();
        else
            setProgress(0, kCrystalText, access.text);
        break;
    case QuickUpdateStart::Busy:
        setProgress(shell.progressPosition, kCrystalText, "插件正在下载中，请稍候再试。");
        break;
    case QuickUpdateStart::Started: showQuickUpdateStarted(true, stop); break;
    }
}

void showQuickUpdateStarted(bool launchAfter, std::shared_ptr<std::atomic<bool>> stop) {
    shell.updateStarted = true;
    shell.launchAfterUpdate = launchAfter;
    setProgress(0, kCrystalText, shell.progressText);
    shell.updateStop = std::move(stop);
    showUpdateRunning(true);
}

void showUpdatesWaiting(int count) {
    // Once the player has updated, or while anything is fetched, the count is stale.
    if (count <= 0 || shell.updateStarted || downloadRunning()) return;
    const std::string text = updatesWaitingText(count);
    setProgress(0, kCrystalText, text);
    if (!trayIconShown() || IsWindowVisible(shell.window)) return;
    showTrayBalloon(text, kUpdatesBalloonMs);
}

LRESULT onQuickUpdateReport(WPARAM code, LPARAM value) {
    switch (code) {
    case kReportStart:
        shell.updateRunning = value != 0;
        if (value) {
            setProgress(shell.progressPosition, kCrystalText, "正在从服务器获取插件信息……");
        } else {
            setProgress(0, kCrystalText, "获取插件信息失败！");
            showUpdateRunning(false);
        }
        break;
    case kReportUnknown: {
        UnknownPluginsAnswer answer = runUnknownPluginsWindow(shell.window, unknownPluginsQuestion());
        answerUnknownPlugins(answer);
        return answer.choice == UnknownPluginsChoice::Isolated ? 1 : 0;
    }
    case kReportComparing: setProgress(shell.progressPosition, kCrystalText, "正在比较文件差异……"); break;
    case kReportFile: {
        if (!shell.updateRunning) break;
        const QuickUpdateProgress files = quickUpdateProgress();
        setProgress(downloadPercent(files.finished, files.count), kCrystalTextPercent, files.pluginName + " ");
        break;
    }
    case kReportEnd: {
        shell.updateRunning = false;
        shell.lastRun = quickUpdateResult().run;
        setProgress(100, kCrystalText, quickUpdateResultText(quickUpdateResult()));
        SetTimer(shell.window, kHomePageTimer, 8000, nullptr);
        startPriceRefresh();
        if (appState().autoRunGame && shell.launchAfterUpdate) onLaunchClicked();
        showUpdateRunning(false);
        break;
    }
    }
    return 1;
}

void onPriceProgress(WPARAM code, LPARAM value) {
    PriceProgressView view = priceProgressView(code, value);
    if (!view.shown) return;
    if (code == kDownloadStarted) shell.priceRefreshFailed = false;
    if (shell.priceRefreshFailed && (code == kDownloadPercent || code == kDownloadFinished)) return;
    shell.progressPosition = view.position;
    shell.progressText = view.text;
    if (view.textFirst) {
        shell.progress.setText(view.textStyle, view.text);
        shell.progress.setPos(view.position);
    } else {
        shell.progress.setPos(view.position);
        shell.progress.setText(view.textStyle, view.text);
    }
}

void onPriceDownloaded() {
    if (installPendingPriceArchive()) return;
    onPriceProgress(kDownloadFailed, kPriceExtractFailed);
    shell.priceRefreshFailed = true;
}

void selectEditionItem(int item) { SendMessageA(mainControl(kEditionCombo), CB_SETCURSEL, WPARAM(item), 0); }

int selectedEditionItem() { return int(SendMessageA(mainControl(kEditionCombo), CB_GETCURSEL, 0, 0)); }

void setTreasureChecked(bool checked) {
    SendMessageA(mainControl(kTreasureCheck), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void onRestoreMenuItem(const MessagePrompt& prompt) {
    std::optional<RestoreResult> result = askAndRestoreLastUpdate(shell.window, appState().currentGamePath, prompt);
    if (result) setProgress(100, kCrystalText, restoreResultText(*result));
}

void showUpdateResults() { runUpdateResultWindow(shell.window, {appState().currentGamePath, shell.lastRun}); }

void onProgressStripClicked() {
    if (shell.lastRun && !shell.updateRunning) showUpdateResults();
}

HMENU mainFileMenu() { return shell.fileMenu; }

std::string progressText() { return shell.progressText; }
int progressPosition() { return shell.progressPosition; }

void stopQuickUpdate() {
    if (shell.updateStop) shell.updateStop->store(true);
}

// The registered messages, routed before the window's own procedure sees
// them (hooked in front of it at the start-up).
LRESULT mainWindowProcedureUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const MainWindowMessages& messages = mainWindowMessages();
    if (std::optional<LRESULT> handled = onUnattendedMessage(window, message, wParam, lParam)) return *handled;
    if (message == messages.userCheck) {
        appState().userName = readSetting(setting::userName);
        showLoggedIn(appState().userName);
        return 1;
    }
    if (message == messages.exit) exitApplication();
    if (message == messages.update) {
        return onQuickUpdateReport(wParam, lParam);
    }
    if (message == messages.gotoLog) {
        showUpdateLog();
        return 1;
    }
    if (message == messages.pricePlan) {
        onPriceProgress(wParam, lParam);
        return 1;
    }
    if (message == messages.priceDone) {
        onPriceDownloaded();
        return 1;
    }
    return processObjects().mainHook.callPrevious(window, message, wParam, lParam);
}

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("mainWindowProcedure", window, message, wParam, lParam,
                             [&] { return mainWindowProcedureUnguarded(window, message, wParam, lParam); });
}
