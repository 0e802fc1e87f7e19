#include "ui/LoginWindow.h"

#include "account/Login.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/WindowMessages.h"
#include "net/Machine.h"
#include "ui/MainWindow.h"
#include "ui/ModalLoop.h"

#include <shellapi.h>

namespace {

using dialog_parts::Control;

constexpr int kClientWidth = 294, kClientHeight = 153;

constexpr Control kControls[] = {
    {"STATIC", SS_ICON, 10, 7, 16, 16, "", 0},  // 图片框_注意
    {"STATIC", SS_LEFT, 33, 8, 242, 17, "您可以使用岚启通行证或岚启Ｚｅｐｈ的帐号登录", 0},
    {"STATIC", SS_LEFT, 18, 39, 30, 12, "帐号：", 0},
    {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, 62, 35, 200, 20, "", kLoginAccountEdit},
    {"STATIC", SS_LEFT, 18, 69, 30, 12, "密码：", 0},
    {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 62, 65, 200, 20, "", kLoginPasswordEdit},
    {"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 60, 94, 165, 13, "保存帐号（网吧用户忌用）", kLoginSaveCheck},
    {"STATIC", SS_ETCHEDHORZ, 4, 115, 285, 3, "", 0},  // 线_A
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 5, 122, 80, 24, "注册帐号(&R)", kLoginRegisterButton},
    {"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, 151, 122, 65, 24, "登录(&L)", kLoginOkButton},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 223, 122, 65, 24, "取消(&Q)", kLoginCancelButton},
};

struct WindowData {
    LoginWindowInputs inputs;
    HWND owner = nullptr;
    bool reenableOwner = false;
    bool* loggedIn = nullptr;
    UINT loginMessage = 0;
    std::shared_ptr<Mailbox<LoginReply>> replies = std::make_shared<Mailbox<LoginReply>>();
};

WindowData* dataOf(HWND window) { return reinterpret_cast<WindowData*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

void setBusy(HWND window, bool busy) {
    EnableWindow(GetDlgItem(window, kLoginOkButton), !busy);
    EnableWindow(GetDlgItem(window, kLoginCancelButton), !busy);
}

void finish(HWND window) {
    WindowData* data = dataOf(window);
    releaseOwner(data->owner, data->reenableOwner);
    DestroyWindow(window);
}

void onLoginClicked(HWND window) {
    WindowData* data = dataOf(window);
    setBusy(window, true);
    AppState& state = appState();
    state.macAddress = primaryMacAddress();
    LoginJob job = makeLoginJob(data->inputs.toolServerBase, dialog_parts::text(GetDlgItem(window, kLoginAccountEdit)),
                                dialog_parts::text(GetDlgItem(window, kLoginPasswordEdit)), state.macAddress);
    auto replies = data->replies;
    UINT message = data->loginMessage;
    bool started = startLoginWorker(std::move(job), [window, message, replies](LoginReply reply) {
        bool received = reply.received;
        replies->put(std::move(reply));
        PostMessageA(window, message, received ? 1 : 0, 0);
    });
    if (!started) {
        logLine("登录线程创建失败");
        setBusy(window, false);
        showMessage(data->inputs.prompt, window, login_text::kConnectFailed, "提示", MB_OK | MB_ICONQUESTION);
    }
}

void onLoginReply(HWND window, WPARAM received) {
    WindowData* data = dataOf(window);
    std::optional<LoginReply> reply = data->replies->take();
    setBusy(window, false);
    MessagePrompt prompt = data->inputs.prompt;  // the window's data goes with the window
    if (!received || !reply) {
        showMessage(prompt, window, login_text::kConnectFailed, "提示", MB_OK | MB_ICONQUESTION);
        return;
    }
    LoginVerdict verdict = evaluateLoginReply(reply->text);
    if (verdict.kind == LoginVerdict::kWrongPassword) {
        showMessage(prompt, window, login_text::kWrongPassword, "", MB_OK);
        return;
    }
    if (verdict.kind != LoginVerdict::kLoggedIn) {
        showMessage(prompt, window, login_text::kUnknown, "", MB_OK);
        return;
    }
    std::string account = dialog_parts::text(GetDlgItem(window, kLoginAccountEdit));
    acceptLogin(account, verdict.authKey, IsDlgButtonChecked(window, kLoginSaveCheck) == BST_CHECKED);
    if (data->inputs.applyLoggedIn) data->inputs.applyLoggedIn(account);
    if (data->loggedIn) *data->loggedIn = true;
    HWND owner = data->owner;
    finish(window);
    showMessage(prompt, owner, login_text::kLoggedIn, "登录提示", MB_OK | MB_ICONINFORMATION);
}

void onCommand(HWND window, int id, int code) {
    WindowData* data = dataOf(window);
    if (code == EN_SETFOCUS) {
        // Whatever was typed is replaced by typing again.
        SendMessageA(GetDlgItem(window, id), EM_SETSEL, 0, -1);
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
    case kLoginOkButton:
        if (IsWindowEnabled(GetDlgItem(window, kLoginOkButton))) onLoginClicked(window);
        break;
    case kLoginCancelButton:
        if (IsWindowEnabled(GetDlgItem(window, kLoginCancelButton))) finish(window);
        break;
    case kLoginRegisterButton:
        if (data->inputs.openPage) data->inputs.openPage(data->inputs.registerPageUrl);
        else ShellExecuteA(window, "open", data->inputs.registerPageUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        break;
    }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowData* data = dataOf(window);
    if (data && message == data->loginMessage) {
        onLoginReply(window, wParam);
        return 0;
    }
    switch (message) {
    case WM_CREATE: {
        data = reinterpret_cast<WindowData*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
        data->loginMessage = RegisterWindowMessageA(msg::kLogin);
        for (const Control& c : kControls) dialog_parts::create(window, c);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkColor(HDC(wParam), GetSysColor(COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
        onCommand(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        // Not while a request is in flight: its answer has to find the window.
        if (IsWindowEnabled(GetDlgItem(window, kLoginOkButton))) finish(window);
        return 0;
    case WM_DESTROY:
        if (data) releaseOwner(data->owner, data->reenableOwner);
        return 0;
    case WM_NCDESTROY:
        delete data;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createWindow(HWND owner, std::unique_ptr<WindowData> data) {
    registerDialogClass(kLoginWindowClass, windowProcedure);
    data->owner = owner;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    POINT at = dialog_parts::centredOver(owner, width, height);
    std::string saved = data->inputs.savedUserName;
    HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, kLoginWindowClass, "用户登录", style, at.x, at.y, width, height,
                                  owner, nullptr, GetModuleHandleA(nullptr), data.get());
    if (!window) {
        logLine("登录窗口创建失败");
        return nullptr;
    }
    data.release();  // the window's from here, freed at WM_NCDESTROY
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongPtrA(child, GWL_STYLE) & SS_ICON) {
            SendMessageA(child, STM_SETICON, WPARAM(smallInformationIcon()), 0);
            break;
        }
    }
    SetDlgItemTextA(window, kLoginAccountEdit, saved.c_str());
    dialog_parts::setClientSize(window, kClientWidth, kClientHeight);
    SetFocus(GetDlgItem(window, saved.empty() ? kLoginAccountEdit : kLoginPasswordEdit));
    return window;
}

}  // namespace

HWND createLoginWindow(HWND owner, const LoginWindowInputs& inputs) {
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    return createWindow(owner, std::move(data));
}

bool runLoginWindow(HWND owner, const LoginWindowInputs& inputs) {
    bool loggedIn = false;
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    data->loggedIn = &loggedIn;
    WindowData* shared = data.get();
    HWND window = createWindow(owner, std::move(data));
    if (!window) return false;
    shared->reenableOwner = disableOwner(owner);
    showModal(window, GetDlgItem(window, shared->inputs.savedUserName.empty() ? kLoginAccountEdit : kLoginPasswordEdit));
    return loggedIn;
}

void showLoginWindow(HWND owner) {
    LoginWindowInputs inputs;
    inputs.toolServerBase = readSetting(setting::toolServerBase);
    inputs.savedUserName = readSetting(setting::userName);
    inputs.registerPageUrl = readSetting(setting::registerPageUrl);
    inputs.applyLoggedIn = showLoggedIn;
    runLoginWindow(owner, inputs);
}
