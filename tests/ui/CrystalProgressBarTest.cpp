/*
 * Checks the crystal progress bar on real windows, from its fill arithmetic to the pixels it
 * draws. Each fixture test starts from a hidden popup with a label on it, puts a bar on that
 * label, changes it through CrystalProgressBar and reads the result back from the control, its
 * window properties or a picture. Pictures are compared with colours that blend computes from the
 * scheme tables, or with a second picture of the same size. Most of the bar's state belongs to the
 * window, so two objects on one window see the same position and style. A bar has to be created or
 * attached before its setters are called, because without a control they change nothing.
 */
#include "ui/CrystalProgressBar.h"
#include "ui/DisplayScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Many expected numbers rest on this size: half of 280 gives the fill edge 140, a third gives 93,
// a quarter gives 70. With 20 rows each half has 10, so rows 5 and 15 both lie at offset 5 of 10
// in their gradient. Changing either constant means recomputing those samples.
constexpr int kWidth = 280;
constexpr int kHeight = 20;

// The schemes as the bar must draw them: track 1-4, fill 5-8, text, border.
struct SchemeColors {
    // Four pairs of start and end colours: c[0], c[1] for the upper half of the track and c[2],
    // c[3] for the lower, then c[4], c[5] and c[6], c[7] likewise for the fill. COLORREF keeps red
    // in the lowest byte, so 0x0403fb is a strong red.
    COLORREF c[8];
    COLORREF text, border;
};
// Indexed directly by style number, which is why entry 0 is an empty placeholder. Style 8 has no
// entry because its colours come from setCustomColors.
const SchemeColors kStyle[8] = {
    {},
    {{0xfffafb, 0xfff8ea, 0xede4c9, 0xfff2e4, 0xfaf2d4, 0xfcd652, 0xed6d3c, 0xf3bf3d}, 0x660000, 0xd68a1a},
    {{0xefeff7, 0xd6d6eb, 0xb6b6e2, 0xcacaea, 0xcdcdf9, 0x8e8ef0, 0x3939cb, 0x9494e3}, 0x0403fb, 0x3e3ecc},
    {{0xf5eff7, 0xe9d6eb, 0xdfb9e3, 0xe8cdeb, 0xf7d6fa, 0xe88ef0, 0xbe39cb, 0xdc94e3}, 0xff0066, 0xc03ecc},
    {{0xedf5ec, 0xd8ebd6, 0xbae2b6, 0xd0ebcd, 0xd9fad6, 0x96f08e, 0x46cb39, 0x9be394}, 0x006600, 0x4acc3e},
    {{0xeff4f7, 0xd6e5eb, 0xb6d7e2, 0xcde4eb, 0xd6f1fa, 0x8ed8f0, 0x39a6cb, 0x94cfe3}, 0x0066ff, 0x3ea8cc},
    {{0xf4f4f4, 0xe2e2e2, 0xd0d0d0, 0xdfdfdf, 0xdfdfdf, 0xc8c8c8, 0x8f8f8f, 0xc3c3c3}, 0x000000, 0x919191},
    {{0xf4f4f4, 0xe2e2e2, 0xd0d0d0, 0xdfdfdf, 0x666666, 0x393939, 0x000000, 0x2d2d2d}, 0x000000, 0x000000},
};

// The main window's scheme.
const QuadColors kMainFill = {0xccdcbb, 0x7c8c6b, 0x4a5a39, 0x90a07f};
// The order is the same as in SchemeColors: start and end of the upper half, then of the lower
// half.
const QuadColors kMainTrack = {0xeafad9, 0xd6e6c5, 0xb8c8a7, 0xd6e6c5};
constexpr COLORREF kMainBorder = 0x514162;
// Red and green full, blue zero: yellow. The outline and shadow test relies on this when it counts
// yellow pixels.
constexpr COLORREF kMainText = 0x00ffff;
constexpr COLORREF kMainBackground = RGB(234, 242, 228);

// A linear gradient `offset` rows into `span` rows, as GradientFill produces it.
COLORREF blend(COLORREF from, COLORREF to, int offset, int span) {
    // Works on signed ints because a channel may fall as well as rise, and multiplies before
    // dividing to keep precision. From 251 to 234 at offset 5 of 10 the result is 251 + (-85 / 10)
    // = 243, as the division truncates toward zero. The span must not be zero.
    auto channel = [&](int shift) {
        int a = int(from >> shift) & 0xff, b = int(to >> shift) & 0xff;
        return a + (b - a) * offset / span;
    };
    return COLORREF(channel(0) | channel(8) << 8 | channel(16) << 16);
}

