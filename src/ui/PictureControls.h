#pragma once
// Controls drawn over a window's background picture: picture buttons with a
// normal, a hot and an optional disabled picture, and transparent labels.
// The parent gives its background as a memory device context in the window
// property "Vandra_Background"; each control copies the part behind it.
// Pictures come drawn for 100 %, 150 % and 200 % displays; a control shows the
// one drawn nearest to its DPI, resized smoothly where the DPI lies between.
#include "ui/DisplayScale.h"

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
// The place and the pictures' size are at 96 DPI: the button stands at their
// scaledRect at dpi and shows its pictures as drawn for dpi.
HWND createPictureButton(HWND parent, int id, int x, int y, int width, int height, ButtonPictures pictures,
                         int dpi = kBaseDpi);
// Gives the button its pictures for dpi (it was moved to a screen of another
// scale; the caller places it). Nothing for other windows or an unchanged DPI.
void setPictureButtonDpi(HWND button, int dpi);
// The size of the picture the button draws now (empty without one).
SIZE pictureButtonPictureSize(HWND button);
// Other pictures of the same size (the button's other role).
void setButtonPictures(HWND button, ButtonPictures pictures);
// The logged-in look of the login button: normal and hot exchange places.
void swapButtonPictures(HWND button);

// A label without a background of its own. With notify, a left click sends
// WM_COMMAND (id, STN_CLICKED) to the parent; otherwise clicks fall through.
// It writes with the font WM_SETFONT gave it (the program's font until then).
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
class Bitmap;
}  // namespace Gdiplus
Gdiplus::Image* loadResourceImage(int id);

// The picture of resource id N drawn for 150 % is resource N + 1000, for 200 %
// N + 2000. The scale in percent drawn nearest to dpi: 100, 150 or 200, the
// larger of two as near (a picture is reduced rather than enlarged).
int pictureScaleFor(int dpi);
int pictureIdAt(int id, int dpi);
// Picture id as shown at dpi, where its size at 96 DPI is width x height: the
// one drawn nearest, at exactly scaled(width) x scaled(height), resized
// smoothly when the DPI lies between (from the 100 % one when the other is
// missing). Null when the picture is missing.
Gdiplus::Image* loadPictureAt(int id, int width, int height, int dpi);
// A copy of picture at width x height, resampled smoothly (bicubic, the edges
// not faded with what lies beyond them); null on failure.
Gdiplus::Bitmap* resizedPicture(Gdiplus::Image& picture, int width, int height);
// The same for an opaque picture whose pixels of colour `key` lie outside its
// shape: key pixels add nothing to their neighbours, and a pixel of the result
// is the key exactly where less than half of it lies inside the shape, so the
// result's key pixels are the resized outline. Opaque, no key pixel inside.
Gdiplus::Bitmap* resizedKeyedPicture(Gdiplus::Image& picture, int width, int height, COLORREF key);
// A bitmap (a DIB section) of the picture's own pixels, unchanged; null on failure.
HBITMAP bitmapOfPicture(Gdiplus::Image& picture);
// A shaped window's picture as shown at dpi: id is a BITMAP resource drawn for
// 100 % (its drawings for 150 % and 200 % are pictures of pictureIdAt),
// width x height its size at 96 DPI, `key` the colour outside the shape. The
// 100 % bitmap as it is at 96 DPI; else the one drawn nearest, at scaled size,
// through resizedKeyedPicture where the DPI lies between. Null when missing.
HBITMAP loadShapedPictureAt(int id, int width, int height, int dpi, COLORREF key);

// Starts decoding the pictures on a thread of their own; loadResourceImage then
// hands each over once (waiting for that thread the first time) instead of
// decoding it again. Pictures decoded here and never asked for stay until the
// process ends.
void preloadResourceImages(std::vector<int> ids);
