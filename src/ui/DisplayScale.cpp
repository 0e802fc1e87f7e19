#include "ui/DisplayScale.h"

#include "app/AppState.h"

#include <map>
#include <mutex>

namespace {

// Looked up rather than linked: Windows 7 has neither function.
template <class Function>
Function user32Function(const char* name) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

}  // namespace

int systemDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kBaseDpi;
}

int windowDpi(HWND window) {
    static const auto forWindow = user32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (window && forWindow) {
        UINT dpi = forWindow(window);
        if (dpi > 0) return int(dpi);
    }
    return systemDpi();
}

void adjustWindowRectForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
    static const auto forDpi = user32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    if (forDpi && forDpi(&rect, style, FALSE, exStyle, UINT(dpi))) return;
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

HFONT programFont(int dpi) {
    // The font the process made at its start, where it has this scale's size.
    if (HFONT made = appState().uiFont) {
        LOGFONTA face{};
        if (GetObjectA(made, sizeof face, &face) == sizeof face && face.lfHeight == scaled(kProgramFontHeight, dpi))
            return made;
    }
    static std::mutex mutex;
    static std::map<int, HFONT> fonts;
    std::lock_guard lock(mutex);
    HFONT& font = fonts[dpi];
    if (!font)
        font = CreateFontA(scaled(kProgramFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "宋体");
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}
