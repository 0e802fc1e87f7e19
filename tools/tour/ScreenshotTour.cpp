// A screenshot tour for the run command's demonstration: starts the program's
// main window as the program does (against whatever servers the settings name),
// waits for the start-up's one-click update, then opens each dialog in turn (the
// configuration windows after logging in with the stand-in's test account: the
// game folder's sample character uploaded, then listed for download) and
// saves a picture of every window as PNG (the plug-in manager uninstalls one
// plug-in and installs it again on the way, and the file menu's restore asks
// about and undoes that install); last it launches the game twice with
// the helper on (an outdated client, then a current one) and prints what the
// client folder's stand-in programs recorded. Usage: screenshot_tour <folder>
// [--scaled]; with --scaled it saves only the pictures compared across display
// scales (main window, settings, the plug-in manager's list, whole and
// searched) and does nothing more.
// Its lines are UTF-8, as terminals and logs take them.
#include "account/ConfigCloud.h"
#include "account/Login.h"
#include "app/AppState.h"
#include "plugins/PluginWork.h"
#include "app/ProcessObjects.h"
#include "common/FileIo.h"
#include "app/Settings.h"
#include "app/ServerList.h"
#include "common/Text.h"
#include "net/Encoding.h"
#include "plugins/UpdateBackup.h"
#include "ui/UnknownPluginsWindow.h"
#include "ui/UpdateResultWindow.h"
#include "game/GameLaunch.h"
#include "game/HelperPackage.h"
#include "ui/AboutWindow.h"
#include "ui/AccountDialogParts.h"
#include "ui/GameControls.h"
#include "ui/GameLaunchPrompt.h"
#include "ui/DownloadConfigWindow.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/PluginManagerWindow.h"
#include "ui/OnlineUpgradeWindow.h"
#include "ui/PngControl.h"
#include "ui/SettingsWindow.h"
#include "ui/UploadConfigWindow.h"
#include "ui/Shutdown.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string outFolder;
bool scaledOnly = false;
std::string pendingName;
const char* pendingClass = nullptr;

// One console line from GBK texts, written as UTF-8.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return;
    Bytes utf8 = utf8FromAnsi(line);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

std::string windowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

int rowCount(HWND list) { return int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

// A list row's first cells, separated by blanks.
std::string rowText(HWND list, int row, int columns) {
    std::string text = dialog_parts::cell(list, row, 0);
    for (int column = 1; column < columns; ++column) text += " " + dialog_parts::cell(list, row, column);
    return text;
}

void pump(DWORD milliseconds) {
    DWORD start = GetTickCount();
    MSG m;
    while (GetTickCount() - start < milliseconds) {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(20);
    }
}

// Copies the screen under the window (shape and layers included) into a PNG.
// Only the part on the screen: Wine copies nothing at all of a rectangle that
// reaches past its edge.
void capture(HWND window, const std::string& name) {
    RECT whole, r, screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!GetWindowRect(window, &whole) || !IntersectRect(&r, &whole, &screen)) return;
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC display = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(display);
    HBITMAP bitmap = CreateCompatibleBitmap(display, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, display, r.left, r.top, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    {
        Gdiplus::Bitmap picture(bitmap, nullptr);
        CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        std::wstring path = wideFromAnsi(outFolder + "\\" + name);
        picture.Save(path.c_str(), &png, nullptr);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, display);
    say("saved %s%s\n", name.c_str(), EqualRect(&r, &whole) ? "" : " (cut at the screen's edge)");
}

// Runs while a modal dialog is open: takes its picture, then closes it.
void CALLBACK captureDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowA(pendingClass, nullptr);
    if (!dialog) return;
    KillTimer(nullptr, timer);
    capture(dialog, pendingName);
    DestroyWindow(dialog);
}

void tourDialog(const char* windowClass, const std::string& name) {
    pendingClass = windowClass;
    pendingName = name;
    SetTimer(nullptr, 0, 1500, captureDialog);
}

