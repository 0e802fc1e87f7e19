#include "ui/MainWindowTray.h"

#include <shellapi.h>

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kTrayId = 1;
// The main window's timer ids below 16 are its own.
constexpr UINT_PTR kBalloonTimer = 2;
constexpr UINT kHiddenBalloonMs = 2500;

struct Tray {
    HWND window = nullptr;
    HMENU menu = nullptr;
    bool shown = false;
    UINT taskbarCreated = 0;
    std::string balloonText;  // as last given to the icon
} tray;

NOTIFYICONDATAA trayData() {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.window;
    data.uID = kTrayId;
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    lstrcpynA(data.szTip, "岚启玄枢箱", sizeof data.szTip);
    return data;
}

void setBalloon(const char* title, const char* text, DWORD icon) {
    NOTIFYICONDATAA data = trayData();
    data.uFlags = NIF_INFO;
    lstrcpynA(data.szInfoTitle, title, sizeof data.szInfoTitle);
    lstrcpynA(data.szInfo, text, sizeof data.szInfo);
    data.dwInfoFlags = icon;
    Shell_NotifyIconA(NIM_MODIFY, &data);
    tray.balloonText = data.szInfo;
}

}  // namespace

void setUpTray(HWND window) {
    tray.window = window;
    tray.taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
}

void setTrayMenu(HMENU menu) { tray.menu = menu; }

void showTray() {
    NOTIFYICONDATAA data = trayData();
    Shell_NotifyIconA(NIM_ADD, &data);
    tray.shown = true;
}

void hideTray() {
    NOTIFYICONDATAA data = trayData();
    Shell_NotifyIconA(NIM_DELETE, &data);
    tray.shown = false;
}

bool trayIconShown() { return tray.shown; }

void showTrayBalloon(const std::string& text, UINT shownMs) {
    setBalloon("岚启玄枢匣", text.c_str(), NIIF_INFO);
    SetTimer(tray.window, kBalloonTimer, shownMs, nullptr);
}

std::string trayBalloonText() { return tray.balloonText; }

void minimiseToTray() {
    showTray();
    showTrayBalloon("玄枢匣已隐藏到托盘，您可以双击图标显示玄枢匣。", kHiddenBalloonMs);
    ShowWindow(tray.window, SW_HIDE);
}

void showFromTray() {
    ShowWindow(tray.window, SW_SHOW);
    hideTray();
}

void showTrayIconOnly() {
    ShowWindow(tray.window, SW_HIDE);
    showTray();
}

bool onTrayMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTrayMessage) {
        if (lParam == WM_LBUTTONDBLCLK) {
            if (!IsWindowVisible(tray.window)) showFromTray();
        } else if (lParam == WM_RBUTTONUP && tray.menu) {
            POINT cursor;
            GetCursorPos(&cursor);
            SetForegroundWindow(tray.window);
            TrackPopupMenu(tray.menu, TPM_LEFTALIGN | TPM_TOPALIGN, cursor.x, cursor.y, 0, tray.window, nullptr);
        }
        return true;
    }
    if (message == WM_TIMER && wParam == kBalloonTimer) {
        KillTimer(tray.window, kBalloonTimer);
        setBalloon("", "", NIIF_NONE);
        return true;
    }
    if (tray.taskbarCreated && message == tray.taskbarCreated) {
        if (tray.shown) showTray();  // Explorer restarted: the icon has to be added again
        return true;
    }
    return false;
}
