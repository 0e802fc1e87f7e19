#include "ui/CrystalProgressBar.h"

#include "app/WorkerGuard.h"
#include "common/Handles.h"
#include "ui/CommonControls.h"
#include "ui/DisplayScale.h"

#include "app/AppState.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

constexpr char kClassName[] = "msctls_progress32";
constexpr char kTitle[] = "水晶进度条";

constexpr char kColorStyle[] = "Didod_PBM_ColorStyle";
constexpr const char* kColorNames[8] = {"Didod_PBM_Color1", "Didod_PBM_Color2", "Didod_PBM_Color3",
                                        "Didod_PBM_Color4", "Didod_PBM_Color5", "Didod_PBM_Color6",
                                        "Didod_PBM_Color7", "Didod_PBM_Color8"};
constexpr char kTextColor[] = "Didod_PBM_TxtColor";
constexpr char kBorderColor[] = "Didod_PBM_OrderColor";
constexpr char kStroke[] = "Didod_PBM_Stroke";
constexpr char kStrokeColor[] = "Didod_PBM_StrokeColor";
constexpr char kTextStyle[] = "Didod_PBM_TxtStyle";
constexpr char kTextContent[] = "Didod_PBM_TxtContent";
constexpr char kCornerColor[] = "Didod_BTNFACE";
constexpr char kPreviousProc[] = "Didod_PrevProc";
constexpr char kDpi[] = "Didod_PBM_Dpi";

// One fixed scheme: track colours 1-4, fill colours 5-8, text, border.
struct Scheme {
    COLORREF colors[8];
    COLORREF text;
    COLORREF border;
};

constexpr Scheme kSchemes[7] = {
    {{0xfffafb, 0xfff8ea, 0xede4c9, 0xfff2e4, 0xfaf2d4, 0xfcd652, 0xed6d3c, 0xf3bf3d}, 0x660000, 0xd68a1a},
    {{0xefeff7, 0xd6d6eb, 0xb6b6e2, 0xcacaea, 0xcdcdf9, 0x8e8ef0, 0x3939cb, 0x9494e3}, 0x0403fb, 0x3e3ecc},
    {{0xf5eff7, 0xe9d6eb, 0xdfb9e3, 0xe8cdeb, 0xf7d6fa, 0xe88ef0, 0xbe39cb, 0xdc94e3}, 0xff0066, 0xc03ecc},
    {{0xedf5ec, 0xd8ebd6, 0xbae2b6, 0xd0ebcd, 0xd9fad6, 0x96f08e, 0x46cb39, 0x9be394}, 0x006600, 0x4acc3e},
    {{0xeff4f7, 0xd6e5eb, 0xb6d7e2, 0xcde4eb, 0xd6f1fa, 0x8ed8f0, 0x39a6cb, 0x94cfe3}, 0x0066ff, 0x3ea8cc},
    {{0xf4f4f4, 0xe2e2e2, 0xd0d0d0, 0xdfdfdf, 0xdfdfdf, 0xc8c8c8, 0x8f8f8f, 0xc3c3c3}, 0x000000, 0x919191},
    {{0xf4f4f4, 0xe2e2e2, 0xd0d0d0, 0xdfdfdf, 0x666666, 0x393939, 0x000000, 0x2d2d2d}, 0x000000, 0x000000},
};

// Property values are handle-sized integers.
LONG_PTR property(HWND window, const char* name) { return reinterpret_cast<LONG_PTR>(GetPropA(window, name)); }
void setProperty(HWND window, const char* name, LONG_PTR value) {
    SetPropA(window, name, reinterpret_cast<HANDLE>(value));
}
COLORREF colorProperty(HWND window, const char* name) { return COLORREF(property(window, name)); }

// Without a DPI or the program's interface font (tests, early start) the same face is made once here.
HFONT textFont(int dpi) {
    if (dpi > 0) return programFont(dpi);
    if (HFONT font = appState().uiFont) return font;
    static const GdiOwner<HFONT> fallback(CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                                      DEFAULT_PITCH | FF_DONTCARE, "宋体"));
    return fallback.get();
}

std::string contentText(HWND window) {
    auto block = static_cast<HGLOBAL>(GetPropA(window, kTextContent));
    if (!block) return {};
    const auto* bytes = static_cast<const char*>(GlobalLock(block));
    if (!bytes) return {};
    std::string text(bytes);
    GlobalUnlock(block);
    return text;
}

