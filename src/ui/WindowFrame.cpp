#include "ui/WindowFrame.h"

#include "app/Log.h"
#include "app/WorkerGuard.h"
#include "ui/CommonControls.h"
#include "ui/ModalLoop.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

// The data of the window being created on this thread, until its WM_NCCREATE
// takes it: when creation fails before that, the creator still frees it.
thread_local FrameWindow* unclaimed = nullptr;

bool hasSunkenEdge(const char* className) {
    return std::strcmp(className, "EDIT") == 0 || std::strcmp(className, WC_LISTVIEWA) == 0;
}

bool isIcon(const ControlLayout& c) { return std::strcmp(c.className, "STATIC") == 0 && (c.style & SS_TYPEMASK) == SS_ICON; }

// The system's information icon at the table's size for the scale: an
// SS_ICON control takes the size of its icon. A shared icon has one size
// whatever is asked, so each size is loaded once and kept.
HICON informationIcon(int size) {
    static std::map<int, HICON> icons;
    HICON& icon = icons[size];
    if (!icon) icon = static_cast<HICON>(LoadImageA(nullptr, MAKEINTRESOURCEA(32516), IMAGE_ICON, size, size, 0));
    return icon;
}

// The width of a label's text in a font; lines break only where the text does.
int textWidth(const char* text, HFONT font, DWORD style) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT room{};
    DrawTextA(dc, text, -1, &room, DT_CALCRECT | DT_NOCLIP | (style & SS_NOPREFIX ? DT_NOPREFIX : 0));
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return room.right;
}

// Glyph widths do not scale exactly (a glyph 10 pixels wide at 12 may be 13 at
// 15), so a label whose text fits its width at 100 % is widened at another
// scale to keep its text on its lines.
RECT placeAt(const ControlLayout& c, int dpi) {
    RECT r = scaledRect(c.x, c.y, c.width, c.height, dpi);
    if (dpi == kBaseDpi || std::strcmp(c.className, "STATIC") != 0 || (c.style & SS_TYPEMASK) != SS_LEFT || !*c.text)
        return r;
    if (textWidth(c.text, programFont(kBaseDpi), c.style) > c.width) return r;
    r.right = std::max<LONG>(r.right, r.left + textWidth(c.text, programFont(dpi), c.style));
    return r;
}

void makeControls(HWND window, const FrameWindow& data) {
    HFONT font = programFont(data.dpi);
    for (const ControlLayout& c : data.layout->controls) {
        RECT r = placeAt(c, data.dpi);
        HWND control = CreateWindowExA(hasSunkenEdge(c.className) ? WS_EX_CLIENTEDGE : 0, c.className, c.text,
                                       WS_CHILD | WS_VISIBLE | c.style, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                                       GetModuleHandleA(nullptr), nullptr);
        SendMessageA(control, WM_SETFONT, WPARAM(font), FALSE);
        if (isIcon(c)) SendMessageA(control, STM_SETICON, WPARAM(informationIcon(r.right - r.left)), 0);
    }
}

