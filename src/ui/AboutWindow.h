#pragma once
// The about box: the program's picture, name and version, and an OK button.
#include <windows.h>

inline constexpr char kAboutWindowClass[] = "ScWindow_VandraAbout";

// Modal over owner; returns when the box is closed.
void showAboutWindow(HWND owner);
