#include "ui/CommonControls.h"

bool startCommonControls(const INITCOMMONCONTROLSEX& controls) {
    using Start = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // Loaded once and kept: the controls' classes live in it.
    static HMODULE library = LoadLibraryA("comctl32.dll");
    static auto start =
        library ? reinterpret_cast<Start>(reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")))
                : nullptr;
    return start && start(&controls);
}

int textWidthIn(HWND control, std::string_view text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text.data(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}