// After a change of scale: the table's controls to their places at the new
// scale, and every child (those made outside the table too) to the new font.
// Controls without an identifier are found in creation order, the table's order.
void relayOut(HWND window, FrameWindow& data, int oldDpi) {
    HFONT font = programFont(data.dpi);
    HWND next = GetWindow(window, GW_CHILD);
    for (const ControlLayout& c : data.layout->controls) {
        HWND control = c.id ? GetDlgItem(window, c.id) : next;
        if (!control) continue;
        next = GetWindow(control, GW_HWNDNEXT);
        RECT r = placeAt(c, data.dpi);
        SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (isIcon(c)) SendMessageA(control, STM_SETICON, WPARAM(informationIcon(r.right - r.left)), 0);
    }
    char className[32];
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageA(child, WM_SETFONT, WPARAM(font), TRUE);
        if (!GetClassNameA(child, className, sizeof className) || std::strcmp(className, WC_LISTVIEWA) != 0) continue;
        HWND header = HWND(SendMessageA(child, LVM_GETHEADER, 0, 0));
        int columns = header ? int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        auto known = data.columnWidths.find(child);
        std::vector<int>* made = known == data.columnWidths.end() ? nullptr : &known->second;
        for (int i = 0; i < columns; ++i) {
            int width = int(SendMessageA(child, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
            int* base = made && size_t(i) < made->size() ? &(*made)[size_t(i)] : nullptr;
            // A column as it was made starts again from its width at 96 DPI;
            // one the user resized keeps its share, its new width as its base.
            int wanted = MulDiv(width, data.dpi, oldDpi);
            if (base && width == scaled(*base, oldDpi)) wanted = scaled(*base, data.dpi);
            else if (base) *base = MulDiv(wanted, kBaseDpi, data.dpi);
            SendMessageA(child, LVM_SETCOLUMNWIDTH, WPARAM(i), wanted);
        }
    }
}

// The client area (or the window) exactly the layout's size at the window's
// scale, whatever the frame's metrics really are.
void fitClientArea(HWND window, const FrameWindow& data) {
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const WindowLayout& layout = *data.layout;
    int frameWidth = layout.outerWidth ? 0 : outer.right - outer.left - client.right;
    int frameHeight = layout.outerHeight ? 0 : outer.bottom - outer.top - client.bottom;
    SetWindowPos(window, nullptr, 0, 0, frameWidth + scaled(layout.clientWidth, data.dpi),
                 frameHeight + scaled(data.height, data.dpi), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT frameProcedureUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FrameWindow* data = frameOf(window);
    if (message == WM_NCCREATE) {
        data = static_cast<FrameWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (data == unclaimed) unclaimed = nullptr;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    }
    if (!data) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        data->dpi = windowDpi(window);
        makeControls(window, *data);
        break;
    case WM_DPICHANGED: {
        int oldDpi = data->dpi;
        data->dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        fitClientArea(window, *data);
        relayOut(window, *data, oldDpi);
        break;
    }
    }
    std::optional<LRESULT> own = data->layout->procedure(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        // Destroyed some other way (with its owner, say): the owner is enabled all the same.
        releaseFrameOwner(window);
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        delete data;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (own) return *own;
    switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // Labels, check boxes and group boxes on the window's face colour
        // (some platforms hand them a black brush by default).
        SetBkColor(HDC(wParam), GetSysColor(COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DPICHANGED: return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("frameProcedure", window, message, wParam, lParam,
                             [&] { return frameProcedureUnguarded(window, message, wParam, lParam); });
}

}  // namespace

FrameWindow* frameOf(HWND window) {
    return window ? reinterpret_cast<FrameWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

HWND createFrameWindow(const WindowLayout& layout, HWND owner, std::unique_ptr<FrameWindow> data) {
    registerDialogClass(layout.className, frameProcedure);
    data->owner = owner;
    data->layout = &layout;
    data->height = layout.clientHeight;
    // The size is guessed at the owner's scale (the screen's without one);
    // the window fits its client area at its own scale once it exists.
    int dpi = owner ? windowDpi(owner) : systemDpi();
    RECT frame{0, 0, scaled(layout.clientWidth, dpi), scaled(layout.clientHeight, dpi)};
    adjustWindowRectForDpi(frame, kStyle | layout.extraStyle, kExStyle, dpi);
    int width = layout.outerWidth ? scaled(layout.clientWidth, dpi) : frame.right - frame.left;
    int height = layout.outerHeight ? scaled(layout.clientHeight, dpi) : frame.bottom - frame.top;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &area);
    int x = area.left + (area.right - area.left - width) / 2, y = area.top + (area.bottom - area.top - height) / 2;
    // From WM_NCCREATE on the window owns the data, and frees it however it ends.
    FrameWindow* shared = unclaimed = data.release();
    HWND window = CreateWindowExA(kExStyle, layout.className, layout.title, kStyle | layout.extraStyle, x, y, width,
                                  height, owner, nullptr, GetModuleHandleA(nullptr), shared);
    if (unclaimed == shared) {
        unclaimed = nullptr;
        delete shared;
    }
    if (!window) return nullptr;
    fitClientArea(window, *shared);
    return window;
}

void runFrameModal(HWND window, HWND focus) {
    if (FrameWindow* data = frameOf(window)) data->reenableOwner = disableOwner(data->owner);
    showModal(window, focus);
}

HWND createDialogWindow(const WindowLayout& layout, HWND owner, std::unique_ptr<FrameWindow> data,
                        DWORD commonControls, const char* failureLog) {
    if (commonControls) {
        INITCOMMONCONTROLSEX controls{sizeof controls, commonControls};
        startCommonControls(controls);
    }
    HWND window = createFrameWindow(layout, owner, std::move(data));
    if (!window && failureLog) logLine(failureLog);
    return window;
}

void runDialogWindow(HWND window, int focusId) {
    if (window) runFrameModal(window, focusId ? GetDlgItem(window, focusId) : window);
}

void releaseFrameOwner(HWND window) {
    if (FrameWindow* data = frameOf(window)) releaseOwner(data->owner, data->reenableOwner);
}

int frameDpi(HWND window) {
    FrameWindow* data = frameOf(window);
    return data ? data->dpi : windowDpi(window);
}

int frameScaled(HWND window, int value) { return scaled(value, frameDpi(window)); }

void placeControl(HWND window, int id, int x, int y, int width, int height) {
    RECT r = scaledRect(x, y, width, height, frameDpi(window));
    SetWindowPos(GetDlgItem(window, id), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void setFrameHeight(HWND window, int height) {
    FrameWindow* data = frameOf(window);
    if (!data) return;
    data->height = height;
    fitClientArea(window, *data);
}

void addFrameColumn(HWND window, HWND list, int index, const char* title, int width, int format) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = format;
    column.pszText = const_cast<char*>(title);
    column.cx = frameScaled(window, width);
    int at = int(SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(index), LPARAM(&column)));
    FrameWindow* data = frameOf(window);
    if (!data || at < 0) return;
    std::vector<int>& widths = data->columnWidths[list];
    widths.insert(widths.begin() + std::min<ptrdiff_t>(at, ptrdiff_t(widths.size())), width);
}