// The largest difference in one channel, not a sum over the three. A tolerance of 3 therefore lets
// red, green and blue each be off by 3.
int distance(COLORREF a, COLORREF b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d = std::max(d, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
    return d;
}

// Gradient samples get a tolerance of 3 because GDI's rounding need not match the integer division
// in blend. Solid colours such as the border are compared exactly instead. Being a macro, it
// reports a failure at the line of the calling test, but it evaluates its arguments again for the
// message, so they should have no side effects.
#define EXPECT_COLOR_NEAR(actual, expected) \
    EXPECT_LE(distance(actual, expected), 3) << std::hex << "actual " << (actual) << " expected " << (expected)

// The control drawn through its paint path into a 32-bit memory picture.
struct Picture {
    int width = 0, height = 0;
    // Rows from top to bottom without padding: a 32-bit row always ends on the four-byte boundary
    // that a DIB requires.
    std::vector<std::uint32_t> bits;

    // A DIB pixel has blue in its lowest byte while a COLORREF has red there. The channels are
    // swapped here so that results compare directly with the scheme tables.
    COLORREF at(int x, int y) const {
        std::uint32_t p = bits[size_t(y) * size_t(width) + size_t(x)];  // 0x00RRGGBB
        return RGB(p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff);
    }
    // Compares the raw pixels only, not width and height, so it is meant for pictures of controls
    // of the same size.
    bool operator==(const Picture& other) const { return bits == other.bits; }
    int count(COLORREF color, int tolerance) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += distance(at(x, y), color) <= tolerance;
        return n;
    }
};

// Draws into an off-screen bitmap by calling the drawing function directly, so the control need
// not be visible or have received a paint message.
Picture pictureOf(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    Picture picture;
    picture.width = client.right;
    picture.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes the bitmap top-down, so row 0 in memory is the top row, as
    // Picture::at expects.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, dib);
    // Prefills with a known grey, 0x555555, that occurs in none of the schemes. A pixel the
    // drawing misses then stands out instead of holding leftover data, and two pictures stay
    // comparable.
    std::memset(bits, 0x55, size_t(picture.width) * size_t(picture.height) * 4);
    drawCrystalProgressBar(control, dc);
    // GDI may batch its calls, so they have to be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    // The pixels are copied now because the memory behind bits belongs to the bitmap and goes away
    // with DeleteObject.
    picture.bits.assign(first, first + size_t(picture.width) * size_t(picture.height));
    // A bitmap has to be deselected from its device context before it is deleted.
    SelectObject(dc, previous);
    DeleteObject(dib);
    DeleteDC(dc);
    return picture;
}

// What a window shows on screen, read back from its own device context.
Picture screenOf(HWND control) {
    Picture picture;
    RECT client{};
    GetClientRect(control, &client);
    picture.width = client.right;
    picture.height = client.bottom;
    HDC windowDc = GetDC(control);
    HDC dc = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    // Same layout as in pictureOf: 32 bits per pixel, uncompressed, with the negative height for
    // top-down rows.
    info.bmiHeader = {sizeof info.bmiHeader, picture.width, -picture.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, dib);
    // Copies what has already been painted and causes no drawing itself, so the window must be
    // visible and painted before the call.
    BitBlt(dc, 0, 0, picture.width, picture.height, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    picture.bits.assign(first, first + size_t(picture.width) * size_t(picture.height));
    SelectObject(dc, previous);
    DeleteObject(dib);
    DeleteDC(dc);
    ReleaseDC(control, windowDc);
    return picture;
}

// First column from the left edge that no longer shows the fill colour of the given style,
// measured in the middle row of the top half and of the bottom half; both must agree.
int fillEdge(const Picture& picture, const SchemeColors& scheme) {
    const int half = picture.height / 2;
    // With a height of 20 these are rows 5 and 15, the middle of each half and well away from the
    // rounded corners.
    const int rows[2] = {half / 2, half + (picture.height - half) / 2};
    int edges[2];
    for (int r = 0; r < 2; ++r) {
        const int y = rows[r];
        const int span = r == 0 ? half : picture.height - half;
        const int offset = r == 0 ? y : y - half;
        // The index arithmetic picks the pair for the half: r = 0 gives fill c[4], c[5] and track
        // c[0], c[1]; r = 1 gives fill c[6], c[7] and track c[2], c[3].
        const COLORREF fill = blend(scheme.c[4 + 2 * r], scheme.c[5 + 2 * r], offset, span);
        const COLORREF track = blend(scheme.c[2 * r], scheme.c[1 + 2 * r], offset, span);
        // Column 0 is border, so the scan starts at 1 and an empty bar yields 1. It stops at the
        // last column, also border, so a full bar 280 wide yields 279. In between, a pixel counts
        // as fill while it is nearer to the fill colour than to the track colour, which needs no
        // fixed tolerance.
        int x = 1;
        while (x < picture.width - 1 && distance(picture.at(x, y), fill) < distance(picture.at(x, y), track)) ++x;
        edges[r] = x;
    }
    EXPECT_EQ(edges[0], edges[1]) << "top and bottom halves end at different columns";
    // A mismatch between the halves is reported but does not stop the test, and the edge of the
    // upper half is returned.
    return edges[0];
}

std::string contentOf(HWND control) {
    auto block = static_cast<HGLOBAL>(GetPropA(control, "Didod_PBM_TxtContent"));
    if (!block) return "<none>";
    // The string copies the characters while the block is locked; the pointer must not be used
    // after the unlock.
    std::string text(static_cast<const char*>(GlobalLock(block)));
    GlobalUnlock(block);
    return text;
}

class CrystalProgressBarTest : public testing::Test {
protected:
    // Registers the progress bar window class once for the whole suite. Creating a
    // "msctls_progress32" window depends on it.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
    }
    void SetUp() override {
        // The popup is created without WS_VISIBLE, so nothing appears on screen unless a test
        // shows it. The label carries WS_VISIBLE but stays unseen while its parent is hidden.
        parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 320, 60, nullptr, nullptr, nullptr, nullptr);
        label = CreateWindowExA(0, "STATIC", "进度条", WS_CHILD | WS_VISIBLE, 10, 20, kWidth, kHeight, parent, nullptr,
                                nullptr, nullptr);
    }
    // Destroying the popup also destroys its children, so the label and any bar still on it go
    // too.
    void TearDown() override { DestroyWindow(parent); }

    HWND createOnLabel(CrystalProgressBar& bar) {
        RECT r{};
        GetClientRect(label, &r);
        return bar.create(label, 0, 0, r.right, r.bottom);
    }
    // A bar on the label at position `position` of 0..100, in a colour style, without text.
    HWND standardBar(CrystalProgressBar& bar, int style, int position) {
        // The control has to exist first, since the following setters act on a live control.
        HWND window = createOnLabel(bar);
        bar.setColorStyle(style);
        bar.setRange(0, 100);
        bar.setPos(position);
        return window;
    }

    HWND parent{};
    HWND label{};
};