// GradientFill (msimg32) forwards to gdi32's GdiGradientFill; calling that spares a library.
void gradient(HDC dc, int left, int top, int right, int bottom, COLORREF from, COLORREF to, bool leftToRight) {
    if (right <= left || bottom <= top) return;
    TRIVERTEX vertices[2] = {
        {left, top, COLOR16(GetRValue(from) << 8), COLOR16(GetGValue(from) << 8), COLOR16(GetBValue(from) << 8), 0},
        {right, bottom, COLOR16(GetRValue(to) << 8), COLOR16(GetGValue(to) << 8), COLOR16(GetBValue(to) << 8), 0},
    };
    GRADIENT_RECT rect = {0, 1};
    GdiGradientFill(dc, vertices, 2, &rect, 1, leftToRight ? GRADIENT_FILL_RECT_H : GRADIENT_FILL_RECT_V);
}

void drawText(HDC dc, const std::string& text, RECT rect, int dx, int dy, COLORREF color) {
    OffsetRect(&rect, dx, dy);
    SetTextColor(dc, color);
    DrawTextA(dc, text.c_str(), int(text.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void drawBar(HWND control, HDC target, const RECT& area) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return;

    PBRANGE range{};
    SendMessageA(control, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    const int position = int(SendMessageA(control, PBM_GETPOS, 0, 0));
    const double fraction = crystalFraction(range.iLow, range.iHigh, position);

    COLORREF colors[8];
    for (int i = 0; i < 8; ++i) colors[i] = colorProperty(control, kColorNames[i]);
    const COLORREF border = colorProperty(control, kBorderColor);
    const COLORREF textColor = colorProperty(control, kTextColor);
    const bool stroke = property(control, kStroke) != 0;
    const COLORREF strokeColor = colorProperty(control, kStrokeColor);
    // An unset corner colour reads as 0, so black cannot be chosen: it means the button face.
    const COLORREF corner = property(control, kCornerColor) < 1 ? GetSysColor(COLOR_BTNFACE)
                                                                  : colorProperty(control, kCornerColor);
    const std::string text = crystalText(int(property(control, kTextStyle)), contentText(control), position, fraction);
    // One pixel at 100 %: the border's width, the corners' steps and the text's offsets.
    const int dpi = int(property(control, kDpi));
    const int unit = dpi > 0 ? scaled(1, dpi) : 1;

    // Everything is composed off screen and copied in one transfer, so frequent updates do not flicker.
    MemoryDc memory(CreateCompatibleDC(target));
    GdiOwner<HBITMAP> bitmap(CreateCompatibleBitmap(target, w, h));
    if (!memory || !bitmap) return;
    Selection bitmapSelection(memory.get(), bitmap.get());
    HDC dc = memory.get();
    SetBkMode(dc, TRANSPARENT);

    if (GetWindowLongPtrA(control, GWL_STYLE) & PBS_VERTICAL) {
        const int filled = crystalFillLength(h, fraction);
        gradient(dc, 0, 0, w / 2, h, colors[0], colors[1], true);
        gradient(dc, w / 2, 0, w, h, colors[2], colors[3], true);
        gradient(dc, 0, h - filled, w / 2, h, colors[4], colors[5], true);
        gradient(dc, w / 2, h - filled, w, h, colors[6], colors[7], true);
    } else {
        const int filled = crystalFillLength(w, fraction);
        gradient(dc, 0, 0, w, h / 2, colors[0], colors[1], false);
        gradient(dc, 0, h / 2, w, h, colors[2], colors[3], false);
        gradient(dc, 0, 0, filled, h / 2, colors[4], colors[5], false);
        gradient(dc, 0, h / 2, filled, h, colors[6], colors[7], false);
    }

    GdiOwner<HBRUSH> borderBrush(CreateSolidBrush(border));
    for (int i = 0; i < unit; ++i) {
        RECT frame = {i, i, w - i, h - i};
        FrameRect(dc, &frame, borderBrush.get());
    }

    // Rounded corners: the three outermost steps take the corner colour, the one inside the border's.
    GdiOwner<HBRUSH> cornerBrush(CreateSolidBrush(corner));
    for (int i = 0; i < 4; ++i) {
        const bool right = i >= 2, bottom = i % 2 == 1;
        auto step = [&](int across, int down, HBRUSH brush) {
            const int x = right ? w - (across + 1) * unit : across * unit;
            const int y = bottom ? h - (down + 1) * unit : down * unit;
            const RECT r = {x, y, x + unit, y + unit};
            FillRect(dc, &r, brush);
        };
        step(0, 0, cornerBrush.get());
        step(1, 0, cornerBrush.get());
        step(0, 1, cornerBrush.get());
        step(1, 1, borderBrush.get());
    }

    if (!text.empty()) {
        Selection fontSelection(dc, textFont(dpi));
        if (stroke) {
            const RECT box = {2 * unit, 2 * unit, w - unit, h - unit};
            drawText(dc, text, box, -unit, 0, strokeColor);
            drawText(dc, text, box, unit, 0, strokeColor);
            drawText(dc, text, box, 0, -unit, strokeColor);
            drawText(dc, text, box, 0, unit, strokeColor);
            drawText(dc, text, box, 0, 0, textColor);
        } else {
            // A copy in the light track colour one step down and right reads as a soft shadow.
            const RECT box = {3 * unit, 3 * unit, w - unit, h - unit};
            drawText(dc, text, box, 0, 0, colors[0]);
            drawText(dc, text, box, -unit, -unit, textColor);
        }
    }

    BitBlt(target, area.left, area.top, w, h, dc, 0, 0, SRCCOPY);
}

LRESULT crystalProcedureUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropA(window, kPreviousProc));
    auto callPrevious = [&] {
        return previous ? CallWindowProcA(previous, window, message, wParam, lParam)
                        : DefWindowProcA(window, message, wParam, lParam);
    };
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        drawCrystalProgressBar(window, dc);
        EndPaint(window, &paint);
        return 1;
    }
    case PBM_SETPOS: {
        // Drawn at once rather than on the next paint: downloads report after every block.
        LRESULT result = callPrevious();
        drawCrystalProgressBar(window, nullptr);
        return result;
    }
    // The bar only shows: a click goes to the control that hosts it.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_DESTROY:
        if (auto block = static_cast<HGLOBAL>(RemovePropA(window, kTextContent))) GlobalFree(block);
        return callPrevious();
    }
    return callPrevious();
}

