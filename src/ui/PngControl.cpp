#include "ui/PngControl.h"

#include "app/WorkerGuard.h"
#include "common/Handles.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
// GDI+'s headers expect min and max unqualified.
using std::max;
using std::min;
#include <gdiplus.h>

#include <memory>

namespace {

constexpr UINT_PTR kBlinkTimer = 64;
constexpr char kTime[] = "PngControl_Time";
constexpr char kBackImage[] = "PngControl_BackImage";
constexpr char kType[] = "PngControl_Type";
constexpr char kBackType[] = "PngControl_BackType";
constexpr char kNormalImage[] = "PngControl_NormalImage";
constexpr char kOverImage[] = "PngControl_OverlImage";
constexpr char kDownImage[] = "PngControl_DownImage";
constexpr char kDisableImage[] = "PngControl_DisableImage";
constexpr char kDrawState[] = "Didod_DrawState";
constexpr char kBackColor[] = "PngControl_BackColor";
constexpr char kBackAlpha[] = "PngControl_BackAlpha";
constexpr char kBorderColor[] = "PngControl_OrderColor";
constexpr char kBorderAlpha[] = "PngControl_OrderAlpha";
constexpr char kTextColor[] = "PngControl_TextColor";
constexpr char kWndProc[] = "PngControl_WndProc";
constexpr char kChildWndProc[] = "PngControl_ChildWndProc";

enum ChildType { kPicture = 2, kButton = 3, kTextBox = 4 };

// Module state: the window holding the focused text box, that box, its last picture.
HWND focusWindow = nullptr;
HWND focusTextBox = nullptr;
std::unique_ptr<Gdiplus::Bitmap> lastComposed;
bool blinkOn = false;
ULONG_PTR gdiplusToken = 0;

template <class T>
T* propertyPointer(HWND window, const char* name) {
    return reinterpret_cast<T*>(GetPropA(window, name));
}

LONG_PTR propertyValue(HWND window, const char* name) { return reinterpret_cast<LONG_PTR>(GetPropA(window, name)); }

Gdiplus::Color colorOf(LONG_PTR colorRef, LONG_PTR alpha) {
    auto c = COLORREF(colorRef);
    return Gdiplus::Color(BYTE(alpha), GetRValue(c), GetGValue(c), GetBValue(c));
}

void drawPlaced(Gdiplus::Graphics& g, Gdiplus::Image* image, const RECT& r, LONG_PTR placement) {
    if (!image) return;
    int w = r.right - r.left, h = r.bottom - r.top;
    int iw = int(image->GetWidth()), ih = int(image->GetHeight());
    if (placement == 1) {
        g.DrawImage(image, r.left, r.top, w, h);
    } else if (placement == 2 && iw > 0 && ih > 0) {
        int fw = iw, fh = ih;
        if (fw > w) {
            fh = int(double(fh) * w / fw);
            fw = w;
        }
        if (fh > h) {
            fw = int(double(fw) * h / fh);
            fh = h;
        }
        g.DrawImage(image, r.left + (w - fw) / 2, r.top + (h - fh) / 2, fw, fh);
    } else if (iw > w || ih > h) {
        g.DrawImage(image, Gdiplus::Rect(r.left, r.top, std::min(iw, w), std::min(ih, h)), 0, 0, std::min(iw, w),
                    std::min(ih, h), Gdiplus::UnitPixel);
    } else {
        g.DrawImage(image, r.left, r.top, iw, ih);
    }
}

void drawText(Gdiplus::Graphics& g, HWND child, const RECT& r) {
    char text[1024] = {};
    if (GetWindowTextA(child, text, sizeof text) == 0) return;
    auto font = HFONT(SendMessageA(child, WM_GETFONT, 0, 0));
    LOGFONTA logFont;
    if (!font || !GetObjectA(font, sizeof logFont, &logFont)) return;
    int style = Gdiplus::FontStyleRegular;
    if (logFont.lfWeight == 600 || logFont.lfWeight == 700) style |= Gdiplus::FontStyleBold;
    if (logFont.lfItalic) style |= Gdiplus::FontStyleItalic;
    if (logFont.lfUnderline) style |= Gdiplus::FontStyleUnderline;
    if (logFont.lfStrikeOut) style |= Gdiplus::FontStyleStrikeout;
    Gdiplus::Font gdiFont(wideFromAnsi(logFont.lfFaceName).c_str(), Gdiplus::REAL(std::abs(logFont.lfHeight)), style,
                          Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush(colorOf(propertyValue(child, kTextColor), 255));
    Gdiplus::StringFormat format;
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::RectF box(Gdiplus::REAL(r.left + 2), Gdiplus::REAL(r.top + 2), Gdiplus::REAL(r.right - r.left - 4),
                       Gdiplus::REAL(r.bottom - r.top - 4));
    std::wstring wide = wideFromAnsi(text);
    g.DrawString(wide.c_str(), INT(wide.size()), &gdiFont, box, &format, &brush);
}

void drawChild(Gdiplus::Graphics& g, HWND parent, HWND child) {
    LONG_PTR type = propertyValue(child, kType);
    if (!type) return;
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    LONG_PTR placement = propertyValue(child, kBackType);
    if (type == kPicture) {
        drawPlaced(g, propertyPointer<Gdiplus::Image>(child, kBackImage), r, placement);
    } else if (type == kButton) {
        const char* names[] = {kNormalImage, kOverImage, kDownImage, kDisableImage};
        LONG_PTR state = propertyValue(child, kDrawState);
        Gdiplus::Image* image = state >= 1 && state <= 3 ? propertyPointer<Gdiplus::Image>(child, names[state]) : nullptr;
        if (!image) image = propertyPointer<Gdiplus::Image>(child, kNormalImage);
        drawPlaced(g, image, r, placement);
    } else if (type == kTextBox) {
        int w = r.right - r.left, h = r.bottom - r.top;
        if (LONG_PTR fill = propertyValue(child, kBackColor); fill != -1) {
            Gdiplus::SolidBrush brush(colorOf(fill, propertyValue(child, kBackAlpha)));
            g.FillRectangle(&brush, r.left, r.top, w, h);
        }
        drawPlaced(g, propertyPointer<Gdiplus::Image>(child, kBackImage), r, placement);
        if (LONG_PTR border = propertyValue(child, kBorderColor); border != -1) {
            Gdiplus::Pen pen(colorOf(border, propertyValue(child, kBorderAlpha)), 1);
            g.DrawRectangle(&pen, r.left, r.top, w - 1, h - 1);
        }
        drawText(g, child, r);
    }
}

// Hands a composed picture to the system, with the caret when it blinks on.
void handOver(HWND window, Gdiplus::Bitmap& canvas) {
    int w = int(canvas.GetWidth()), h = int(canvas.GetHeight());
    WindowDc screen(nullptr);
    MemoryDc memory(CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    GdiOwner<HBITMAP> dib(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (dib) {
        Selection selected(memory.get(), dib.get());
        {
            Gdiplus::Graphics g(memory.get());
            g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
            g.DrawImage(&canvas, 0, 0, w, h);
            if (window == focusWindow && focusTextBox && blinkOn) {
                RECT box;
                GetWindowRect(focusTextBox, &box);
                MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
                POINT caret{};
                GetCaretPos(&caret);
                int x = box.left + caret.x + 5, y = box.top + (box.bottom - box.top - 12) / 2;
                Gdiplus::Pen pen(Gdiplus::Color(255, 0, 0, 0), 1);
                g.DrawLine(&pen, x, y, x, y + 11);
            }
        }
        RECT place;
        GetWindowRect(window, &place);
        POINT position{place.left, place.top}, source{0, 0};
        SIZE size{w, h};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UpdateLayeredWindow(window, WindowDc(window).get(), &position, &size, memory.get(), &source, 0, &blend,
                            ULW_ALPHA);
    }
}

LRESULT callChildPrevious(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropA(child, kChildWndProc));
    return previous ? CallWindowProcA(previous, child, message, wParam, lParam)
                    : DefWindowProcA(child, message, wParam, lParam);
}

LRESULT buttonProcedureUnguarded(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    LONG_PTR state = propertyValue(child, kDrawState);
    LONG_PTR next = state;
    switch (message) {
    case WM_MOUSEMOVE:
        if (state == 1 || state == 2) return callChildPrevious(child, message, wParam, lParam);
        next = 1;
        {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, child, 0};
            TrackMouseEvent(&track);
        }
        break;
    case WM_MOUSELEAVE: next = 0; break;
    case WM_LBUTTONDOWN: next = 2; break;
    case WM_LBUTTONUP: next = state == 2 ? 1 : 0; break;
    case WM_ENABLE: next = wParam ? 0 : 3; break;
    default: return callChildPrevious(child, message, wParam, lParam);
    }
    SetPropA(child, kDrawState, reinterpret_cast<HANDLE>(next));
    presentWindow(GetParent(child));
    return callChildPrevious(child, message, wParam, lParam);
}

LRESULT CALLBACK buttonProcedure(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("buttonProcedure", child, message, wParam, lParam,
                             [&] { return buttonProcedureUnguarded(child, message, wParam, lParam); });
}

LRESULT textBoxProcedureUnguarded(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CHAR: case WM_IME_CHAR: case WM_SETTEXT: case WM_CUT: case WM_PASTE: case WM_KEYDOWN:
    case WM_LBUTTONUP: case WM_SETFOCUS: case WM_KILLFOCUS: {
        LRESULT result = callChildPrevious(child, message, wParam, lParam);
        if (message == WM_SETFOCUS) {
            focusWindow = GetParent(child);
            focusTextBox = child;
            blinkOn = false;
        } else if (message == WM_KILLFOCUS) {
            focusWindow = focusTextBox = nullptr;
            lastComposed.reset();
        }
        presentWindow(GetParent(child));
        return result;
    }
    }
    return callChildPrevious(child, message, wParam, lParam);
}

LRESULT CALLBACK textBoxProcedure(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("textBoxProcedure", child, message, wParam, lParam,
                             [&] { return textBoxProcedureUnguarded(child, message, wParam, lParam); });
}

void CALLBACK blinkTick(HWND window, UINT, UINT_PTR, DWORD) {
    if (window != focusWindow || !lastComposed) return;
    blinkOn = !blinkOn;
    handOver(window, *lastComposed);
}

}  // namespace

