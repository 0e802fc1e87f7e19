#pragma once
// What the program's modal dialogs share.
#include <windows.h>

// Registers the class of a dialog window drawn on the face colour; registering
// again is harmless.
void registerDialogClass(const char* name, WNDPROC procedure);

// The message loop of a modal window: runs until the window is destroyed. A
// WM_QUIT that arrives meanwhile ends it too and is posted again for the
// outer loop.
void runModalLoop(HWND window);