// The outdated-client warning: its picture, then its (relabelled) OK button.
void CALLBACK captureWarning(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowA("#32770", kOutdatedWarningCaption);
    if (!box) return;
    KillTimer(nullptr, timer);
    capture(box, "launch_outdated_warning.png");
    char button[64] = {};
    GetDlgItemTextA(box, IDOK, button, sizeof button);
    say("warning button: %s\n", button);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// What the stand-in of a client program recorded when it was started.
void printLaunchRecord(const std::string& program) {
    Bytes record;
    for (int i = 0; i < 100 && !readFileBytes(program + ".launch", record); ++i) Sleep(100);
    std::string text = textOf(record);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    say("started: %s\n", text.empty() ? (program + " (no record)").c_str() : text.c_str());
    DeleteFileA((program + ".launch").c_str());
}

// Runs during the launch's wait: the client's package list and the helper package as the game sees them.
void CALLBACK printPackages(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const std::string folder = appState().currentGamePath;
    std::string list;
    for (const std::string& entry : readPackageList(folder + "package.ini").entries) list += " " + entry;
    say("package list while the game starts:%s; %s %s\n", list.c_str(), helperPackagePath(folder).c_str(),
                fileExists(helperPackagePath(folder)) ? "written" : "missing");
}

void setInstalledVersion(const std::string& version) {
    writeFileBytes(appState().currentGamePath + "version.cfg",
                   bytesOf("[Version]\r\nSword3.version=" + version + "\r\n"));
}

void tourLaunch(HWND main) {
    const std::string folder = appState().currentGamePath;
    if (folder.empty()) return;
    // The helper on, whatever an earlier run left in the settings.
    if (SendMessageA(mainControl(kTreasureCheck), BM_GETCHECK, 0, 0) != BST_CHECKED)
        SendMessageA(mainControl(kTreasureCheck), BM_CLICK, 0, 0);
    std::string latest = latestClientVersion(appState().edition);
    setInstalledVersion("0-0-0-1");
    SetTimer(nullptr, 0, 1500, captureWarning);
    onLaunchClicked();
    printLaunchRecord(folder + kUpdaterProgram);
    std::replace(latest.begin(), latest.end(), '.', '-');
    setInstalledVersion(latest);
    SetTimer(nullptr, 0, 1000, printPackages);
    onLaunchClicked();
    printLaunchRecord(folder + kClientProgram);
    std::string list;
    for (const std::string& entry : readPackageList(folder + "package.ini").entries) list += " " + entry;
    say("package list afterwards:%s; helper package %s\n", list.c_str(),
                fileExists(helperPackagePath(folder)) ? "left behind" : "removed");
    ShowWindow(main, SW_SHOW);
}

// The plug-in manager, opened with the main window's button: its list, then
// one plug-in uninstalled (confirmed) and installed again, then closed.
int managerStage = 0;
std::string managerPlugin;

HWND managerControl(int id) { return GetDlgItem(FindWindowA(kPluginManagerWindowClass, nullptr), id); }

std::string managerHint() { return windowText(managerControl(kManagerHint)); }

// The row showing a plug-in's name, or -1.
int managerRow(const std::string& name) {
    HWND list = managerControl(kManagerList);
    int count = rowCount(list);
    for (int row = 0; row < count; ++row) {
        std::string text = dialog_parts::cell(list, row, 1);
        if (name.empty() ? row == count - 1 : name == text) {
            managerPlugin = text;
            return row;
        }
    }
    return -1;
}

void checkOnly(int row) {
    HWND list = managerControl(kManagerList);
    int count = rowCount(list);
    for (int r = 0; r < count; ++r) {
        LVITEMA item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(r == row ? 2 : 1);
        SendMessageA(list, LVM_SETITEMSTATE, WPARAM(r), reinterpret_cast<LPARAM>(&item));
    }
}

void CALLBACK confirmUninstall(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowA("#32770", "卸载确认");
    if (!box) return;
    KillTimer(nullptr, timer);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

void CALLBACK driveManager(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND manager = FindWindowA(kPluginManagerWindowClass, nullptr);
    if (!manager) return;
    std::string hint = managerHint();
    if (managerStage == 0) {
        if (hint == "正在从服务器更新最新插件列表……") return;
        KillTimer(nullptr, timer);
        say("manager: %s\n", hint.c_str());
        capture(manager, "plugin_manager.png");
        // The search narrows the rows as it is typed.
        SetWindowTextA(managerControl(kManagerSearch), "ta");
        RedrawWindow(manager, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump(300);
        capture(manager, "plugin_manager_search.png");
        SetWindowTextA(managerControl(kManagerSearch), "");
        if (scaledOnly) {
            PostMessageA(manager, WM_CLOSE, 0, 0);
            return;
        }
        int row = managerRow("");
        if (row >= 0) {
            checkOnly(row);
            SetTimer(nullptr, 0, 300, confirmUninstall);
            SendMessageA(managerControl(kManagerUninstall), BM_CLICK, 0, 0);  // asks, then returns
            say("manager uninstall %s: %s; UnList \"%s\"\n", managerPlugin.c_str(), managerHint().c_str(),
                joinTexts(appState().unList, "|").c_str());
            // The question's box has just gone: the window paints again before its picture.
            RedrawWindow(manager, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            pump(300);
            capture(manager, "plugin_manager_uninstalled.png");
            row = managerRow(managerPlugin);
            checkOnly(row);
            SendMessageA(managerControl(kManagerInstall), BM_CLICK, 0, 0);
        }
        managerStage = 1;
        SetTimer(nullptr, 0, 300, driveManager);
        return;
    }
    if (!IsWindowEnabled(managerControl(kManagerInstall))) return;
    KillTimer(nullptr, timer);
    say("manager install %s: %s; UnList \"%s\"\n", managerPlugin.c_str(), hint.c_str(),
        joinTexts(appState().unList, "|").c_str());
    PostMessageA(manager, WM_CLOSE, 0, 0);
}

void tourManager() {
    managerStage = 0;
    SetTimer(nullptr, 0, 500, driveManager);
    SendMessageA(mainControl(kPluginsButton), BM_CLICK, 0, 0);
    say("manager closed: %s\n", FindWindowA(kPluginManagerWindowClass, nullptr) ? "no" : "yes");
}

// The file menu's "恢复上次更新前的插件…": its question (the last run's date
// and number of files), confirmed, and its result box.
HWND restoreBoxSeen = nullptr;
int restoreBoxesLeft = 0;

void CALLBACK driveRestore(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowA("#32770", kRestoreCaption);
    if (!box || box == restoreBoxSeen) return;
    restoreBoxSeen = box;
    capture(box, restoreBoxesLeft == 2 ? "restore_question.png" : "restore_result.png");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    if (--restoreBoxesLeft == 0) KillTimer(nullptr, timer);
}

void tourRestore() {
    BackupRun run = lastBackupRun(appState().currentGamePath);
    std::string question = run.exists() ? restoreQuestionText(run) : std::string(kNoBackupText);
    std::replace(question.begin(), question.end(), '\r', ' ');
    std::replace(question.begin(), question.end(), '\n', ' ');
    say("restore question: %s\n", question.c_str());
    restoreBoxSeen = nullptr;
    restoreBoxesLeft = run.exists() ? 2 : 1;
    SetTimer(nullptr, 0, 1000, driveRestore);
    onRestoreMenuItem();
    say("restore: %s\n", progressText().c_str());
}

// The upload window: once the game folder's walk listed the sample character,
// its row is uploaded with the account's config.dat; the picture shows the
// result on the status line and in the row.
int uploadStage = 0;
int uploadTicks = 0;

void CALLBACK driveUpload(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND window = FindWindowA(kUploadConfigWindowClass, nullptr);
    if (!window) return;
    HWND list = GetDlgItem(window, kUploadList);
    HWND send = GetDlgItem(window, kUploadSendButton);
    ++uploadTicks;
    if (uploadStage == 0) {
        if (rowCount(list) == 0 && uploadTicks < 50) return;
        uploadStage = 1;
        uploadTicks = 0;
        LVITEMA item{};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        SendMessageA(send, BM_CLICK, 0, 0);  // the button stays disabled while the upload runs
        return;
    }
    if (!IsWindowEnabled(send) && uploadTicks < 100) return;
    KillTimer(nullptr, timer);
    std::string row = rowCount(list) ? rowText(list, 0, 5) : "no character found";
    say("upload: %s; %s\n", row.c_str(), windowText(GetDlgItem(window, kUploadStatusLabel)).c_str());
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    capture(window, "upload_config.png");
    DestroyWindow(window);
}

void tourUpload(HWND main) {
    uploadStage = 0;
    uploadTicks = 0;
    SetTimer(nullptr, 0, 200, driveUpload);
    showUploadConfigWindow(main);
}

// The download window once its list of stored configurations arrived.
int downloadTicks = 0;

void CALLBACK driveDownload(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND window = FindWindowA(kDownloadConfigWindowClass, nullptr);
    if (!window) return;
    HWND list = GetDlgItem(window, kDownloadList);
    std::string status = windowText(GetDlgItem(window, kDownloadStatusLabel));
    if (status == cloud_text::kListing && ++downloadTicks < 50) return;
    KillTimer(nullptr, timer);
    std::string rows;
    for (int row = 0; row < rowCount(list); ++row) rows += "; " + rowText(list, row, 4);
    say("download: %s%s\n", status.c_str(), rows.c_str());
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    capture(window, "download_config.png");
    DestroyWindow(window);
}

void tourDownload(HWND main) {
    downloadTicks = 0;
    SetTimer(nullptr, 0, 200, driveDownload);
    showDownloadConfigWindow(main);
}

// The start-up copies the running program over the one registered as
// installed, and registers itself: the tour must neither overwrite the program
// built beside it nor stay registered for the program's next start to overwrite.
void forgetInstalledProgram() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key;
        if (RegOpenKeyExA(root, "SOFTWARE\\Dravik\\Vandra", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
        RegDeleteValueA(key, "installPath");
        RegCloseKey(key);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        say("usage: screenshot_tour <folder> [--scaled]\n");
        return 2;
    }
    outFolder = argv[1];
    scaledOnly = argc > 2 && std::string(argv[2]) == "--scaled";
    // A console of its own (a terminal without a pipe) shows the UTF-8 as such.
    SetConsoleOutputCP(CP_UTF8);
    // Each line as it happens: a tour that hangs shows how far it came.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    forgetInstalledProgram();
    ProcessObjects& objects = processObjects();
    objects.networkB.start();
    objects.networkA.start();
    startPngControlModule();
    appState().uiFont = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "宋体");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    HWND main = createMainWindow(GetModuleHandleA(nullptr));
    if (!main) return 1;
    // The start-up's one-click update runs on: wait for its result on the strip.
    for (int i = 0; i < 60 && IsWindowEnabled(mainControl(kQuickUpdateButton)) == FALSE; ++i) pump(500);
    pump(1000);
    capture(main, "main.png");

    if (!scaledOnly) {
        tourDialog(kAboutWindowClass, "about.png");
        showAboutWindow(main);
    }
    tourDialog(kSettingsWindowClass, "settings.png");
    runSettingsWindow(main, {selectedEditionItem(), nullptr});
    if (scaledOnly) {
        tourManager();
        tourDialog(kUpdateResultWindowClass, "update_results.png");
        showUpdateResults();
        forgetInstalledProgram();
        exitApplication();
    }
    tourDialog(kUnknownPluginsWindowClass, "unknown_plugins.png");
    runUnknownPluginsWindow(main, {appState().currentGamePath,
                                   {{"foreign", "", "", "", "bf_foreign", 0}, {"Radar", "", "", "", "bf_radar", 0}}});
    tourManager();
    // What the start-up's update and the manager's install and uninstall did.
    tourDialog(kUpdateResultWindowClass, "update_results.png");
    showUpdateResults();
    tourRestore();

    // The configuration cloud, logged in with the stand-in's test account.
    tourDialog(kLoginWindowClass, "login.png");
    showLoginWindow(main);
    LoginReply reply = requestLogin(makeLoginJob(readSetting(setting::toolServerBase), "tester", "secret123",
                                                 appState().macAddress));
    LoginVerdict verdict = evaluateLoginReply(reply.text);
    if (verdict.kind == LoginVerdict::kLoggedIn) {
        acceptLogin("tester", verdict.authKey, false);
        showLoggedIn("tester");
        pump(500);
        capture(main, "main_logged_in.png");
    }
    tourUpload(main);
    tourDownload(main);
    // The stand-in's sample update (version 2.42): downloaded and, unsigned, rejected.
    UpgradeWindowOptions upgrade = upgradeWindowOptionsFromState();
    upgrade.url = pickRandom(appState().clientUpdateInfo) + "updata/2.42/Vandra.exe";
    upgrade.finish = nullptr;
    tourDialog(kOnlineUpgradeWindowClass, "online_upgrade.png");
    runOnlineUpgradeWindow(upgrade);
    tourLaunch(main);
    forgetInstalledProgram();
    exitApplication();
}