bool startPngControlModule() {
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr) == Gdiplus::Ok;
}

Gdiplus::Image* loadImage(const Bytes& data) {
    if (data.empty()) return nullptr;
    // The stream owns the block, and the image keeps the stream as long as it lives.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
    if (!block) return nullptr;
    memcpy(GlobalLock(block), data.data(), data.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return nullptr;
    }
    auto* image = Gdiplus::Image::FromStream(stream);
    stream->Release();
    if (!image || image->GetLastStatus() != Gdiplus::Ok) {
        delete image;
        return nullptr;
    }
    GUID time = Gdiplus::FrameDimensionTime;
    if (image->GetFrameCount(&time) > 0) image->SelectActiveFrame(&time, 0);
    return image;
}

Gdiplus::Bitmap* composeWindow(HWND window) {
    RECT place;
    if (!IsWindow(window) || !GetWindowRect(window, &place)) return nullptr;
    int w = place.right - place.left, h = place.bottom - place.top;
    if (w <= 0 || h <= 0) return nullptr;
    auto* canvas = new Gdiplus::Bitmap(w, h, PixelFormat32bppPARGB);
    Gdiplus::Graphics g(canvas);
    if (auto* back = propertyPointer<Gdiplus::Image>(window, kBackImage)) g.DrawImage(back, 0, 0, w, h);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        drawChild(g, window, child);
    return canvas;
}

