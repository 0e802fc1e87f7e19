#include "ui/PictureControls.h"

#include "app/AppState.h"
#include "common/Handles.h"
#include "common/Text.h"
#include "ui/PngControl.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr char kButtonClass[] = "VandraPictureButton";
constexpr char kLabelClass[] = "VandraSkinLabel";
constexpr char kBackground[] = "Vandra_Background";

struct ButtonData {
    std::unique_ptr<Gdiplus::Image> normal, hot, disabled;
    int hotPicture = 0;  // decoded when first needed: most buttons are never pointed at early
    bool hotNow = false;
    bool pressed = false;
};

struct LabelData {
    COLORREF color;
    bool notify;
};

// Copies the parent's background behind the control into dc.
void paintBackground(HWND control, HDC dc) {
    HWND parent = GetParent(control);
    RECT r;
    GetClientRect(control, &r);
    POINT at{0, 0};
    MapWindowPoints(control, parent, &at, 1);
    if (auto source = static_cast<HDC>(GetPropA(parent, kBackground)))
        BitBlt(dc, 0, 0, r.right, r.bottom, source, at.x, at.y, SRCCOPY);
    else
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
}

// Double-buffered painting of a control: background first, then draw(dc).
template <class Draw>
void paintBuffered(HWND control, Draw draw) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(control, &ps);
    RECT r;
    GetClientRect(control, &r);
    {
        MemoryDc memory(CreateCompatibleDC(dc));
        GdiOwner<HBITMAP> bitmap(CreateCompatibleBitmap(dc, std::max(1L, r.right), std::max(1L, r.bottom)));
        Selection selected(memory.get(), bitmap.get());
        paintBackground(control, memory.get());
        draw(memory.get(), r);
        BitBlt(dc, 0, 0, r.right, r.bottom, memory.get(), 0, 0, SRCCOPY);
    }
    EndPaint(control, &ps);
}

void notifyParent(HWND control, WORD code) {
    SendMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), LPARAM(control));
}

Gdiplus::Image* decodeResourceImage(int id);

void loadHotPicture(ButtonData& data) {
    if (!data.hotPicture) return;
    data.hot.reset(decodeResourceImage(data.hotPicture));
    data.hotPicture = 0;
}

LRESULT CALLBACK buttonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* data = reinterpret_cast<ButtonData*>(GetWindowLongPtrA(button, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrA(button, GWLP_USERDATA,
                          LONG_PTR(static_cast<CREATESTRUCTA*>(reinterpret_cast<void*>(lParam))->lpCreateParams));
        break;
    case WM_NCDESTROY:
        delete data;
        SetWindowLongPtrA(button, GWLP_USERDATA, 0);
        break;
    case WM_PAINT:
        paintBuffered(button, [&](HDC dc, const RECT& r) {
            if (!data) return;
            Gdiplus::Image* image = data->normal.get();
            if (!IsWindowEnabled(button)) {
                if (data->disabled) image = data->disabled.get();
            } else if (data->hotNow && data->hot) {
                image = data->hot.get();
            }
            if (!image) return;
            Gdiplus::Graphics g(dc);
            int shift = data->pressed && data->hotNow ? 1 : 0;
            g.DrawImage(image, shift, shift, int(r.right), int(r.bottom));
        });
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        if (data && !data->hotNow) {
            loadHotPicture(*data);
            data->hotNow = true;
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
            TrackMouseEvent(&track);
            InvalidateRect(button, nullptr, FALSE);
        }
        return 0;
    case WM_MOUSELEAVE:
        if (data) data->hotNow = data->pressed = false;
        InvalidateRect(button, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        if (data) data->pressed = true;
        SetCapture(button);
        InvalidateRect(button, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        bool wasPressed = data && data->pressed;
        if (data) data->pressed = false;
        ReleaseCapture();
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        RECT r;
        GetClientRect(button, &r);
        InvalidateRect(button, nullptr, FALSE);
        if (wasPressed && PtInRect(&r, p)) notifyParent(button, BN_CLICKED);
        return 0;
    }
    case BM_CLICK:
        if (IsWindowEnabled(button)) notifyParent(button, BN_CLICKED);
        return 0;
    case WM_ENABLE:
        InvalidateRect(button, nullptr, FALSE);
        return 0;
    case WM_SETCURSOR:
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    return DefWindowProcA(button, message, wParam, lParam);
}

LRESULT CALLBACK labelProcedure(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* data = reinterpret_cast<LabelData*>(GetWindowLongPtrA(label, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrA(label, GWLP_USERDATA,
                          LONG_PTR(static_cast<CREATESTRUCTA*>(reinterpret_cast<void*>(lParam))->lpCreateParams));
        break;
    case WM_NCDESTROY:
        delete data;
        SetWindowLongPtrA(label, GWLP_USERDATA, 0);
        break;
    case WM_NCHITTEST:
        if (data && !data->notify) return HTTRANSPARENT;
        break;
    case WM_PAINT:
        paintBuffered(label, [&](HDC dc, const RECT& r) {
            std::string text = windowText(label);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, data ? data->color : RGB(0, 0, 0));
            HGDIOBJ old = SelectObject(dc, appState().uiFont ? appState().uiFont : GetStockObject(DEFAULT_GUI_FONT));
            RECT box = r;
            DrawTextA(dc, text.c_str(), int(text.size()), &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            SelectObject(dc, old);
        });
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTEXT: {
        LRESULT result = DefWindowProcA(label, message, wParam, lParam);
        InvalidateRect(label, nullptr, FALSE);
        return result;
    }
    case WM_LBUTTONDOWN:
        if (data && data->notify) notifyParent(label, STN_CLICKED);
        return 0;
    }
    return DefWindowProcA(label, message, wParam, lParam);
}

}  // namespace

void registerPictureControls(HINSTANCE instance) {
    WNDCLASSA button{};
    button.lpfnWndProc = buttonProcedure;
    button.hInstance = instance;
    button.hCursor = LoadCursor(nullptr, IDC_HAND);
    button.lpszClassName = kButtonClass;
    RegisterClassA(&button);
    WNDCLASSA label{};
    label.lpfnWndProc = labelProcedure;
    label.hInstance = instance;
    label.hCursor = LoadCursor(nullptr, IDC_ARROW);
    label.lpszClassName = kLabelClass;
    RegisterClassA(&label);
}

namespace {

Gdiplus::Image* decodeResourceImage(int id) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!found) return nullptr;
    auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    return data ? loadImage(Bytes(data, data + SizeofResource(module, found))) : nullptr;
}

// Pictures decoded ahead by preloadResourceImages. The thread fills `images`
// alone; the window thread reads them only after the thread has ended.
struct Preload {
    std::vector<int> ids;
    std::map<int, std::unique_ptr<Gdiplus::Image>> images;
    KernelHandle thread;
    bool finished = false;
};
Preload* preload = nullptr;

DWORD WINAPI preloadThread(void* parameter) {
    auto* work = static_cast<Preload*>(parameter);
    for (int id : work->ids)
        if (Gdiplus::Image* image = decodeResourceImage(id)) work->images[id].reset(image);
    return 0;
}

}  // namespace

