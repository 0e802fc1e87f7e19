#pragma once
// Logging in to the account server and what a login changes. The window of
// the login is ui/LoginWindow; this is the part that works without it.
#include "core/AccountReplies.h"

#include <functional>
#include <string>

// What the login worker sends, as copies made on the window's thread.
struct LoginJob {
    std::string endpoint;        // toolServerBase + "/jx3/vandra/login.php"
    std::string encodedAccount;  // urlEncode of the account name
    std::string passwordDigest;  // SHA-1 of the GBK password, 40 lower-case digits
    std::string macAddress;
};

std::string loginEndpoint(const std::string& toolServerBase);
LoginJob makeLoginJob(const std::string& toolServerBase, const std::string& account, const std::string& password,
                      const std::string& macAddress);
std::string loginBody(const LoginJob& job);

struct LoginReply {
    bool received = false;  // status text "OK"
    std::string text;       // the reply body as UTF-8 text, when received
};

// The request on the calling thread (COM initialised and released here).
LoginReply requestLogin(const LoginJob& job);
// The same on a worker thread that reports once; false when it could not start.
bool startLoginWorker(LoginJob job, std::function<void(LoginReply)> report);

// LoginVerdict and evaluateLoginReply: core/AccountReplies.h.

// A confirmed login: the key and the name in appState(), and in the settings
// when the user asked to keep them; otherwise any saved ones are cleared.
void acceptLogin(const std::string& account, const std::string& authKey, bool saveAccount);
// A logout: the key goes from memory and from the settings; the name stays.
void forgetLogin();

// The texts the login shows.
namespace login_text {
inline constexpr char kConnectFailed[] = "连接登录服务器失败！请稍后重试……";
inline constexpr char kWrongPassword[] = "帐号或密码错误！";
inline constexpr char kUnknown[] = "未知错误";
inline constexpr char kLoggedIn[] = "登录成功，您现在可以上传下载用户配置了。";
inline constexpr char kLoggedOut[] = "登录状态注销成功！";
inline constexpr char kConfirmLogout[] = "您确认要注销登录状态吗？";
}  // namespace login_text
