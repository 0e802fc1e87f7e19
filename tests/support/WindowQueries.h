#pragma once
// Finding and reading windows in tests, the way a user finds controls: by
// class, place and text. Enumeration goes through stdcall callbacks, so these
// build for 32-bit Windows too.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

std::string windowTextOf(HWND window);
std::string classOf(HWND window);
// A child's rectangle in its parent's client coordinates.
RECT placeOf(HWND child);
// The top-level windows of the calling thread.
std::vector<HWND> threadWindows();
// Every descendant window, in the platform's order.
std::vector<HWND> childWindows(HWND window);
// The child whose top-left corner is at x,y of the window's client area.
HWND controlAt(HWND window, int x, int y);
// The first window of the calling thread with that class (and visible, when asked).
HWND threadWindowOfClass(const std::string& windowClass, bool visibleOnly = false);
// Runs the calling thread's messages until done() holds or limitMs have
// passed; a WM_QUIT met meanwhile is dropped. False when the time ran out.
bool pumpUntil(const std::function<bool()>& done, DWORD limitMs = 20000);
// Destroys the window when it is still there and drops the messages left for the thread.
void destroyAndDrain(HWND window);
