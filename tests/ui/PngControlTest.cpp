#include "ui/PngControl.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PngControlTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(startPngControlModule()); }
    void SetUp() override {
        window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 100, 100, 40, 20, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { DestroyWindow(window); }

    // A PNG made on the spot: left half opaque red, right half fully transparent,
    // the bottom row half-transparent blue.
    static Bytes pngBytes(int width, int height) {
        Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Gdiplus::Color c = x < width / 2 ? Gdiplus::Color(255, 255, 0, 0) : Gdiplus::Color(0, 0, 0, 0);
                if (y == height - 1) c = Gdiplus::Color(128, 0, 0, 255);
                bitmap.SetPixel(x, y, c);
            }
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        bitmap.Save(stream, &png, nullptr);
        HGLOBAL block;
        GetHGlobalFromStream(stream, &block);
        STATSTG stat;
        stream->Stat(&stat, STATFLAG_NONAME);
        auto* data = static_cast<std::uint8_t*>(GlobalLock(block));
        Bytes bytes(data, data + stat.cbSize.QuadPart);
        GlobalUnlock(block);
        stream->Release();
        return bytes;
    }

    HWND window{};
};

TEST_F(PngControlTest, ComposesTheBackgroundStretchedWithItsAlpha) {
    PngControl control;
    ASSERT_TRUE(control.attach(window));
    EXPECT_EQ(GetWindowLongPtrA(window, GWL_EXSTYLE), WS_EX_LAYERED);
    ASSERT_TRUE(control.setBackImageData(pngBytes(4, 4)));  // a small picture stretched to 40 x 20
    std::unique_ptr<Gdiplus::Bitmap> canvas(composeWindow(window));
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->GetWidth(), 40u);
    EXPECT_EQ(canvas->GetHeight(), 20u);
    Gdiplus::Color c;
    canvas->GetPixel(5, 5, &c);
    EXPECT_EQ(c.GetA(), 255);
    EXPECT_GT(c.GetR(), 200);
    canvas->GetPixel(35, 5, &c);
    EXPECT_EQ(c.GetA(), 0);  // shows what lies behind the window

    // At the window's own size the half-transparent row stays half-transparent.
    ASSERT_TRUE(control.setBackImageData(pngBytes(40, 20)));
    canvas.reset(composeWindow(window));
    canvas->GetPixel(5, 19, &c);
    EXPECT_NEAR(c.GetA(), 128, 2);
    EXPECT_GT(c.GetB(), 100);
    EXPECT_EQ(c.GetR(), 0);
}

TEST_F(PngControlTest, RefusesBytesThatAreNoImageAndStartsOneTimer) {
    PngControl control;
    ASSERT_TRUE(control.attach(window));
    ASSERT_TRUE(control.attach(window));
    EXPECT_EQ(GetPropA(window, "PngControl_Time"), reinterpret_cast<HANDLE>(64));
    EXPECT_FALSE(control.setBackImageData(bytesOf("not a picture")));
    EXPECT_FALSE(control.setBackImageData({}));
    EXPECT_EQ(GetPropA(window, "PngControl_BackImage"), nullptr);
    EXPECT_FALSE(PngControl().attach(nullptr));
}

TEST_F(PngControlTest, DrawsMarkedChildrenAndButtonStates) {
    PngControl control;
    control.attach(window);
    HWND button = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
    std::unique_ptr<Gdiplus::Image> normal(loadImage(pngBytes(2, 2))), over(loadImage(pngBytes(2, 2)));
    Gdiplus::Bitmap blue(2, 2, PixelFormat32bppARGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) blue.SetPixel(x, y, Gdiplus::Color(255, 0, 0, 255));
    SetPropA(button, "PngControl_Type", reinterpret_cast<HANDLE>(3));
    SetPropA(button, "PngControl_BackType", reinterpret_cast<HANDLE>(1));
    SetPropA(button, "PngControl_NormalImage", normal.get());
    SetPropA(button, "PngControl_OverlImage", &blue);
    control.hookChildren();
    Gdiplus::Color c;
    std::unique_ptr<Gdiplus::Bitmap> canvas(composeWindow(window));
    canvas->GetPixel(1, 1, &c);
    EXPECT_GT(c.GetR(), 200);
    SendMessageA(button, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(GetPropA(button, "Didod_DrawState"), reinterpret_cast<HANDLE>(1));
    canvas.reset(composeWindow(window));
    canvas->GetPixel(1, 1, &c);
    EXPECT_GT(c.GetB(), 200);
    SendMessageA(button, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(GetPropA(button, "Didod_DrawState"), reinterpret_cast<HANDLE>(2));
    canvas.reset(composeWindow(window));  // no pressed image: the normal one
    canvas->GetPixel(1, 1, &c);
    EXPECT_GT(c.GetR(), 200);
    SendMessageA(button, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(GetPropA(button, "Didod_DrawState"), reinterpret_cast<HANDLE>(1));
    EnableWindow(button, FALSE);
    EXPECT_EQ(GetPropA(button, "Didod_DrawState"), reinterpret_cast<HANDLE>(3));
    DestroyWindow(button);
}

}  // namespace
