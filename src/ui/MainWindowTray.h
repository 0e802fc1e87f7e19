#pragma once
// The main window's icon in the notification area: shown while the window is
// hidden there, with its menu, its balloons, and again after Explorer restarts.
#include <windows.h>

#include <string>

// Once the main window exists; menu is the icon's right-click menu.
void setUpTray(HWND window);
void setTrayMenu(HMENU menu);

void showTray();
void hideTray();
bool trayIconShown();
// A balloon over the icon, taken down after shownMs.
void showTrayBalloon(const std::string& text, UINT shownMs);
// The balloon's text as last set (empty once taken down).
std::string trayBalloonText();

// To the tray with a word of where it went, and back.
void minimiseToTray();
void showFromTray();
// The unattended run's look: no window, only the icon.
void showTrayIconOnly();

// The icon's own messages (its clicks, Explorer's restart, the balloon's
// timer) sent to the main window; false for any other message.
bool onTrayMessage(UINT message, WPARAM wParam, LPARAM lParam);
