#pragma once
// The login window "用户登录": account, password, whether to keep them, and
// the login request on a worker. A successful login closes it.
#include "ui/AccountDialogParts.h"

#include <windows.h>

#include <functional>
#include <string>

struct LoginWindowInputs {
    std::string toolServerBase;    // the login endpoint is below it
    std::string savedUserName;     // put into the account box
    std::string registerPageUrl;   // opened by 注册帐号
    MessagePrompt prompt;          // the system's message box when empty
    std::function<void(const std::string& url)> openPage;  // the system's handler for web addresses when empty
    // The main window's part of a confirmed login (the name to show).
    std::function<void(const std::string& userName)> applyLoggedIn;
};

// Opens the window modally over owner and returns once it is gone: true when
// the user logged in.
bool runLoginWindow(HWND owner, const LoginWindowInputs& inputs);
// The same window, not modal (for tests).
HWND createLoginWindow(HWND owner, const LoginWindowInputs& inputs);
// The menu item and the button: inputs from the settings and appState().
void showLoginWindow(HWND owner);

inline constexpr char kLoginWindowClass[] = "ScWindow_VandraLogin";

// Control ids, for tests.
enum LoginControl : int {
    kLoginAccountEdit = 1001,
    kLoginPasswordEdit,
    kLoginSaveCheck,
    kLoginRegisterButton,
    kLoginOkButton = IDOK,
    kLoginCancelButton = IDCANCEL,
};
