#pragma once
// Turns a top-level window into a layered window drawn entirely from images
// with an alpha channel: a background stretched over the window and children
// marked as picture (2), button (3) or text box (4), composed off screen with
// GDI+ and handed to the system with per-pixel alpha.
#include "common/Text.h"

#include <windows.h>

namespace Gdiplus {
class Image;
class Bitmap;
}  // namespace Gdiplus

// Starts GDI+ for the process (before any window exists); false when it cannot start.
bool startPngControlModule();

class PngControl {
public:
    virtual ~PngControl() = default;

    virtual bool attach(HWND window);
    virtual bool setBackImage(Gdiplus::Image* image);
    // The image made from the bytes belongs to the control's window from then on.
    virtual bool setBackImageData(const Bytes& data);
    virtual void hookChildren();
    virtual void move(int x, bool xGiven, int y, bool yGiven, int width, bool widthGiven, int height,
                      bool heightGiven, bool noRedraw);
    virtual HWND getHandle() const { return window_; }
    virtual bool isCreated() const { return window_ && IsWindow(window_); }
    virtual LRESULT sendMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    HWND window_ = nullptr;
};

// Loads an image (PNG, BMP, ...) from bytes; null when they are not one.
Gdiplus::Image* loadImage(const Bytes& data);
// Composes the window as it is presented: background, then the marked children.
// The caller owns the 32-bit premultiplied-alpha bitmap; null when the window is gone.
Gdiplus::Bitmap* composeWindow(HWND window);
// Composes the window and hands the picture to the system.
void presentWindow(HWND window);
