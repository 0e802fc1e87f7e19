#pragma once
// The message loop of a modal window: runs until the window is destroyed. A
// WM_QUIT that arrives meanwhile ends it too and is posted again for the
// outer loop.
#include <windows.h>

void runModalLoop(HWND window);