// ---- Pure computations ------------------------------------------------------------------

struct FillCase {
    int low, high, position, length, expected;
};

TEST(CrystalProgressBarFill, CoversTheTruncatedShareOfTheLength) {
    // In the -100..0 case the lower bound is evidently not subtracted: -50 over a span of 100 is
    // -0.5, which is held at 0. Measured from the lower bound it would be 0.5 and fill 140
    // columns.
    const FillCase cases[] = {
        {0, 100, 50, 280, 140},  // half of the main window's strip
        {0, 3, 1, 280, 93},      // 93.33... truncated
        {0, 100, 29, 100, 29},   // 100 x 0.29 is 28.999... in floating point: still 29
        {0, 1000, 999, 100, 99}, // truncated, never rounded up
        {0, 100, 100, 280, 280},
        {0, 100, 150, 280, 280}, // above the range: full
        {-100, 0, -50, 280, 0},  // a negative fraction: empty
        {0, 0, 5, 280, 280},     // empty range with a positive position: full
        {0, 0, 0, 280, 0},       // empty range at zero: empty
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " at " << c.position);
        // The computation has two stages: the fraction is held within 0 and 1, then turned into
        // whole pixels. For 150 of 0..100 the fraction is 1 and the length 280; for 1 of 0..3 it
        // is a third and the length 93.
        const double fraction = crystalFraction(c.low, c.high, c.position);
        EXPECT_GE(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
        EXPECT_EQ(crystalFillLength(c.length, fraction), c.expected);
    }
}

// ---- Creation, attaching, subclassing ---------------------------------------------------------

