// The main window and the splash at the screen's DPI (the prefix's LogPixels:
// tests/ui/at-each-scale.sh runs these suites at 96, 120, 144 and 192), and
// after a move to a screen of another scale (WM_DPICHANGED).
#include "app/AppState.h"
#include "app/Initialisation.h"
#include "plugins/PluginWork.h"
#include "support/LoopbackServer.h"
#include "support/RegistryValues.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/DisplayScale.h"
#include "ui/InitWindow.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowRun.h"
#include "ui/PictureControls.h"
#include "ui/PngControl.h"
#include "ui/StartupSequence.h"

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

constexpr std::uint32_t kKey = 0xFF00FF;  // outside the main window's shape

// Where the controls stand at 100 %, as the window was always laid out.
struct Place {
    MainControl id;
    int x, y, width, height;
};
constexpr Place kPlaces[] = {
    {kTitleLabel, 62, 14, 475, 14},       {kMinimiseButton, 540, 10, 19, 19},   {kCloseButton, 566, 10, 19, 19},
    {kFileMenuLabel, 32, 41, 50, 20},     {kSettingsMenuLabel, 93, 41, 50, 20}, {kHelpMenuLabel, 155, 41, 50, 20},
    {kLoginButton, 44, 70, 31, 31},       {kLoginLabel, 37, 105, 56, 16},       {kUploadButton, 110, 70, 31, 31},
    {kUploadLabel, 100, 105, 56, 16},     {kDownloadButton, 170, 70, 31, 31},   {kDownloadLabel, 161, 105, 56, 16},
    {kPluginsButton, 238, 70, 31, 31},    {kPluginsLabel, 229, 105, 56, 16},    {kLogButton, 301, 70, 31, 31},
    {kLogLabel, 293, 105, 56, 16},        {kZephButton, 366, 70, 31, 31},       {kZephLabel, 362, 105, 56, 16},
    {kPluginSiteButton, 423, 70, 31, 31}, {kPluginSiteLabel, 414, 105, 56, 16}, {kDatabaseButton, 480, 70, 31, 31},
    {kDatabaseLabel, 479, 105, 56, 16},   {kBrowserPane, 27, 130, 565, 325},    {kQuickUpdateButton, 31, 471, 76, 26},
    {kProgressLabel, 114, 472, 280, 24},  {kLaunchButton, 401, 471, 76, 26},    {kTreasureCheck, 484, 492, 15, 15},
    {kTreasureLabel, 501, 492, 100, 15},
};
constexpr MainControl kPictureButtons[] = {kMinimiseButton, kCloseButton, kLoginButton, kUploadButton,
                                           kDownloadButton, kPluginsButton, kLogButton, kZephButton,
                                           kPluginSiteButton, kDatabaseButton, kQuickUpdateButton, kLaunchButton};

void expectNear(const RECT& actual, const RECT& expected) {
    EXPECT_NEAR(actual.left, expected.left, 1);
    EXPECT_NEAR(actual.top, expected.top, 1);
    EXPECT_NEAR(actual.right, expected.right, 1);
    EXPECT_NEAR(actual.bottom, expected.bottom, 1);
}

int fontHeight(HWND control) {
    LOGFONTA font{};
    auto handle = HFONT(SendMessageA(control, WM_GETFONT, 0, 0));
    return handle && GetObjectA(handle, sizeof font, &font) ? std::abs(font.lfHeight) : 0;
}

// The pixels of a bitmap, 0x00RRGGBB, row after row.
std::vector<std::uint32_t> pixelsOf(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> pixels(size_t(width) * size_t(height));
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

// The background as the program carries it drawn for a scale.
std::vector<std::uint32_t> drawnBackground(int scale, int width, int height) {
    if (scale == 100) {
        HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200));
        std::vector<std::uint32_t> pixels = pixelsOf(bitmap, width, height);
        DeleteObject(bitmap);
        return pixels;
    }
    std::unique_ptr<Gdiplus::Image> picture(loadResourceImage(200 + (scale == 150 ? 1000 : 2000)));
    if (!picture) return {};
    HBITMAP bitmap = bitmapOfPicture(*picture);
    std::vector<std::uint32_t> pixels = pixelsOf(bitmap, width, height);
    DeleteObject(bitmap);
    return pixels;
}

