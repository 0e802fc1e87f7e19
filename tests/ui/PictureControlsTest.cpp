#include "ui/PictureControls.h"

#include "common/Handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Not symmetric in red and blue: a picture read in the wrong byte order shows.
constexpr COLORREF kCut = RGB(255, 0, 128);

// Each case is a small picture, one text per row: '#' a kept pixel, '.' one of
// the cut colour. The region must hold exactly the kept pixels.
TEST(RegionWithoutColor, HoldsExactlyThePixelsNotOfTheCutColour) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    } cases[] = {
        {"all kept", {"####", "####"}},
        {"all cut", {"....", "...."}},
        {"runs at both edges and inside", {"#..#", ".##.", "#.#."}},
        {"one pixel", {".....", "..#..", "....."}},
        {"near colours are kept: one step off, red and blue exchanged", {"o.s", "s.o"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int height = int(c.rows.size()), width = int(c.rows[0].size());
        WindowDc screen(nullptr);
        MemoryDc dc(CreateCompatibleDC(screen.get()));
        GdiOwner<HBITMAP> bitmap(CreateCompatibleBitmap(screen.get(), width, height));
        Selection selected(dc.get(), bitmap.get());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                char p = c.rows[size_t(y)][size_t(x)];
                COLORREF colour = p == '.' ? kCut : p == 'o' ? RGB(254, 0, 128) : p == 's' ? RGB(128, 0, 255) : RGB(10, 20, 30);
                SetPixel(dc.get(), x, y, colour);
            }
        GdiOwner<HRGN> region(regionWithoutColor(dc.get(), width, height, kCut));
        ASSERT_TRUE(region);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(PtInRegion(region.get(), x, y) != FALSE, c.rows[size_t(y)][size_t(x)] != '.')
                    << "pixel " << x << "," << y;
        EXPECT_FALSE(PtInRegion(region.get(), width, 0));
        EXPECT_FALSE(PtInRegion(region.get(), 0, height));
    }
}

}  // namespace
