#include "ui/PictureControls.h"

#include "app/WorkerGuard.h"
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
    ButtonPictures pictures;
    SIZE size{};  // the pictures' size at 96 DPI
    int dpi = kBaseDpi;
    std::unique_ptr<Gdiplus::Image> normal, hot, disabled;
    bool hotLoaded = false;  // decoded when first needed: most buttons are never pointed at early
    bool hotNow = false;
    bool pressed = false;
};

struct LabelData {
    COLORREF color;
    bool notify;
    HFONT font = nullptr;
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

Gdiplus::Image* pictureOf(const ButtonData& data, int id) {
    return id ? loadPictureAt(id, int(data.size.cx), int(data.size.cy), data.dpi) : nullptr;
}

void loadPictures(ButtonData& data) {
    data.normal.reset(pictureOf(data, data.pictures.normal));
    data.disabled.reset(pictureOf(data, data.pictures.disabled));
    data.hot.reset();
    data.hotLoaded = false;
}

void loadHotPicture(ButtonData& data) {
    if (data.hotLoaded) return;
    data.hot.reset(pictureOf(data, data.pictures.hot));
    data.hotLoaded = true;
}

// The picture the button shows in its present state.
Gdiplus::Image* shownPicture(HWND button, const ButtonData& data) {
    if (!IsWindowEnabled(button)) return data.disabled ? data.disabled.get() : data.normal.get();
    return data.hotNow && data.hot ? data.hot.get() : data.normal.get();
}

LRESULT buttonProcedureUnguarded(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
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
        paintBuffered(button, [&](HDC dc, const RECT&) {
            Gdiplus::Image* image = data ? shownPicture(button, *data) : nullptr;
            if (!image) return;
            // At its own size: each picture is made for the DPI it is shown at.
            Gdiplus::Graphics g(dc);
            int shift = data->pressed && data->hotNow ? scaled(1, data->dpi) : 0;
            g.DrawImage(image, shift, shift, int(image->GetWidth()), int(image->GetHeight()));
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

LRESULT CALLBACK buttonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("buttonProcedure", button, message, wParam, lParam,
                             [&] { return buttonProcedureUnguarded(button, message, wParam, lParam); });
}

LRESULT labelProcedureUnguarded(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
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
            HGDIOBJ font = data && data->font ? data->font : appState().uiFont;
            HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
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
    case WM_SETFONT:
        if (data) data->font = HFONT(wParam);
        if (LOWORD(lParam)) InvalidateRect(label, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return LRESULT(data ? data->font : nullptr);
    case WM_LBUTTONDOWN:
        if (data && data->notify) notifyParent(label, STN_CLICKED);
        return 0;
    }
    return DefWindowProcA(label, message, wParam, lParam);
}

LRESULT CALLBACK labelProcedure(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("labelProcedure", label, message, wParam, lParam,
                             [&] { return labelProcedureUnguarded(label, message, wParam, lParam); });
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

int pictureScaleFor(int dpi) {
    // Halfway between two drawn scales (125 %, 175 %) the larger one is taken.
    if (dpi * 4 < kBaseDpi * 5) return 100;
    if (dpi * 4 < kBaseDpi * 7) return 150;
    return 200;
}

int pictureIdAt(int id, int dpi) {
    switch (pictureScaleFor(dpi)) {
    case 150: return id + 1000;
    case 200: return id + 2000;
    }
    return id;
}

Gdiplus::Image* loadPictureAt(int id, int width, int height, int dpi) {
    std::unique_ptr<Gdiplus::Image> picture(loadResourceImage(pictureIdAt(id, dpi)));
    if (!picture && pictureIdAt(id, dpi) != id) picture.reset(loadResourceImage(id));
    if (!picture) return nullptr;
    int wanted = scaled(width, dpi), wantedHeight = scaled(height, dpi);
    if (int(picture->GetWidth()) == wanted && int(picture->GetHeight()) == wantedHeight) return picture.release();
    return resizedPicture(*picture, wanted, wantedHeight);
}

Gdiplus::Bitmap* resizedPicture(Gdiplus::Image& picture, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto result = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
    if (result->GetLastStatus() != Gdiplus::Ok) return nullptr;
    Gdiplus::Graphics g(result.get());
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
    // Mirrored beyond the edges: an edge pixel is not blended with nothing.
    Gdiplus::ImageAttributes edges;
    edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    Gdiplus::Status drawn = g.DrawImage(&picture, Gdiplus::Rect(0, 0, width, height), 0, 0, INT(picture.GetWidth()),
                                        INT(picture.GetHeight()), Gdiplus::UnitPixel, &edges);
    return drawn == Gdiplus::Ok ? result.release() : nullptr;
}

namespace {

// Every picture decoded from a file is a GDI+ bitmap, whose wrapper adds no state of its own.
Gdiplus::Bitmap* asBitmap(Gdiplus::Image& picture) {
    return picture.GetType() == Gdiplus::ImageTypeBitmap ? static_cast<Gdiplus::Bitmap*>(&picture) : nullptr;
}

// Runs f(pixel) over every pixel of bitmap as 32-bit ARGB, in place.
template <class F>
bool forEachPixel(Gdiplus::Bitmap& bitmap, F f) {
    Gdiplus::Rect all(0, 0, INT(bitmap.GetWidth()), INT(bitmap.GetHeight()));
    Gdiplus::BitmapData data;
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) !=
        Gdiplus::Ok)
        return false;
    for (UINT y = 0; y < data.Height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(data.Scan0) + INT_PTR(y) * data.Stride);
        for (UINT x = 0; x < data.Width; ++x) row[x] = f(row[x]);
    }
    return bitmap.UnlockBits(&data) == Gdiplus::Ok;
}

}  // namespace

Gdiplus::Bitmap* resizedKeyedPicture(Gdiplus::Image& picture, int width, int height, COLORREF key) {
    const std::uint32_t keyRgb = std::uint32_t(GetRValue(key)) << 16 | std::uint32_t(GetGValue(key)) << 8 | GetBValue(key);
    // The key becomes transparent black first, which weighs nothing when resampled.
    Gdiplus::Bitmap* source = asBitmap(picture);
    std::unique_ptr<Gdiplus::Bitmap> shape(
        source ? source->Clone(0, 0, INT(source->GetWidth()), INT(source->GetHeight()), PixelFormat32bppARGB) : nullptr);
    if (!shape || !forEachPixel(*shape, [&](std::uint32_t p) { return (p & 0xFFFFFF) == keyRgb ? 0u : p | 0xFF000000u; }))
        return nullptr;
    std::unique_ptr<Gdiplus::Bitmap> result(resizedPicture(*shape, width, height));
    // Half covered or more is inside and opaque; the rest is the key again. An
    // inside pixel that came out as the key exactly is moved off it by a step.
    if (!result || !forEachPixel(*result, [&](std::uint32_t p) {
            if (p >> 24 < 128) return 0xFF000000u | keyRgb;
            return (p & 0xFFFFFF) == keyRgb ? (p ^ 1u) | 0xFF000000u : p | 0xFF000000u;
        }))
        return nullptr;
    return result.release();
}

HBITMAP bitmapOfPicture(Gdiplus::Image& picture) {
    Gdiplus::Bitmap* source = asBitmap(picture);
    HBITMAP bitmap = nullptr;
    if (!source || source->GetHBITMAP(Gdiplus::Color(0, 0, 0), &bitmap) != Gdiplus::Ok) return nullptr;
    return bitmap;
}

HBITMAP loadShapedPictureAt(int id, int width, int height, int dpi, COLORREF key) {
    const int wanted = scaled(width, dpi), wantedHeight = scaled(height, dpi);
    std::unique_ptr<Gdiplus::Image> picture;
    if (pictureScaleFor(dpi) != 100) picture.reset(loadResourceImage(pictureIdAt(id, dpi)));
    if (!picture) {
        GdiOwner<HBITMAP> bitmap(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)));
        if (!bitmap || (width == wanted && height == wantedHeight)) return bitmap.release();
        picture.reset(Gdiplus::Bitmap::FromHBITMAP(bitmap.get(), nullptr));  // a copy of its pixels
        if (!picture || picture->GetLastStatus() != Gdiplus::Ok) return nullptr;
    }
    if (int(picture->GetWidth()) == wanted && int(picture->GetHeight()) == wantedHeight)
        return bitmapOfPicture(*picture);
    std::unique_ptr<Gdiplus::Bitmap> resized(resizedKeyedPicture(*picture, wanted, wantedHeight, key));
    return resized ? bitmapOfPicture(*resized) : nullptr;
}