// Everything the window shows at dpi: its size, every control's place, font
// and picture size, the background drawn for dpi and the shape cut from it.
void expectLaidOutAt(HWND window, int dpi) {
    SCOPED_TRACE(testing::Message() << "at " << dpi << " DPI");
    const int width = scaled(620, dpi), height = scaled(540, dpi);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(testing::Message() << "control " << p.id);
        expectNear(placeOf(mainControl(p.id)), scaledRect(p.x, p.y, p.width, p.height, dpi));
    }
    // The combo box's own height follows its font, its list's the items (whole rows).
    RECT list{}, combo = scaledRect(487, 466, 100, 200, dpi);
    SendMessageA(mainControl(kEditionCombo), CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&list));
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&list), 2);
    EXPECT_NEAR(list.left, combo.left, 1);
    EXPECT_NEAR(list.top, combo.top, 1);
    EXPECT_NEAR(list.right, combo.right, 1);
    EXPECT_LE(list.bottom, combo.bottom + 1);
    for (MainControl id : {kTitleLabel, kLoginLabel, kTreasureLabel, kEditionCombo, kTreasureCheck, kProgressLabel})
        EXPECT_EQ(fontHeight(mainControl(id)), scaled(12, dpi)) << "font of control " << id;
    for (MainControl id : kPictureButtons) {
        const Place& p = *std::find_if(std::begin(kPlaces), std::end(kPlaces), [&](const Place& q) { return q.id == id; });
        SIZE picture = pictureButtonPictureSize(mainControl(id));
        EXPECT_EQ(picture.cx, scaled(p.width, dpi)) << "picture of button " << id;
        EXPECT_EQ(picture.cy, scaled(p.height, dpi)) << "picture of button " << id;
    }
    // The progress strip fills its place.
    HWND strip = GetWindow(mainControl(kProgressLabel), GW_CHILD);
    ASSERT_TRUE(strip);
    RECT label{};
    GetClientRect(mainControl(kProgressLabel), &label);
    expectNear(placeOf(strip), label);

    // The background shown: the drawing for dpi where there is one, and in
    // every case the magenta pixels exactly the pixels outside the shape.
    auto background = static_cast<HDC>(GetPropA(window, "Vandra_Background"));
    ASSERT_TRUE(background);
    auto shown = HBITMAP(GetCurrentObject(background, OBJ_BITMAP));
    BITMAP size{};
    ASSERT_TRUE(GetObjectA(shown, sizeof size, &size));
    ASSERT_EQ(size.bmWidth, width);
    ASSERT_EQ(size.bmHeight, height);
    std::vector<std::uint32_t> pixels = pixelsOf(shown, width, height);
    const int scale = pictureScaleFor(dpi);
    if (dpi * 100 == scale * kBaseDpi) {
        EXPECT_TRUE(pixels == drawnBackground(scale, width, height));
    }
    const auto keys = std::count(pixels.begin(), pixels.end(), kKey);
    // Outside the rounded corners of radius 14 at 100 %, about.
    const double radius = 14.0 * dpi / kBaseDpi;
    EXPECT_NEAR(double(keys), 4 * (1 - 3.14159265 / 4) * radius * radius, 4 * radius);

    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(window, shape), ERROR);
    RECT box{};
    GetRgnBox(shape, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, width);
    EXPECT_EQ(box.bottom, height);
    std::vector<std::uint8_t> data(GetRegionData(shape, 0, nullptr));
    GetRegionData(shape, DWORD(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
    const auto* header = reinterpret_cast<const RGNDATAHEADER*>(data.data());
    const auto* rects = reinterpret_cast<const RECT*>(data.data() + header->dwSize);
    long long area = 0;
    for (DWORD i = 0; i < header->nCount; ++i)
        area += (long long)(rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
    EXPECT_EQ(area + keys, (long long)width * height);
    const auto key = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)] == kKey; };
    const POINT probes[] = {{0, 0},         {width - 1, 0},          {0, height - 1},     {width - 1, height - 1},
                            {width / 2, 0}, {0, height / 2},         {width - 1, height / 2},
                            {width / 2, height - 1}, {int(radius), int(radius)}, {width / 2, height / 2}};
    for (const POINT& p : probes) {
        EXPECT_EQ(PtInRegion(shape, p.x, p.y) != FALSE, !key(p.x, p.y)) << "point " << p.x << "," << p.y;
        const bool corner = (p.x == 0 || p.x == width - 1) && (p.y == 0 || p.y == height - 1);
        EXPECT_EQ(key(p.x, p.y), corner) << "point " << p.x << "," << p.y;
    }
    DeleteObject(shape);
}

// Tells the window it was moved to a screen of dpi, where the system suggests
// a place of the scaled size.
RECT moveToScreenOf(HWND window, int dpi) {
    RECT now{};
    GetWindowRect(window, &now);
    RECT suggested{now.left + 7, now.top + 5, now.left + 7 + scaled(620, dpi), now.top + 5 + scaled(540, dpi)};
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested));
    return suggested;
}

