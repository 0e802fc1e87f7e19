#pragma once
// The platform's common controls, started through a library loaded on first
// use instead of linked: linking loads the library and its theming with the
// process, before the splash can show.
#include <windows.h>
#include <commctrl.h>

#include <string_view>

// InitCommonControlsEx through the library loaded now; false when it cannot be.
bool startCommonControls(const INITCOMMONCONTROLSEX& controls);

// The progress control gives itself a sunken edge when created; the program's
// windows draw it flat.
inline void removeEdge(HWND control) {
    SetWindowLongPtrA(control, GWL_EXSTYLE, GetWindowLongPtrA(control, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_STATICEDGE));
    SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// The width in pixels of one line of text in the control's font.
int textWidthIn(HWND control, std::string_view text);
