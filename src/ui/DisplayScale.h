#pragma once
// The display scale: every layout is written at 96 DPI (100 %) and shown at the
// DPI of the window's monitor. The program declares per-monitor awareness, so
// Windows no longer stretches its bitmap; each size is scaled here instead.
#include <windows.h>

inline constexpr int kBaseDpi = 96;

// A length at 96 DPI, at dpi, rounded to the nearest pixel.
inline int scaled(int value, int dpi) { return MulDiv(value, dpi, kBaseDpi); }

// A rectangle at 96 DPI, at dpi. Its edges are scaled, not its size, so that
// controls that touch at 100 % still touch at every scale.
inline RECT scaledRect(int x, int y, int width, int height, int dpi) {
    return RECT{scaled(x, dpi), scaled(y, dpi), scaled(x + width, dpi), scaled(y + height, dpi)};
}

// The DPI of the screen as the system reports it to this process (its
// LogPixels), 96 where nothing is known.
int systemDpi();

// The DPI window is shown at: its monitor's under per-monitor awareness
// (Windows 10 1607 and newer), the system's otherwise; systemDpi() for null.
int windowDpi(HWND window);

// AdjustWindowRectEx at dpi: the frame's metrics at that scale where the
// system can tell them (Windows 10 1607 and newer), at the system's otherwise.
void adjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi);

// The program's text font, 宋体 of 12 pixels at 100 %, at dpi: the one made at
// the start (AppState::uiFont) where it has that size, else one made once per
// DPI and kept for the process's life (controls hold it).
HFONT programFont(int dpi);

// The height in pixels of a 12-pixel font at 100 %: what programFont gives.
inline constexpr int kProgramFontHeight = 12;
