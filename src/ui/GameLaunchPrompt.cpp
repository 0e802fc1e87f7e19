#include "ui/GameLaunchPrompt.h"

#include "ui/DisplayScale.h"

namespace {

// One box at a time: the hook relabels the first window activated after it is set.
HHOOK relabelHook = nullptr;

void removeRelabelHook() {
    if (relabelHook) UnhookWindowsHookEx(relabelHook);
    relabelHook = nullptr;
}

// The box sizes its button for "OK": widen it about its centre to fit the new text.
void fitButtonToText(HWND button) {
    RECT place;
    if (!button || !GetWindowRect(button, &place)) return;
    MapWindowPoints(nullptr, GetParent(button), reinterpret_cast<POINT*>(&place), 2);
    HDC dc = GetDC(button);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(button, WM_GETFONT, 0, 0)));
    SIZE text{};
    GetTextExtentPoint32A(dc, kUpgradeButtonText, int(sizeof kUpgradeButtonText - 1), &text);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    int width = place.right - place.left, wanted = text.cx + scaled(16, windowDpi(button));
    if (wanted <= width) return;
    SetWindowPos(button, nullptr, place.left - (wanted - width) / 2, place.top, wanted, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND relabelledBox = nullptr;

// Some platforms lay the box's buttons out after its activation: fit once more
// from inside its modal loop.
void CALLBACK refitButton(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (IsWindow(relabelledBox)) fitButtonToText(GetDlgItem(relabelledBox, IDOK));
}

LRESULT CALLBACK relabelOkButton(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_ACTIVATE) {
        relabelledBox = reinterpret_cast<HWND>(wParam);
        SetDlgItemTextA(relabelledBox, IDOK, kUpgradeButtonText);
        fitButtonToText(GetDlgItem(relabelledBox, IDOK));
        SetTimer(nullptr, 0, 10, refitButton);
        removeRelabelHook();
    }
    return 0;
}

}  // namespace

void showOutdatedClientWarning(HWND owner) {
    HINSTANCE instance = owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE))
                               : GetModuleHandleA(nullptr);
    removeRelabelHook();
    relabelHook = SetWindowsHookExA(WH_CBT, relabelOkButton, instance, GetCurrentThreadId());
    MessageBoxA(owner, "您的游戏客户端版本过低，寻宝助手功能可能无法正常使用。\r\n请升级客户端后重试。",
                kOutdatedWarningCaption, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    // Never left behind to relabel some later window when the box was not activated.
    removeRelabelHook();
}

void showStartFailure(HWND owner, const std::string& text) {
    MessageBoxA(owner, text.c_str(), "提示", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}