TEST_F(CrystalProgressBarTest, CreateOnTheLabelTwiceKeepsOneControl) {
    CrystalProgressBar bar;
    EXPECT_FALSE(bar.isCreated());
    HWND first = createOnLabel(bar);
    ASSERT_TRUE(first);
    EXPECT_TRUE(bar.isCreated());
    EXPECT_EQ(bar.getHandle(), first);
    // A second create returns the existing handle. The call with the rectangle 5, 5, 10, 10 must
    // not move or resize the control either, which the size checks further down confirm.
    EXPECT_EQ(createOnLabel(bar), first);
    EXPECT_EQ(bar.create(label, 5, 5, 10, 10), first);

    int controls = 0;
    // Each search continues after the child found last, starting from null for the first one, and
    // ends when no further progress bar is found.
    for (HWND child = nullptr; (child = FindWindowExA(label, child, "msctls_progress32", nullptr));) ++controls;
    EXPECT_EQ(controls, 1);

    char title[64] = {};
    GetWindowTextA(first, title, sizeof title);
    EXPECT_STREQ(title, "水晶进度条");
    // The control's own sunken edge is gone: the drawing covers the whole window.
    EXPECT_EQ(GetWindowLongPtrA(first, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0);
    RECT client{};
    GetClientRect(first, &client);
    EXPECT_EQ(client.right, kWidth);
    EXPECT_EQ(client.bottom, kHeight);
    EXPECT_EQ(bar.getWidth(), kWidth);
    EXPECT_EQ(bar.getHeight(), kHeight);
    // A fresh control starts in style 1 without outline.
    EXPECT_EQ(GetPropA(first, "Didod_PBM_ColorStyle"), HANDLE(1));
    // GetPropA returns null for a missing property as well, so a control without the property and
    // one with a stored 0 both satisfy this.
    EXPECT_EQ(GetPropA(first, "Didod_PBM_Stroke"), HANDLE(0));
}

TEST_F(CrystalProgressBarTest, CreateWithoutAParentWindowMakesNothing) {
    CrystalProgressBar bar;
    EXPECT_EQ(bar.create(nullptr, 0, 0, kWidth, kHeight), nullptr);
    EXPECT_FALSE(bar.isCreated());
    bar.setText(kCrystalText, "x");  // harmless without a control
    bar.setColorStyle(2);
    // The style 2 asked for without a control is not remembered; the getter answers with the
    // default.
    EXPECT_EQ(bar.getColorStyle(), 1);
}

TEST_F(CrystalProgressBarTest, AttachTakesOverOnlyAProgressBar) {
    HWND progress = CreateWindowExA(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, "msctls_progress32", "", WS_CHILD | WS_VISIBLE,
                                    0, 0, kWidth, kHeight, label, nullptr, nullptr, nullptr);
    ASSERT_TRUE(progress);

    // The refused calls must leave the object without a control, both for a window of another
    // class and for null.
    CrystalProgressBar other;
    EXPECT_FALSE(other.attach(label));  // a STATIC
    EXPECT_FALSE(other.attach(nullptr));
    EXPECT_FALSE(other.isCreated());

    CrystalProgressBar bar;
    ASSERT_TRUE(bar.attach(progress));
    EXPECT_EQ(bar.getHandle(), progress);
    // Attaching strips both edge styles the control was created with, and no other extended style
    // was set, so the whole value is 0.
    EXPECT_EQ(GetWindowLongPtrA(progress, GWL_EXSTYLE), 0);
    EXPECT_EQ(GetPropA(progress, "Didod_PBM_ColorStyle"), HANDLE(1));
    EXPECT_FALSE(bar.attach(progress));  // the object already has a live control
}

TEST_F(CrystalProgressBarTest, TwoObjectsOnOneControlDoNotChainTheProcedureToItself) {
    CrystalProgressBar first, second;
    HWND window = createOnLabel(first);
    ASSERT_TRUE(window);
    // The procedure that was in place before the bar's own is kept as a window property, so every
    // object on the window finds the same one.
    const LONG_PTR original = LONG_PTR(GetPropA(window, "Didod_PrevProc"));
    const LONG_PTR installed = GetWindowLongPtrA(window, GWLP_WNDPROC);
    // The second attach meets a window that already runs the bar's procedure. Saving that one as
    // the predecessor would make it call itself, so the stored value has to stay as it was.
    ASSERT_TRUE(second.attach(window));
    EXPECT_EQ(LONG_PTR(GetPropA(window, "Didod_PrevProc")), original);
    EXPECT_NE(original, installed);
    // Would recurse without end if the procedure had become its own predecessor.
    second.setRange(0, 10);
    second.setPos(4);
    // The position was set through the other object; it is visible here because both read it from
    // the same control.
    EXPECT_EQ(first.getPos(), 4);
}

TEST_F(CrystalProgressBarTest, RangeStepAndPositionGoToTheControl) {
    CrystalProgressBar bar;
    ASSERT_TRUE(createOnLabel(bar));
    bar.setRange(0, 3);
    EXPECT_EQ(bar.getMin(), 0);
    EXPECT_EQ(bar.getMax(), 3);
    bar.setPos(1);
    EXPECT_EQ(bar.getPos(), 1);
    SendMessageA(bar.getHandle(), PBM_STEPIT, 0, 0);  // step 1
    EXPECT_EQ(bar.getPos(), 2);
    const PBRANGE range = bar.getRange();
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 3);
}

TEST_F(CrystalProgressBarTest, MoveKeepsWhatIsNotGiven) {
    struct Case {
        int x;
        bool xGiven;
        int y;
        bool yGiven;
        int width;
        bool widthGiven;
        int height;
        bool heightGiven;
        RECT expected;  // left, top, right, bottom in the label's client coordinates
    };
    // Values whose flag is false must be ignored even when they are not zero: the last case passes
    // 4, 5, 60 and 8 with all flags off and expects the original rectangle.
    const Case cases[] = {
        {7, true, 0, false, 0, false, 0, false, {7, 0, 7 + kWidth, kHeight}},
        {0, false, 3, true, 0, false, 0, false, {0, 3, kWidth, 3 + kHeight}},
        {0, false, 0, false, 100, true, 0, false, {0, 0, 100, kHeight}},
        {0, false, 0, false, 0, false, 9, true, {0, 0, kWidth, 9}},
        {4, true, 5, true, 60, true, 8, true, {4, 5, 64, 13}},
        {4, false, 5, false, 60, false, 8, false, {0, 0, kWidth, kHeight}},
    };
    for (const Case& c : cases) {
        // Every case gets a new bar and destroys its window at the end, so a rectangle changed by
        // one case cannot leak into the next.
        CrystalProgressBar bar;
        HWND window = createOnLabel(bar);
        ASSERT_TRUE(window);
        bar.move(c.x, c.xGiven, c.y, c.yGiven, c.width, c.widthGiven, c.height, c.heightGiven, false);
        RECT r{};
        GetWindowRect(window, &r);
        // GetWindowRect answers in screen coordinates. A RECT is laid out as two points, so a
        // count of 2 converts both corners to the label's coordinates.
        MapWindowPoints(HWND_DESKTOP, label, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        const SIZE size = bar.getSize();
        EXPECT_EQ(size.cx, c.expected.right - c.expected.left);
        EXPECT_EQ(size.cy, c.expected.bottom - c.expected.top);
        DestroyWindow(window);
    }
}

TEST_F(CrystalProgressBarTest, ShowAndHide) {
    CrystalProgressBar bar;
    HWND window = createOnLabel(bar);
    // Tests the style bit rather than IsWindowVisible, which would be false throughout because the
    // parent is hidden.
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE);
    bar.hide();
    EXPECT_FALSE(GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE);
    bar.show();
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE);
}

// ---- Drawing ------------------------------------------------------------------------------

