#include "ui/LoginWindow.h"

#include "account/Login.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/WindowMessages.h"
#include "net/Machine.h"
#include "ui/MainWindow.h"
#include "ui/WindowFrame.h"

#include <shellapi.h>

namespace {

constexpr int kClientWidth = 294, kClientHeight = 153;

constexpr ControlLayout kControls[] = {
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

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr WindowLayout kFrame{kLoginWindowClass, "用户登录", kClientWidth, kClientHeight, windowProcedure, kControls};

struct WindowData : FrameWindow {
    LoginWindowInputs inputs;
    bool* loggedIn = nullptr;
    UINT loginMessage = 0;
    std::shared_ptr<Mailbox<LoginReply>> replies = std::make_shared<Mailbox<LoginReply>>();
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }

void setBusy(HWND window, bool busy) {
    EnableWindow(GetDlgItem(window, kLoginOkButton), !busy);
    EnableWindow(GetDlgItem(window, kLoginCancelButton), !busy);
}

void finish(HWND window) {
    releaseFrameOwner(window);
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

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM) {
    WindowData* data = dataOf(window);
    if (data && message == data->loginMessage) {
        onLoginReply(window, wParam);
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        data->loginMessage = RegisterWindowMessageA(msg::kLogin);
        return 0;
    case WM_COMMAND:
        onCommand(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        // Not while a request is in flight: its answer has to find the window.
        if (IsWindowEnabled(GetDlgItem(window, kLoginOkButton))) finish(window);
        return 0;
    }
    return std::nullopt;
}

HWND createWindow(HWND owner, std::unique_ptr<WindowData> data) {
    std::string saved = data->inputs.savedUserName;
    HWND window = createDialogWindow(kFrame, owner, std::move(data), 0, "登录窗口创建失败");
    if (!window) return nullptr;
    SetDlgItemTextA(window, kLoginAccountEdit, saved.c_str());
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
    bool named = !inputs.savedUserName.empty();
    runDialogWindow(createWindow(owner, std::move(data)), named ? kLoginPasswordEdit : kLoginAccountEdit);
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
