#include "ui/AboutWindow.h"

#include "app/AppState.h"
#include "ui/PictureControls.h"
#include "ui/ModalLoop.h"

#include <objidl.h>
#include <propidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include <memory>
#include <string>

namespace {

constexpr char kAboutClass[] = "ScWindow_VandraAbout";
constexpr int kPictureId = 1, kNameLabel = 2, kSecondLabel = 3, kOkButton = 4;
constexpr int kAboutPicture = 225;

std::unique_ptr<Gdiplus::Image> picture;

LRESULT CALLBACK aboutProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        auto font = WPARAM(appState().uiFont ? appState().uiFont : GetStockObject(DEFAULT_GUI_FONT));
        auto child = [&](const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
            HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window,
                                     HMENU(INT_PTR(id)), nullptr, nullptr);
            SendMessageA(c, WM_SETFONT, font, FALSE);
        };
        child("STATIC", "", SS_OWNERDRAW, 24, 14, 48, 48, kPictureId);
        child("STATIC", (std::string("玄枢匣 V") + kProgramVersionText + " 版").c_str(), 0, 96, 18, 180, 16, kNameLabel);
        child("STATIC", "剑侠情缘网络版叁 插件与配置助手", 0, 96, 39, 190, 16, kSecondLabel);
        child("BUTTON", "确定(&Q)", BS_DEFPUSHBUTTON | WS_TABSTOP, 159, 72, 100, 30, kOkButton);
        picture.reset(loadResourceImage(kAboutPicture));
        return 0;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
        if (picture) Gdiplus::Graphics(item->hDC).DrawImage(picture.get(), 0, 0, 48, 48);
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
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void showAboutWindow(HWND owner) {
    registerDialogClass(kAboutClass, aboutProcedure);
    RECT frame{0, 0, 293, 140};
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AdjustWindowRect(&frame, style, FALSE);
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    int x = (ownerRect.left + ownerRect.right - w) / 2, y = (ownerRect.top + ownerRect.bottom - h) / 2;
    HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, kAboutClass, "关于 玄枢匣", style, x, y, w, h, owner, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window) return;
    EnableWindow(owner, FALSE);
    ShowWindow(window, SW_SHOW);
    runModalLoop(window);
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
}
