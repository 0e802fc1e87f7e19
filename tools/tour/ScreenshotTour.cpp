// A screenshot tour for the run command's demonstration: starts the program's
// main window as the program does (against whatever servers the settings name),
// waits for the start-up's one-click update, then opens each dialog in turn (the
// configuration windows after logging in with the stand-in's test account) and
// saves a picture of every window as PNG. Usage: screenshot_tour <folder>
#include "account/Login.h"
#include "app/AppState.h"
#include "app/ProcessObjects.h"
#include "app/Settings.h"
#include "common/Text.h"
#include "plugins/UnknownPluginsWindow.h"
#include "ui/AboutWindow.h"
#include "ui/DownloadConfigWindow.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"
#include "ui/PngControl.h"
#include "ui/SettingsWindow.h"
#include "ui/UploadConfigWindow.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

std::string outFolder;
std::string pendingName;
const char* pendingClass = nullptr;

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
void capture(HWND window, const std::string& name) {
    RECT r;
    if (!GetWindowRect(window, &r)) return;
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    {
        Gdiplus::Bitmap picture(bitmap, nullptr);
        CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        std::wstring path = wideFromAnsi(outFolder + "\\" + name);
        picture.Save(path.c_str(), &png, nullptr);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::printf("saved %s\n", name.c_str());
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: screenshot_tour <folder>\n");
        return 2;
    }
    outFolder = argv[1];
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

    tourDialog("ScWindow_VandraAbout", "about.png");
    showAboutWindow(main);
    tourDialog(kSettingsWindowClass, "settings.png");
    runSettingsWindow(main, {selectedEditionItem(), nullptr});
    appState().unknownPlugins = {{"foreign", "", "", "", "bf_foreign", 0}, {"Radar", "", "", "", "bf_radar", 0}};
    tourDialog(kUnknownPluginsWindowClass, "unknown_plugins.png");
    runUnknownPluginsWindow(main);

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
    tourDialog(kUploadConfigWindowClass, "upload_config.png");
    showUploadConfigWindow(main);
    tourDialog(kDownloadConfigWindowClass, "download_config.png");
    showDownloadConfigWindow(main);
    exitApplication();
}
