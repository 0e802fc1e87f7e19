#include "ui/MainWindow.h"

#include "app/AppState.h"
#include "app/StartupSequence.h"
#include "app/WindowMessages.h"

#include <cstdlib>

namespace {

constexpr int kWidth = 620;
constexpr int kHeight = 540;
constexpr int kTitleLabelId = 1001;
constexpr COLORREF kBackground = RGB(234, 242, 228);

HBRUSH backgroundBrush() {
    static HBRUSH brush = CreateSolidBrush(kBackground);
    return brush;
}

HWND titleLabel() { return GetDlgItem(appState().mainWindow, kTitleLabelId); }

void createControls(HWND window) {
    HWND label = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 8, 400, 18, window,
                                 HMENU(INT_PTR(kTitleLabelId)), nullptr, nullptr);
    SendMessageA(label, WM_SETFONT, WPARAM(appState().uiFont), FALSE);
}

// The window's own procedure; mainWindowProcedure is hooked in front of it.
LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        appState().mainWindow = window;
        createControls(window);
        runStartupSequence(window);
        return 0;
    case WM_CTLCOLORSTATIC:
        SetBkMode(HDC(wParam), TRANSPARENT);
        return LRESULT(backgroundBrush());
    case WM_CLOSE:
        exitApplication();
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND createMainWindow(HINSTANCE instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = classProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = backgroundBrush();
    windowClass.lpszClassName = kMainWindowClass;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    RegisterClassExA(&windowClass);
    // No system menu at creation: the start-up sequence adds it once initialised.
    return CreateWindowExA(0, kMainWindowClass, "玄枢匣", WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX,
                           CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
}

void setMainTitleCaption(const std::string& caption) {
    SetWindowTextA(titleLabel(), caption.c_str());
    SetWindowTextA(appState().mainWindow, caption.c_str());
}

std::string mainTitleCaption() {
    char text[512] = {};
    GetWindowTextA(titleLabel(), text, sizeof text);
    return text;
}

void showLoggedIn(const std::string& userName) {
    setMainTitleCaption(appState().titleText + " [" + userName + "]");
}

void exitApplication() {
    if (HWND main = appState().mainWindow) {
        appState().mainWindow = nullptr;
        DestroyWindow(main);
    }
    std::exit(0);
}