TEST_F(CrystalProgressBarTest, FillEndsAtTheShareOfTheWidth) {
    struct Case {
        int low, high, position, edge;  // edge: first column without fill (1 = empty, 279 = full)
    };
    // The fill is measured over the whole width with the border included: at 50 of 100 columns 0
    // to 139 belong to it, so 140 is the first column without fill.
    const Case cases[] = {
        {0, 100, 50, 140}, {0, 3, 1, 93}, {0, 100, 0, 1}, {0, 100, 100, kWidth - 1},
        {0, 100, 150, kWidth - 1},  // the control keeps the position within its range
        {-100, 0, -50, 1},          // negative fraction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " at " << c.position);
        CrystalProgressBar bar;
        HWND window = createOnLabel(bar);
        // Sent as a message so that a negative lower bound reaches the control as a full 32-bit
        // value.
        SendMessageA(window, PBM_SETRANGE32, WPARAM(c.low), LPARAM(c.high));
        bar.setPos(c.position);
        EXPECT_EQ(fillEdge(pictureOf(window), kStyle[1]), c.edge);
        DestroyWindow(window);
    }
}

TEST_F(CrystalProgressBarTest, VerticalBarFillsFromTheBottom) {
    HWND window = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE | PBS_VERTICAL, 0, 0, 20, 40,
                                  label, nullptr, nullptr, nullptr);
    CrystalProgressBar bar;
    ASSERT_TRUE(bar.attach(window));
    bar.setRange(0, 100);
    bar.setPos(25);  // 10 of 40 rows, gradients run across from left to right
    // The fill takes rows 30 to 39, so row 29 is the last of the track and row 30 the first filled
    // one. Across the 20 columns each half has 10, which puts x = 5 and x = 15 at offset 5 of 10.
    const Picture p = pictureOf(window);
    const SchemeColors& s = kStyle[1];
    EXPECT_COLOR_NEAR(p.at(5, 35), blend(s.c[4], s.c[5], 5, 10));   // fill, left half
    EXPECT_COLOR_NEAR(p.at(15, 35), blend(s.c[6], s.c[7], 5, 10));  // fill, right half
    EXPECT_COLOR_NEAR(p.at(5, 29), blend(s.c[0], s.c[1], 5, 10));   // track above the fill
    EXPECT_COLOR_NEAR(p.at(15, 29), blend(s.c[2], s.c[3], 5, 10));
    EXPECT_COLOR_NEAR(p.at(5, 30), blend(s.c[4], s.c[5], 5, 10));  // the first filled row
}

TEST_F(CrystalProgressBarTest, ColorStylesDrawTheirSchemes) {
    // Styles outside 1-8 are drawn as style 1.
    const int styles[] = {1, 2, 3, 4, 5, 6, 7, 9, 0, -3};
    for (int style : styles) {
        SCOPED_TRACE(testing::Message() << "style " << style);
        // Styles 9, 0 and -3 fall back to entry 1, the same mapping the bar is expected to make.
        // Style 8 is left out here because it draws custom colours.
        const SchemeColors& s = kStyle[style >= 1 && style <= 7 ? style : 1];
        CrystalProgressBar bar;
        HWND window = standardBar(bar, style, 50);
        const Picture p = pictureOf(window);
        // The border is sampled at the middle of each side, clear of the rounded corners, and must
        // match exactly because it is a solid colour.
        EXPECT_EQ(p.at(kWidth / 2, 0), s.border);
        EXPECT_EQ(p.at(0, kHeight / 2), s.border);
        EXPECT_EQ(p.at(kWidth - 1, kHeight / 2), s.border);
        EXPECT_EQ(p.at(kWidth / 2, kHeight - 1), s.border);
        // At position 50 the fill ends at column 140, so x = 20 lies in the fill and x = 260 in
        // the track. No text is set that could cover the samples.
        EXPECT_COLOR_NEAR(p.at(20, 5), blend(s.c[4], s.c[5], 5, 10));            // fill top
        EXPECT_COLOR_NEAR(p.at(20, 15), blend(s.c[6], s.c[7], 5, 10));           // fill bottom
        EXPECT_COLOR_NEAR(p.at(kWidth - 20, 5), blend(s.c[0], s.c[1], 5, 10));   // track top
        EXPECT_COLOR_NEAR(p.at(kWidth - 20, 15), blend(s.c[2], s.c[3], 5, 10));  // track bottom
        EXPECT_EQ(bar.getColorStyle(), style >= 1 && style <= 7 ? style : 1);
        EXPECT_EQ(LONG_PTR(GetPropA(window, "Didod_PBM_TxtColor")), LONG_PTR(s.text));
        DestroyWindow(window);
    }
}

TEST_F(CrystalProgressBarTest, StyleNineIsDrawnExactlyAsStyleOne) {
    CrystalProgressBar one, nine;
    HWND a = standardBar(one, 1, 37);
    // A text is drawn as well, so the comparison covers the text colour and outline of the two
    // styles, not just their gradients.
    one.setText(kCrystalTextPercent, "价格数据 ");
    const Picture styleOne = pictureOf(a);
    DestroyWindow(a);
    HWND b = standardBar(nine, 9, 37);
    nine.setText(kCrystalTextPercent, "价格数据 ");
    EXPECT_TRUE(pictureOf(b) == styleOne);
    // The fallback takes place when the style is set: the window stores 1, not the 9 that was
    // passed.
    EXPECT_EQ(GetPropA(b, "Didod_PBM_ColorStyle"), HANDLE(1));
}

