#include "app/WindowHook.h"

WindowHook::~WindowHook() {
    if (window_) unhook();
}

LONG_PTR WindowHook::hook(HWND target, WNDPROC procedure) {
    if (window_) unhook();
    window_ = target;
    previousProcedure_ = SetWindowLongPtrA(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    return previousProcedure_;
}

LRESULT WindowHook::callPrevious(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(reinterpret_cast<WNDPROC>(previousProcedure_), target, message, wParam, lParam);
}

void WindowHook::unhook() {
    SetWindowLongPtrA(window_, GWLP_WNDPROC, previousProcedure_);
    window_ = nullptr;
}