void presentWindow(HWND window) {
    std::unique_ptr<Gdiplus::Bitmap> canvas(composeWindow(window));
    if (!canvas) return;
    handOver(window, *canvas);
    if (window == focusWindow) lastComposed = std::move(canvas);
}

bool PngControl::attach(HWND window) {
    if (!IsWindow(window)) return false;
    window_ = window;
    SetWindowLongPtrA(window, GWL_EXSTYLE, WS_EX_LAYERED);
    CreateCaret(window, nullptr, 1, 12);
    if (!GetPropA(window, kTime)) {
        SetTimer(window, kBlinkTimer, 500, blinkTick);
        SetPropA(window, kTime, reinterpret_cast<HANDLE>(LONG_PTR(kBlinkTimer)));
    }
    return true;
}

bool PngControl::setBackImage(Gdiplus::Image* image) {
    if (!isCreated() || !image) return false;
    SetPropA(window_, kBackImage, image);
    presentWindow(window_);
    return true;
}

bool PngControl::setBackImageData(const Bytes& data) {
    Gdiplus::Image* image = loadImage(data);
    if (setBackImage(image)) return true;
    delete image;
    return false;
}

void PngControl::hookChildren() {
    if (!isCreated()) return;
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        LONG_PTR type = propertyValue(child, kType);
        if (!type) continue;
        if (HANDLE stored = RemovePropA(child, kWndProc))
            SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(stored));
        if ((type == kButton || type == kTextBox) && !GetPropA(child, kChildWndProc)) {
            WNDPROC procedure = type == kButton ? buttonProcedure : textBoxProcedure;
            LONG_PTR previous = SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
            SetPropA(child, kChildWndProc, reinterpret_cast<HANDLE>(previous));
        }
    }
    presentWindow(window_);
}

void PngControl::move(int x, bool xGiven, int y, bool yGiven, int width, bool widthGiven, int height, bool heightGiven,
                      bool noRedraw) {
    RECT place;
    if (!isCreated() || !GetWindowRect(window_, &place)) return;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (noRedraw ? SWP_NOREDRAW : 0);
    if (!xGiven && !yGiven) flags |= SWP_NOMOVE;
    if (!widthGiven && !heightGiven) flags |= SWP_NOSIZE;
    SetWindowPos(window_, nullptr, xGiven ? x : place.left, yGiven ? y : place.top,
                 widthGiven ? width : place.right - place.left, heightGiven ? height : place.bottom - place.top, flags);
}

LRESULT PngControl::sendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(window_, message, wParam, lParam);
}
