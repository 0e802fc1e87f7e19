#include "ui/GameLaunchPrompt.h"

namespace {

// One box at a time: the hook relabels the first window activated after it is set.
HHOOK relabelHook = nullptr;

void removeRelabelHook() {
    if (relabelHook) UnhookWindowsHookEx(relabelHook);
    relabelHook = nullptr;
}

LRESULT CALLBACK relabelOkButton(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_ACTIVATE) {
        SetDlgItemTextA(reinterpret_cast<HWND>(wParam), IDOK, kUpgradeButtonText);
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