HWND createPictureButton(HWND parent, int id, int x, int y, int width, int height, ButtonPictures pictures,
                         int dpi) {
    auto* data = new ButtonData;
    data->pictures = pictures;
    data->size = {width, height};
    data->dpi = dpi;
    loadPictures(*data);
    RECT place = scaledRect(x, y, width, height, dpi);
    HWND button = CreateWindowExA(0, kButtonClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, place.left, place.top,
                                  place.right - place.left, place.bottom - place.top, parent, HMENU(INT_PTR(id)),
                                  GetModuleHandleA(nullptr), data);
    if (!button) delete data;
    return button;
}

namespace {

ButtonData* buttonData(HWND button) {
    char name[sizeof kButtonClass + 1] = {};
    if (!GetClassNameA(button, name, sizeof name) || std::strcmp(name, kButtonClass) != 0) return nullptr;
    return reinterpret_cast<ButtonData*>(GetWindowLongPtrA(button, GWLP_USERDATA));
}

}  // namespace

void setPictureButtonDpi(HWND button, int dpi) {
    ButtonData* data = buttonData(button);
    if (!data || data->dpi == dpi) return;
    data->dpi = dpi;
    loadPictures(*data);
    InvalidateRect(button, nullptr, FALSE);
}

SIZE pictureButtonPictureSize(HWND button) {
    ButtonData* data = buttonData(button);
    Gdiplus::Image* image = data ? shownPicture(button, *data) : nullptr;
    return image ? SIZE{LONG(image->GetWidth()), LONG(image->GetHeight())} : SIZE{};
}

void setButtonPictures(HWND button, ButtonPictures pictures) {
    ButtonData* data = buttonData(button);
    if (!data) return;
    data->pictures = pictures;
    loadPictures(*data);
    InvalidateRect(button, nullptr, FALSE);
}

void swapButtonPictures(HWND button) {
    ButtonData* data = buttonData(button);
    if (!data) return;
    loadHotPicture(*data);
    std::swap(data->normal, data->hot);
    std::swap(data->pictures.normal, data->pictures.hot);
    InvalidateRect(button, nullptr, FALSE);
}

HWND createSkinLabel(HWND parent, int id, int x, int y, int width, int height, const std::string& text,
                     COLORREF color, bool notify) {
    auto* data = new LabelData{color, notify, nullptr};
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
