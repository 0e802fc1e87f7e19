#pragma once
// Controls drawn over a window's background picture: picture buttons with a
// normal, a hot and an optional disabled picture, and transparent labels.
// The parent gives its background as a memory device context in the window
// property "Vandra_Background"; each control copies the part behind it.
#include <windows.h>

#include <string>
#include <vector>

// Starts GDI+ use for the pictures (PngControl's module start-up must have run).
void registerPictureControls(HINSTANCE instance);

// Resource ids of RCDATA PNG pictures; 0 for none.
struct ButtonPictures {
    int normal = 0, hot = 0, disabled = 0;
};

// Sends WM_COMMAND (id, BN_CLICKED) to the parent when clicked (BM_CLICK too).
HWND createPictureButton(HWND parent, int id, int x, int y, int width, int height, ButtonPictures pictures);
// The logged-in look of the login button: normal and hot exchange places.
void swapButtonPictures(HWND button);

// A label without a background of its own. With notify, a left click sends
// WM_COMMAND (id, STN_CLICKED) to the parent; otherwise clicks fall through.
HWND createSkinLabel(HWND parent, int id, int x, int y, int width, int height, const std::string& text,
                     COLORREF color, bool notify);
// Sets the text and repaints the background behind it.
void setSkinLabelText(HWND label, const std::string& text);
std::string windowText(HWND window);

// The region of the pixels of the width x height picture in dc whose colour is
// not `cut`, made in one call from its runs of pixels, row by row (pixel by
// pixel region unions take a noticeable part of a second); null on failure.
HRGN regionWithoutColor(HDC dc, int width, int height, COLORREF cut);

// A PNG (or any GDI+ picture) carried as RCDATA; null when missing.
namespace Gdiplus {
class Image;
}
Gdiplus::Image* loadResourceImage(int id);

// Starts decoding the pictures on a thread of their own; loadResourceImage then
// hands each over once (waiting for that thread the first time) instead of
// decoding it again. Pictures decoded here and never asked for stay until the
// process ends.
void preloadResourceImages(std::vector<int> ids);