TEST_F(CrystalProgressBarTest, RoundedCornersTakeTheCornerColour) {
    struct Case {
        bool set;
        COLORREF given, drawn;
    };
    // Read at run time because the button face colour depends on the system's settings.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const Case cases[] = {
        {false, 0, face},                     // never set
        {true, 0, face},                      // black stands for the button face
        {true, RGB(1, 2, 3), RGB(1, 2, 3)},   // any other colour as given
        {true, kMainBackground, kMainBackground},
    };
    const int w = kWidth, h = kHeight;
    struct Pixel {
        int x, y;
        bool border;
    };
    // In each corner's 2 x 2 block the three outer pixels take the corner colour and the innermost
    // one the border colour, which makes the corner look rounded.
    const Pixel pixels[] = {
        {0, 0, false},         {1, 0, false},         {0, 1, false},         {1, 1, true},
        {0, h - 1, false},     {1, h - 1, false},     {0, h - 2, false},     {1, h - 2, true},
        {w - 1, 0, false},     {w - 2, 0, false},     {w - 1, 1, false},     {w - 2, 1, true},
        {w - 1, h - 1, false}, {w - 2, h - 1, false}, {w - 1, h - 2, false}, {w - 2, h - 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "corner colour " << c.given << (c.set ? "" : " (unset)"));
        CrystalProgressBar bar;
        HWND window = standardBar(bar, 2, 50);
        if (c.set) {
            // The setter returns the previous colour. On a new bar that is the button face,
            // although no corner colour has been set yet.
            EXPECT_EQ(bar.setCornerColor(c.given), face);
        }
        const Picture p = pictureOf(window);
        for (const Pixel& px : pixels) {
            SCOPED_TRACE(testing::Message() << "pixel " << std::dec << px.x << "," << px.y);
            EXPECT_EQ(p.at(px.x, px.y), px.border ? kStyle[2].border : c.drawn);
        }
        EXPECT_EQ(p.at(2, 0), kStyle[2].border);  // the border itself starts right after the corner
        EXPECT_EQ(p.at(0, 2), kStyle[2].border);
        DestroyWindow(window);
    }
}

