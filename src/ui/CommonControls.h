#pragma once
// The platform's common controls, started through a library loaded on first
// use instead of linked: linking loads the library and its theming with the
// process, before the splash can show.
#include <windows.h>
#include <commctrl.h>

// InitCommonControlsEx through the library loaded now; false when it cannot be.
bool startCommonControls(const INITCOMMONCONTROLSEX& controls);
