#include "ui/ModalLoop.h"

void registerDialogClass(const char* name, WNDPROC procedure) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = name;
    RegisterClassExA(&windowClass);
}

void runModalLoop(HWND window) {
    MSG message;
    while (IsWindow(window)) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(int(message.wParam));
            return;
        }
        if (IsDialogMessageA(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool disableOwner(HWND owner) { return owner && !EnableWindow(owner, FALSE); }

void releaseOwner(HWND owner, bool& reenable) {
    if (!reenable) return;
    reenable = false;
    EnableWindow(owner, TRUE);
}

void showModal(HWND window, HWND focus) {
    ShowWindow(window, SW_SHOW);
    SetFocus(focus);
    runModalLoop(window);
    if (IsWindow(window)) DestroyWindow(window);
}