void preloadResourceImages(std::vector<int> ids) {
    if (preload) return;
    preload = new Preload;  // lives as long as the process: images not asked for are never in use
    preload->ids = std::move(ids);
    preload->thread.reset(CreateThread(nullptr, 0, preloadThread, preload, 0, nullptr));
    if (!preload->thread) preload->finished = true;  // nothing decoded ahead: each is decoded when asked for
}

Gdiplus::Image* loadResourceImage(int id) {
    if (preload) {
        if (!preload->finished) {
            WaitForSingleObject(preload->thread.get(), INFINITE);
            preload->finished = true;
        }
        if (auto found = preload->images.find(id); found != preload->images.end()) {
            Gdiplus::Image* image = found->second.release();
            preload->images.erase(found);
            return image;
        }
    }
    return decodeResourceImage(id);
}

HWND createPictureButton(HWND parent, int id, int x, int y, int width, int height, ButtonPictures pictures) {
    auto* data = new ButtonData;
    data->normal.reset(pictures.normal ? loadResourceImage(pictures.normal) : nullptr);
    data->hotPicture = pictures.hot;
    data->disabled.reset(pictures.disabled ? loadResourceImage(pictures.disabled) : nullptr);
    HWND button = CreateWindowExA(0, kButtonClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width, height, parent,
                                  HMENU(INT_PTR(id)), GetModuleHandleA(nullptr), data);
    if (!button) delete data;
    return button;
}

void swapButtonPictures(HWND button) {
    auto* data = reinterpret_cast<ButtonData*>(GetWindowLongPtrA(button, GWLP_USERDATA));
    if (!data) return;
    loadHotPicture(*data);
    std::swap(data->normal, data->hot);
    InvalidateRect(button, nullptr, FALSE);
}

HWND createSkinLabel(HWND parent, int id, int x, int y, int width, int height, const std::string& text,
                     COLORREF color, bool notify) {
    auto* data = new LabelData{color, notify};
    HWND label = CreateWindowExA(0, kLabelClass, text.c_str(), WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                                 HMENU(INT_PTR(id)), GetModuleHandleA(nullptr), data);
    if (!label) delete data;
    return label;
}

void setSkinLabelText(HWND label, const std::string& text) { SetWindowTextA(label, text.c_str()); }

HRGN regionWithoutColor(HDC dc, int width, int height, COLORREF cut) {
    if (width <= 0 || height <= 0) return nullptr;
    // The picture copied into 32-bit pixels of our own, read in place.
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    GdiOwner<HBITMAP> pixels(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!pixels || !bits) return nullptr;
    {
        MemoryDc copy(CreateCompatibleDC(dc));
        Selection selected(copy.get(), pixels.get());
        if (!BitBlt(copy.get(), 0, 0, width, height, dc, 0, 0, SRCCOPY)) return nullptr;
    }
    GdiFlush();
    const auto* row = static_cast<const std::uint32_t*>(bits);
    const std::uint32_t key = std::uint32_t(GetRValue(cut)) << 16 | std::uint32_t(GetGValue(cut)) << 8 | GetBValue(cut);
    std::vector<RECT> runs;
    for (int y = 0; y < height; ++y, row += width) {
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] & 0xFFFFFF) == key) ++x;
            int start = x;
            while (x < width && (row[x] & 0xFFFFFF) != key) ++x;
            if (x > start) runs.push_back({start, y, x, y + 1});
        }
    }
    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(runs.size()), DWORD(runs.size() * sizeof(RECT)),
                         {0, 0, width, height}};
    std::memcpy(data.data(), &header, sizeof header);
    if (!runs.empty()) std::memcpy(data.data() + sizeof header, runs.data(), runs.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, DWORD(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

std::string windowText(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(size_t(length) + 1, '\0');
    GetWindowTextA(window, text.data(), length + 1);
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}
