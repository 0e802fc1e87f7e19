// The pictures at each display scale: which drawing is taken for a DPI, that
// every drawing fits its scaled size exactly, and how a picture is resized
// where the DPI lies between the drawn scales.
#include "ui/DisplayScale.h"
#include "ui/PictureControls.h"
#include "ui/PngControl.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A picture's pixels as 32-bit ARGB, row after row.
std::vector<std::uint32_t> pixelsOf(Gdiplus::Image& image) {
    auto& bitmap = static_cast<Gdiplus::Bitmap&>(image);  // every picture here is a bitmap
    Gdiplus::Rect all(0, 0, INT(bitmap.GetWidth()), INT(bitmap.GetHeight()));
    Gdiplus::BitmapData data;
    std::vector<std::uint32_t> pixels;
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return pixels;
    for (UINT y = 0; y < data.Height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(data.Scan0) +
                                                                 INT_PTR(y) * data.Stride);
        pixels.insert(pixels.end(), row, row + data.Width);
    }
    bitmap.UnlockBits(&data);
    return pixels;
}

int colourDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return d;
}

class AtScalePictures : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(startPngControlModule()); }
};

TEST_F(AtScalePictures, TheDrawingNearestTheDpiIsTakenTheLargerOfTwoAsNear) {
    struct Case {
        int dpi, scale;
    } cases[] = {{72, 100}, {96, 100}, {110, 100}, {119, 100}, {120, 150}, {144, 150},
                 {167, 150}, {168, 200}, {192, 200}, {288, 200}};
    for (const Case& c : cases) {
        EXPECT_EQ(pictureScaleFor(c.dpi), c.scale) << c.dpi << " DPI";
        EXPECT_EQ(pictureIdAt(205, c.dpi), c.scale == 100 ? 205 : c.scale == 150 ? 1205 : 2205) << c.dpi << " DPI";
    }
}

// Every picture of the program with its size at 96 DPI.
struct Picture {
    int id, width, height;
};
constexpr Picture kPictures[] = {
    {101, 299, 180},                                                      // the splash
    {201, 19, 19}, {202, 19, 19}, {203, 19, 19}, {204, 19, 19},           // minimise, close
    {205, 31, 31}, {206, 31, 31}, {207, 31, 31}, {208, 31, 31}, {209, 31, 31}, {210, 31, 31},
    {211, 31, 31}, {212, 31, 31}, {213, 31, 31}, {214, 31, 31}, {215, 31, 31}, {216, 31, 31},
    {217, 31, 31}, {218, 31, 31}, {219, 31, 31}, {220, 31, 31}, {226, 31, 31}, {227, 31, 31},
    {221, 76, 26}, {222, 76, 26}, {223, 76, 26}, {224, 76, 26},           // quick update, launch
    {225, 48, 48},                                                        // the about box's logo
};

// At a drawn scale the drawing is shown as it is: it must have exactly the
// scaled size the program's controls get. Between them, the picture comes
// resized to that size. The screen's own DPI is among the cases.
TEST_F(AtScalePictures, EachPictureIsShownAtExactlyItsScaledSizeAndAsDrawnAtTheDrawnScales) {
    for (int dpi : {96, 120, 144, 168, 192, systemDpi()}) {
        for (const Picture& p : kPictures) {
            SCOPED_TRACE(testing::Message() << "picture " << p.id << " at " << dpi << " DPI");
            std::unique_ptr<Gdiplus::Image> shown(loadPictureAt(p.id, p.width, p.height, dpi));
            ASSERT_TRUE(shown);
            EXPECT_EQ(int(shown->GetWidth()), scaled(p.width, dpi));
            EXPECT_EQ(int(shown->GetHeight()), scaled(p.height, dpi));
            if (dpi * 100 != pictureScaleFor(dpi) * kBaseDpi) continue;
            std::unique_ptr<Gdiplus::Image> drawn(loadResourceImage(pictureIdAt(p.id, dpi)));
            ASSERT_TRUE(drawn);
            EXPECT_TRUE(pixelsOf(*shown) == pixelsOf(*drawn));
        }
    }
}

// Left half black, right half white, opaque.
std::unique_ptr<Gdiplus::Bitmap> halves(int size) {
    auto picture = std::make_unique<Gdiplus::Bitmap>(size, size, PixelFormat32bppARGB);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            picture->SetPixel(x, y, x < size / 2 ? Gdiplus::Color(255, 0, 0, 0) : Gdiplus::Color(255, 255, 255, 255));
    return picture;
}

TEST_F(AtScalePictures, ResizingIsSmoothAndKeepsTheEdgesOpaque) {
    std::unique_ptr<Gdiplus::Bitmap> source = halves(8);
    for (int size : {12, 7}) {
        SCOPED_TRACE(testing::Message() << "8 x 8 to " << size << " x " << size);
        std::unique_ptr<Gdiplus::Bitmap> resized(resizedPicture(*source, size, size));
        ASSERT_TRUE(resized);
        std::vector<std::uint32_t> pixels = pixelsOf(*resized);
        ASSERT_EQ(pixels.size(), size_t(size * size));
        // An edge blended with nothing would show what lies behind the picture.
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p >> 24 == 0xFF; }));
        // Smooth, not a copy of the nearest pixels: the boundary turns grey.
        EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) {
            return (p & 0xFF) > 0x10 && (p & 0xFF) < 0xF0;
        }));
        EXPECT_EQ(pixels.front() & 0xFFFFFF, 0u);
        EXPECT_EQ(pixels.back() & 0xFFFFFF, 0xFFFFFFu);
    }
}

// A dark disc on the key colour, the shape of a shaped window in small.
TEST_F(AtScalePictures, AKeyedPictureKeepsItsOutlineAndTheKeyTintsNothing) {
    constexpr COLORREF kKey = RGB(255, 0, 255);
    constexpr std::uint32_t kKeyArgb = 0xFFFF00FF, kInside = 0xFF14302A;
    const int size = 40;
    const double radius = 18;
    Gdiplus::Bitmap disc(size, size, PixelFormat24bppRGB);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            bool inside = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) <= radius;
            disc.SetPixel(x, y, Gdiplus::Color(inside ? kInside : kKeyArgb));
        }
    for (int target : {50, 30, 40}) {
        SCOPED_TRACE(testing::Message() << "40 x 40 to " << target << " x " << target);
        std::unique_ptr<Gdiplus::Bitmap> resized(resizedKeyedPicture(disc, target, target, kKey));
        ASSERT_TRUE(resized);
        std::vector<std::uint32_t> pixels = pixelsOf(*resized);
        int keys = 0;
        for (std::uint32_t p : pixels) {
            EXPECT_EQ(p >> 24, 0xFFu);
            if (p == kKeyArgb) ++keys;
            else EXPECT_LE(colourDistance(p, kInside), 24) << std::hex << p;  // no pink fringe inside
        }
        // The outside of the resized disc, within about its outline's length.
        const double r = radius * target / size, outside = target * target - 3.14159265 * r * r;
        EXPECT_NEAR(keys, outside, 2 * 3.14159265 * r / 2);
    }
}

}  // namespace