LRESULT CALLBACK crystalProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("crystalProcedure", window, message, wParam, lParam,
                             [&] { return crystalProcedureUnguarded(window, message, wParam, lParam); });
}

void redrawFrame(HWND window) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                                                  SWP_FRAMECHANGED);
}

}  // namespace

double crystalFraction(int low, int high, int position) {
    if (high == low) return position > 0 ? 1.0 : 0.0;
    double fraction = double(position) / (double(high) - double(low));
    if (fraction < -0.0000001) fraction = 0;
    if (fraction > 1.0000001) fraction = 1;
    return fraction;
}

int crystalFillLength(int length, double fraction) {
    // The small margin keeps products such as 100 x 0.29 (28.999...) from losing a whole unit.
    return int(std::floor(double(length) * fraction + 1e-9));
}

std::string crystalText(int textStyle, const std::string& content, int position, double fraction) {
    const std::string percent = std::to_string(crystalFillLength(100, fraction)) + "%";
    switch (textStyle) {
    case kCrystalText:
        return content;
    case kCrystalPosition:
        return std::to_string(position);
    case kCrystalPercent:
        return percent;
    case kCrystalTextPosition:
        return content + std::to_string(position);
    case kCrystalTextPercent:
        return content + percent;
    }
    return {};
}

void drawCrystalProgressBar(HWND control, HDC target) {
    if (!IsWindow(control)) return;
    RECT area{};
    if (target) {
        GetClientRect(control, &area);
        drawBar(control, target, area);
        return;
    }
    WindowDc windowDc(control, WindowDc::WholeWindow);
    if (!windowDc.get()) return;
    RECT window{};
    GetWindowRect(control, &window);
    area = {0, 0, window.right - window.left, window.bottom - window.top};
    drawBar(control, windowDc.get(), area);
}

COLORREF CrystalProgressBar::setCornerColor(COLORREF color) {
    if (isCreated()) setProperty(window_, kCornerColor, LONG_PTR(color));
    return GetSysColor(COLOR_BTNFACE);
}

void CrystalProgressBar::setCustomColors(const QuadColors& fill, const QuadColors& track, COLORREF border,
                                         COLORREF text) {
    customFill_ = fill;
    customTrack_ = track;
    customBorder_ = border;
    customText_ = text;
}

HWND CrystalProgressBar::create(HWND parent, int x, int y, int width, int height) {
    if (isCreated()) return window_;
    if (!IsWindow(parent)) return nullptr;
    // The class lives in the common controls; registering it again is harmless.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    startCommonControls(controls);
    HWND window = CreateWindowExA(0, kClassName, kTitle, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width,
                                  height, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) return nullptr;
    window_ = window;
    subclass(window);
    setColorStyle(0, false, 0);
    return window_;
}