// The main window as the program starts it, against a scripted server on port
// 80 with a temporary documents and game folder; then moved across screens.
TEST(AtScaleMainWindow, IsLaidOutAtTheScreensDpiAndAgainOnAMoveToAnotherScale) {
    TempFolder folder;
    std::string base;
    auto server = LoopbackServer::onPort80([&](const LoopbackServer::Request& r) {
        if (r.head.find("/jx3/vandra/SeverList.xml") != std::string::npos)
            return LoopbackServer::answer(200, serverList(base));
        return LoopbackServer::answer(404, "");
    });
    ASSERT_TRUE(server);
    base = server->url("");
    std::string game = folder.path() + "game\\bin\\zhcn\\";
    folder.write("game\\bin\\zhcn\\JX3Client.exe", "MZ");
    folder.write("玄枢匣\\Vandra.ini", "[Setting]\r\nToolServerBase=" + base + "\r\nKingsoftUpdateBase=" + base +
                                          "\r\ngamepath_formal=" + game + "\r\nnowgametype=1\r\nifUpDataOnStart=false\r\n");
    RegistryValues registry;
    HWND window = startMainWindowIn(folder, registry, HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(window);
    expectLaidOutAt(window, systemDpi());
    for (int dpi : {144, 120, 192, 168, 110, 96, systemDpi()}) {
        RECT suggested = moveToScreenOf(window, dpi);
        RECT now{};
        GetWindowRect(window, &now);
        expectNear(now, suggested);
        expectLaidOutAt(window, dpi);
    }
    endMainWindowRun(window);
}

// The splash's size and the picture it hands to the system.
void expectSplashAt(HWND splash, int dpi) {
    SCOPED_TRACE(testing::Message() << "splash at " << dpi << " DPI");
    const int width = scaled(299, dpi), height = scaled(180, dpi);
    RECT place{};
    GetWindowRect(splash, &place);
    EXPECT_EQ(place.right - place.left, width);
    EXPECT_EQ(place.bottom - place.top, height);
    std::unique_ptr<Gdiplus::Bitmap> shown(composeWindow(splash));
    ASSERT_TRUE(shown);
    ASSERT_EQ(int(shown->GetWidth()), width);
    ASSERT_EQ(int(shown->GetHeight()), height);
    Gdiplus::Color corner, middle;
    shown->GetPixel(0, 0, &corner);
    shown->GetPixel(width / 2, height / 3, &middle);
    EXPECT_EQ(corner.GetA(), 0);  // rounded: the corner shows what lies behind
    EXPECT_EQ(middle.GetA(), 255);
    if (dpi * 100 != pictureScaleFor(dpi) * kBaseDpi) return;
    // At a drawn scale, the drawing itself, pixel for pixel.
    std::unique_ptr<Gdiplus::Image> drawn(loadResourceImage(pictureIdAt(101, dpi)));
    ASSERT_TRUE(drawn);
    auto& picture = static_cast<Gdiplus::Bitmap&>(*drawn);
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 5) {
            Gdiplus::Color a, b;
            shown->GetPixel(x, y, &a);
            picture.GetPixel(x, y, &b);
            if (a.GetA() == 255) ASSERT_EQ(a.GetValue(), b.GetValue()) << "pixel " << x << "," << y;
            else ASSERT_NEAR(a.GetA(), b.GetA(), 1) << "pixel " << x << "," << y;
        }
}

TEST(AtScaleSplash, IsSizedAndDrawnForTheScreensDpiAndForAnotherScaleOnAMove) {
    ASSERT_TRUE(startPngControlModule());
    TempFolder folder;
    LoopbackServer server([](const LoopbackServer::Request& r) {
        if (r.head.find("SeverList.xml") != std::string::npos) return LoopbackServer::answer(200, serverList("http://s"));
        return LoopbackServer::answer(404, "");
    });
    folder.write("玄枢匣\\Vandra.ini", "[Setting]\r\nToolServerBase=" + server.url("") + "\r\n");
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    bool checked = false;
    InitOptions options;
    options.documentsFolder = folder.path();
    options.onFailure = [] {};
    // Runs while the splash is on screen.
    options.whileFetching = [&] {
        HWND splash = threadWindowOfClass("ScWindow_VandraInit");
        ASSERT_TRUE(splash);
        expectSplashAt(splash, systemDpi());
        for (int dpi : {144, 120, 192, 110, systemDpi()}) {
            RECT now{};
            GetWindowRect(splash, &now);
            RECT suggested{now.left, now.top, now.left + scaled(299, dpi), now.top + scaled(180, dpi)};
            SendMessageA(splash, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested));
            expectSplashAt(splash, dpi);
        }
        checked = true;
    };
    runInitWindow(owner, options);
    EXPECT_TRUE(checked);
    DestroyWindow(owner);
    appState() = AppState{};
    // The start-up records the running program here; a test program must not stay recorded.
    RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Dravik\\Vandra");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dravik\\Vandra");
}

}  // namespace
