#pragma once
// Replaces a window's procedure so that a window can receive its registered
// messages in its own procedure; every other message goes to the one it replaced.
#include <windows.h>

class WindowHook {
public:
    WindowHook() = default;
    // Two owners of one hook would both restore the procedure: not copyable.
    WindowHook(const WindowHook&) = delete;
    WindowHook& operator=(const WindowHook&) = delete;
    virtual ~WindowHook();

    // Hooking again first gives the earlier window its procedure back.
    virtual LONG_PTR hook(HWND target, WNDPROC procedure);
    virtual LRESULT callPrevious(HWND target, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void unhook();

    HWND window() const { return window_; }

private:
    LONG_PTR previousProcedure_ = 0;
    HWND window_ = nullptr;
};