TEST_F(CrystalProgressBarTest, TextStylesDrawTheirTexts) {
    // Each style must draw exactly what style 1 draws for the equivalent literal text.
    struct Case {
        int style;
        const char* content;
        int position;
        const char* literal;
    };
    // The position texts ignore the content, and the unknown style 6 draws nothing. Position 29 is
    // included because 100 x 0.29 falls just below 29 in floating point, so a plain truncation
    // would print 28%.
    const Case cases[] = {
        {kCrystalText, "岚启玄枢箱", 37, "岚启玄枢箱"},
        {kCrystalPosition, "ignored", 37, "37"},
        {kCrystalPercent, "ignored", 37, "37%"},
        {kCrystalTextPosition, "第", 37, "第37"},
        {kCrystalTextPercent, "价格数据 ", 37, "价格数据 37%"},
        {kCrystalTextPercent, "价格数据 ", 29, "价格数据 29%"},
        {kCrystalPercent, "", 100, "100%"},
        {kCrystalNoText, "岚启玄枢箱", 37, ""},
        {6, "岚启玄枢箱", 37, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text style " << c.style << " at " << c.position);
        CrystalProgressBar bar;
        HWND window = standardBar(bar, 1, c.position);
        // Taken before any text is set, as the reference for a bar without text.
        const Picture blank = pictureOf(window);
        bar.setText(c.style, c.content);
        const Picture styled = pictureOf(window);
        bar.setText(kCrystalText, c.literal);
        const Picture literal = pictureOf(window);
        EXPECT_TRUE(styled == literal);
        // Equality with the blank picture is expected exactly when the literal is empty. Without
        // this check a bar that never drew any text would pass the comparison above.
        EXPECT_EQ(styled == blank, std::string(c.literal).empty());
        DestroyWindow(window);
    }
}

TEST_F(CrystalProgressBarTest, TextIsOutlinedOrShadowed) {
    // Glyph edges are smoothed, so the pictures are judged by the colours they reach in the
    // interior, where the main window's scheme itself has nothing dark and nothing yellow.
    auto interior = [](const Picture& p, auto&& predicate) {
        // Leaves out the two outermost rows and columns, so the border and the corners cannot
        // count as text, outline or shadow.
        int n = 0;
        for (int y = 2; y < p.height - 2; ++y)
            for (int x = 2; x < p.width - 2; ++x) n += predicate(p.at(x, y), y) ? 1 : 0;
        return n;
    };
    auto dark = [](COLORREF c, int) { return GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60; };
    auto yellow = [](COLORREF c, int) { return GetRValue(c) > 0xc0 && GetGValue(c) > 0xc0 && GetBValue(c) < 0x80; };
    // The first track colour is lighter than anything drawn in the lower half of the track.
    auto shadow = [](COLORREF c, int y) { return y > kHeight / 2 && distance(c, kMainTrack[0]) <= 12; };

    CrystalProgressBar bar;
    // The position stays at 0 on purpose of the counts below: the main fill's 0x4a5a39 has every
    // channel under 0x60 and would count as dark if any fill were drawn.
    HWND window = createOnLabel(bar);
    bar.setCustomColors(kMainFill, kMainTrack, kMainBorder, kMainText);
    bar.setColorStyle(kCrystalCustomStyle, true, RGB(0, 0, 0));
    const Picture plain = pictureOf(window);
    EXPECT_EQ(interior(plain, dark), 0);
    EXPECT_EQ(interior(plain, yellow), 0);
    EXPECT_EQ(interior(plain, shadow), 0);

    bar.setText(kCrystalText, "岚启玄枢箱");
    const Picture outlined = pictureOf(window);
    // The limits are kept low because the number of strongly coloured pixels depends on the font
    // and its smoothing.
    EXPECT_GT(interior(outlined, yellow), 10);
    EXPECT_GT(interior(outlined, dark), 10);
    EXPECT_EQ(interior(outlined, shadow), 0);

    // Without the outline the text gets a shadow in the light track colour instead. The black
    // passed here must leave no dark pixels in the picture.
    bar.setColorStyle(kCrystalCustomStyle, false, RGB(0, 0, 0));
    const Picture shadowed = pictureOf(window);
    EXPECT_GT(interior(shadowed, yellow), 10);
    EXPECT_EQ(interior(shadowed, dark), 0);
    EXPECT_GT(interior(shadowed, shadow), 5);
}

TEST_F(CrystalProgressBarTest, MainWindowSchemeTakesEffectAtStyleEight) {
    CrystalProgressBar bar;
    HWND window = createOnLabel(bar);
    bar.setRange(0, 100);
    bar.setPos(50);
    bar.setCustomColors(kMainFill, kMainTrack, kMainBorder, kMainText);
    // setCustomColors only stores the colours; the bar keeps drawing style 1 until the custom
    // style is selected.
    EXPECT_EQ(pictureOf(window).at(kWidth / 2, 0), kStyle[1].border);  // not before style 8 is chosen

    bar.setColorStyle(kCrystalCustomStyle, true, 0);
    bar.setText(kCrystalText, "岚启玄枢箱");
    bar.setCornerColor(kMainBackground);
    const Picture p = pictureOf(window);
    EXPECT_EQ(p.at(kWidth / 2, 0), kMainBorder);
    EXPECT_EQ(p.at(0, 0), kMainBackground);
    // The samples at x = 20 and x = 260 have to stay clear of the text in the middle of the bar.
    EXPECT_COLOR_NEAR(p.at(20, 5), blend(kMainFill[0], kMainFill[1], 5, 10));
    EXPECT_COLOR_NEAR(p.at(20, 15), blend(kMainFill[2], kMainFill[3], 5, 10));
    EXPECT_COLOR_NEAR(p.at(kWidth - 20, 5), blend(kMainTrack[0], kMainTrack[1], 5, 10));
    EXPECT_COLOR_NEAR(p.at(kWidth - 20, 15), blend(kMainTrack[2], kMainTrack[3], 5, 10));

    EXPECT_EQ(GetPropA(window, "Didod_PBM_ColorStyle"), HANDLE(8));
    EXPECT_EQ(GetPropA(window, "Didod_PBM_Stroke"), HANDLE(1));
    EXPECT_EQ(GetPropA(window, "Didod_PBM_TxtStyle"), HANDLE(1));
    EXPECT_EQ(contentOf(window), "岚启玄枢箱");
    EXPECT_EQ(bar.getColorStyle(), 1);  // style 8 reads back as 1

    // A copy carries the custom colours: another scheme applied through it, then back.
    CrystalProgressBar copy = bar;
    copy.setColorStyle(3);
    EXPECT_EQ(pictureOf(window).at(kWidth / 2, 0), kStyle[3].border);
    // The window has been drawn in style 3 meanwhile, so the custom border can come back only if
    // the copy supplies the stored colours.
    copy.setColorStyle(kCrystalCustomStyle);
    EXPECT_EQ(pictureOf(window).at(kWidth / 2, 0), kMainBorder);
}

// A window procedure is a plain function without access to the test's locals, so it shares its
// result and the procedure to call next through these globals.
HANDLE contentAtEnd;
WNDPROC barProcedure;
LRESULT CALLBACK watchDestruction(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCDESTROY is the last message a window receives. The property is read before the message
    // is passed on, so the bar must have removed it earlier in the destruction.
    if (message == WM_NCDESTROY) contentAtEnd = GetPropA(window, "Didod_PBM_TxtContent");
    return CallWindowProcA(barProcedure, window, message, wParam, lParam);
}

TEST_F(CrystalProgressBarTest, ContentBlockFollowsTheTextAndGoesWithTheControl) {
    CrystalProgressBar bar;
    HWND window = createOnLabel(bar);
    EXPECT_EQ(contentOf(window), "<none>");
    // A long text followed by a short one shows that nothing of the longer text remains behind the
    // new one.
    bar.setText(kCrystalText, "一个很长的进度说明文字");
    bar.setText(kCrystalText, "短");
    EXPECT_EQ(contentOf(window), "短");
    bar.setText(kCrystalTextPercent, "");
    // An empty text still has a block of its own, which contentOf tells apart from a missing one.
    EXPECT_EQ(contentOf(window), "");

    // Watch the properties from in front of the bar's own procedure until the very end.
    contentAtEnd = HANDLE(1);
    // SetWindowLongPtrA returns the procedure it replaces, here the bar's own, so messages pass
    // through the watcher first and then on to the bar. The marker 1 set before is not null, so a
    // null after destruction proves that the watcher ran.
    barProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchDestruction)));
    // The destruction messages are sent before this call returns, so the result can be checked
    // right away.
    DestroyWindow(window);
    EXPECT_EQ(contentAtEnd, nullptr);
    EXPECT_FALSE(bar.isCreated());
}

