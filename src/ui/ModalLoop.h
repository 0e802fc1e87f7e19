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

// Shows a created modal window with the focus on focus and runs its loop; a
// window still there when the loop ends (left by WM_QUIT) is destroyed.
void showModal(HWND window, HWND focus);

// The owner's side of a modal window. disableOwner at opening: true when the
// owner was enabled and so must be enabled again. releaseOwner before the
// window goes (and again on WM_DESTROY, for a window destroyed some other way):
// enables the owner once, so that activation returns to it.
bool disableOwner(HWND owner);
void releaseOwner(HWND owner, bool& reenable);
