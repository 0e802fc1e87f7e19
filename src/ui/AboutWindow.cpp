#include "ui/AboutWindow.h"

#include "app/AppState.h"
#include "ui/PictureControls.h"
#include "ui/WindowFrame.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <memory>
#include <string>

namespace {

constexpr int kPictureId = 1, kNameLabel = 2, kSecondLabel = 3, kOkButton = 4;
constexpr int kAboutPicture = 225;

std::unique_ptr<Gdiplus::Image> picture;

const std::string nameLine = std::string("玄枢匣 V") + kProgramVersionText + " 版";

// The picture is drawn by the window (owner-drawn) at the window's scale.
const ControlLayout kControls[] = {
    {"STATIC", SS_OWNERDRAW, 24, 14, 48, 48, "", kPictureId},
    {"STATIC", 0, 96, 18, 180, 16, nameLine.c_str(), kNameLabel},
    {"STATIC", 0, 96, 39, 190, 16, "剑侠情缘网络版叁 插件与配置助手", kSecondLabel},
    {"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 159, 72, 100, 30, "确定(&Q)", kOkButton},
};

std::optional<LRESULT> aboutProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
    case WM_DPICHANGED:
        // The picture drawn nearest the window's scale, at its size there.
        picture.reset(loadPictureAt(kAboutPicture, 48, 48, frameDpi(window)));
        break;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
        if (picture) Gdiplus::Graphics(item->hDC).DrawImage(picture.get(), 0, 0, picture->GetWidth(), picture->GetHeight());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kOkButton || LOWORD(wParam) == IDCANCEL) DestroyWindow(window);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        picture.reset();
        return 0;
    }
    return std::nullopt;
}

const WindowLayout kFrame{kAboutWindowClass, "关于 玄枢匣", 293, 140, aboutProcedure, kControls};

}  // namespace

void showAboutWindow(HWND owner) {
    HWND window = createDialogWindow(kFrame, owner, std::make_unique<FrameWindow>(), 0, nullptr);
    if (!window) return;
    runDialogWindow(window, kOkButton);
    SetForegroundWindow(owner);
}
