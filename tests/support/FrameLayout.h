#pragma once
// Checks of a window made by the window frame against its own table at a
// display scale.
#include <windows.h>

#include <functional>

// Every control of the window's table at its place x the scale (within a
// pixel; a label may be as much wider as its glyphs round up to), in the
// program's font at that scale, its fixed text not clipped; the window's size
// x the scale.
void expectLaidOutAt(HWND window, int dpi);

// The window told of a move to monitors of 144, 192, 120 and 168 DPI and back:
// it takes the suggested place and is laid out again at each scale, its list
// columns too. alsoAt, when given, checks more of the window at each scale.
void expectFollowsChangesOfScale(HWND window, const std::function<void(int dpi)>& alsoAt = nullptr);