void CrystalProgressBar::setColorStyle(int style, bool outline, COLORREF outlineColor) {
    if (!isCreated()) return;
    if (style < 1 || style > kCrystalCustomStyle) style = 1;
    COLORREF colors[8];
    COLORREF text, border;
    if (style == kCrystalCustomStyle) {
        for (int i = 0; i < 4; ++i) {
            colors[i] = customTrack_[i];
            colors[i + 4] = customFill_[i];
        }
        text = customText_;
        border = customBorder_;
    } else {
        const Scheme& scheme = kSchemes[style - 1];
        std::memcpy(colors, scheme.colors, sizeof colors);
        text = scheme.text;
        border = scheme.border;
    }
    setProperty(window_, kColorStyle, style);
    for (int i = 0; i < 8; ++i) setProperty(window_, kColorNames[i], LONG_PTR(colors[i]));
    setProperty(window_, kTextColor, LONG_PTR(text));
    setProperty(window_, kBorderColor, LONG_PTR(border));
    setProperty(window_, kStroke, outline ? 1 : 0);
    setProperty(window_, kStrokeColor, LONG_PTR(outlineColor));
    drawCrystalProgressBar(window_, nullptr);
}

int CrystalProgressBar::getColorStyle() const {
    const LONG_PTR style = isCreated() ? property(window_, kColorStyle) : 0;
    return style >= 1 && style <= 7 ? int(style) : 1;
}

void CrystalProgressBar::setText(int textStyle, const std::string& content) {
    if (!isCreated()) return;
    setProperty(window_, kTextStyle, textStyle);
    const SIZE_T size = content.size() + 1;
    auto block = static_cast<HGLOBAL>(GetPropA(window_, kTextContent));
    HGLOBAL stored = block ? GlobalReAlloc(block, size, GMEM_MOVEABLE | GMEM_ZEROINIT)
                           : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    // A failed re-size leaves the old block and its text in place.
    if (stored) {
        if (void* bytes = GlobalLock(stored)) {
            std::memcpy(bytes, content.c_str(), size);
            GlobalUnlock(stored);
        }
        SetPropA(window_, kTextContent, stored);
    }
    drawCrystalProgressBar(window_, nullptr);
}

void CrystalProgressBar::setDpi(int dpi) {
    if (!isCreated() || dpi <= 0) return;
    setProperty(window_, kDpi, dpi);
    drawCrystalProgressBar(window_, nullptr);
}

bool CrystalProgressBar::attach(HWND window) {
    if (isCreated() || !IsWindow(window)) return false;
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, kClassName) != 0) return false;
    window_ = window;
    subclass(window);
    SetWindowLongPtrA(window, GWL_EXSTYLE, 0);
    redrawFrame(window);
    setColorStyle(0, false, 0);
    return true;
}

void CrystalProgressBar::subclass(HWND window) {
    // Once per window: a second object on the same control must not chain the procedure to itself.
    if (!GetPropA(window, kPreviousProc)) {
        setProperty(window, kPreviousProc, GetWindowLongPtrA(window, GWLP_WNDPROC));
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&crystalProcedure));
    }
    // The control gives itself a sunken edge when created; the drawing covers the whole window.
    const LONG_PTR exStyle = GetWindowLongPtrA(window, GWL_EXSTYLE);
    SetWindowLongPtrA(window, GWL_EXSTYLE, exStyle & ~LONG_PTR(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    redrawFrame(window);
}

void CrystalProgressBar::move(int x, bool xGiven, int y, bool yGiven, int width, bool widthGiven, int height,
                              bool heightGiven, bool noRedraw) {
    if (!isCreated()) return;
    RECT rect{};
    GetWindowRect(window_, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window_), reinterpret_cast<POINT*>(&rect), 2);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!xGiven && !yGiven) flags |= SWP_NOMOVE;
    if (!widthGiven && !heightGiven) flags |= SWP_NOSIZE;
    if (noRedraw) flags |= SWP_NOREDRAW;
    SetWindowPos(window_, nullptr, xGiven ? x : rect.left, yGiven ? y : rect.top,
                 widthGiven ? width : rect.right - rect.left, heightGiven ? height : rect.bottom - rect.top, flags);
}

int CrystalProgressBar::getWidth() const { return getSize().cx; }

int CrystalProgressBar::getHeight() const { return getSize().cy; }

SIZE CrystalProgressBar::getSize() const {
    RECT rect{};
    if (!isCreated()) return {};
    GetWindowRect(window_, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void CrystalProgressBar::show() { ShowWindow(window_, SW_SHOW); }

void CrystalProgressBar::hide() { ShowWindow(window_, SW_HIDE); }

void CrystalProgressBar::setRange(int minimum, int maximum) {
    SendMessageA(window_, PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
    SendMessageA(window_, PBM_SETSTEP, 1, 0);
}

void CrystalProgressBar::setPos(int position) { SendMessageA(window_, PBM_SETPOS, WPARAM(position), 0); }

PBRANGE CrystalProgressBar::getRange() const {
    PBRANGE range{};
    SendMessageA(window_, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

int CrystalProgressBar::getMin() const { return getRange().iLow; }

int CrystalProgressBar::getMax() const { return getRange().iHigh; }

int CrystalProgressBar::getPos() const { return int(SendMessageA(window_, PBM_GETPOS, 0, 0)); }