// On screen: painting and position changes go through the bar's own procedure.
TEST_F(CrystalProgressBarTest, VisibleBarRedrawsAtOnceWhenThePositionChanges) {
    CrystalProgressBar bar;
    HWND window = standardBar(bar, 4, 50);
    // Shows the popup without activating it, so the test does not take the focus. screenOf needs
    // the bar really on screen.
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    UpdateWindow(parent);
    for (MSG msg; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&msg);
    // Forces a complete repaint before returning, so the first reading does not depend on when a
    // paint message arrives.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(fillEdge(screenOf(window), kStyle[4]), 140);
    EXPECT_EQ(screenOf(window).at(kWidth / 2, 0), kStyle[4].border);

    bar.setPos(25);  // no message pumping: the bar draws while handling the position
    // A quarter of 280 is 70. The old edge at 140 would still be on screen if the bar had merely
    // marked itself for a later repaint.
    EXPECT_EQ(fillEdge(screenOf(window), kStyle[4]), 70);
}

}  // namespace

namespace {

// The bar drawn for a DPI: the border, the corners' steps and the text scaled,
// at the screen's DPI too (tests/ui/at-each-scale.sh).
class AtScaleCrystalProgressBar : public CrystalProgressBarTest {};

TEST_F(AtScaleCrystalProgressBar, BorderCornersAndTextAreDrawnAtTheDpi) {
    const COLORREF corner = RGB(1, 2, 3), border = kStyle[2].border;
    // Style 2 writes in red on a pale track: smoothed glyph edges are reddish still.
    auto textPixels = [](const Picture& p) {
        int n = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) n += int(GetRValue(p.at(x, y))) - int(GetGValue(p.at(x, y))) > 0x40;
        return n;
    };
    int textAt96 = 0;
    // 96 has to come first, because the larger scales are compared with the count taken there. The
    // screen's own DPI may repeat one of the listed values, which does no harm.
    for (int dpi : {96, 144, 192, systemDpi()}) {
        SCOPED_TRACE(testing::Message() << "at " << dpi << " DPI");
        CrystalProgressBar bar;
        // Position 0 keeps the fill out of the picture: style 2's fill is reddish itself, for
        // example 0x8e8ef0 with red 0xf0 against green 0x8e.
        HWND window = standardBar(bar, 2, 0);
        bar.setCornerColor(corner);
        bar.setDpi(dpi);
        bar.move(0, true, 0, true, scaled(kWidth, dpi), true, scaled(kHeight, dpi), true, false);
        bar.setText(kCrystalText, "进度条");
        const Picture p = pictureOf(window);
        const int s = scaled(1, dpi), w = p.width, h = p.height;
        // Stops the test on a wrong width, since the samples below are placed relative to the
        // scaled size.
        ASSERT_EQ(w, scaled(kWidth, dpi));
        // Each corner: three steps of s x s pixels in the corner colour, the
        // fourth, inside, in the border's; the border s pixels wide.
        for (bool right : {false, true})
            for (bool bottom : {false, true}) {
                // Mirrors the coordinates so that one set of offsets serves all four corners: 0, 0
                // means the outermost pixel of whichever corner is being tested.
                auto at = [&](int across, int down) {
                    return p.at(right ? w - 1 - across : across, bottom ? h - 1 - down : down);
                };
                // Checks the first and the last pixel on the diagonal of each s x s step. At 192
                // DPI s is 2, so the inner step is tested at 2, 2 and 3, 3; at 96 DPI both values
                // of d are 0.
                for (int d : {0, s - 1}) {
                    EXPECT_EQ(at(d, d), corner);
                    EXPECT_EQ(at(s + d, d), corner);
                    EXPECT_EQ(at(d, s + d), corner);
                    EXPECT_EQ(at(s + d, s + d), border);
                }
                // Just past the two corner steps the border is exactly s rows thick: row s - 1
                // still belongs to it and row s no longer does.
                EXPECT_EQ(at(2 * s, s - 1), border);
                EXPECT_NE(at(2 * s, s), border);
            }
        EXPECT_EQ(p.at(s - 1, h / 2), border);
        EXPECT_NE(p.at(s, h / 2), border);
        // The text in the program's font at the DPI: about s x s times the pixels.
        if (dpi == 96) textAt96 = textPixels(p);
        else EXPECT_GT(textPixels(p), textAt96 * dpi * dpi / (kBaseDpi * kBaseDpi) / 2);
        DestroyWindow(window);
    }
    EXPECT_GT(textAt96, 20);
}

}  // namespace
