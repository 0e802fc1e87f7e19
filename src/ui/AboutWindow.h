#pragma once
// The about box: the program's picture, name and version, and an OK button.
#include <windows.h>

// Modal over owner; returns when the box is closed.
void showAboutWindow(HWND owner);
