#include "account/Login.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "app/WorkerGuard.h"
#include "net/Digest.h"
#include "net/Encoding.h"
#include "net/HttpRequest.h"
#include "net/Workers.h"

#include <objbase.h>

namespace {

constexpr long kPhaseLimitMs = 6000;

}  // namespace

std::string loginEndpoint(const std::string& toolServerBase) { return toolServerBase + "/jx3/vandra/login.php"; }

LoginJob makeLoginJob(const std::string& toolServerBase, const std::string& account, const std::string& password,
                      const std::string& macAddress) {
    return {loginEndpoint(toolServerBase), urlEncode(account), hashHex(password, DigestAlgorithm::Sha1), macAddress};
}

std::string loginBody(const LoginJob& job) {
    return "action=login&mac=" + job.macAddress + "&username=" + job.encodedAccount + "&password=" +
           job.passwordDigest;
}

LoginReply requestLogin(const LoginJob& job) {
    ComForThread com;
    LoginReply reply;
    HttpRequest request;
    if (!request.create()) return reply;
    request.setTimeouts(kPhaseLimitMs, kPhaseLimitMs, kPhaseLimitMs, kPhaseLimitMs);
    if (!request.open("POST", job.endpoint)) return reply;
    request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRequestHeader("Accept-Language", "zh-cn");
    request.setRequestHeader("Cache-Control", "no-cache");
    if (!request.send(bytesOf(loginBody(job))) || request.statusText() != "OK") return reply;
    reply.received = true;
    // The JSON reader takes UTF-8; servers here answer in GBK as often as not.
    reply.text = utf8OfReplyText(request.responseBody(), request.responseHeader("Content-Type"));
    return reply;
}

bool startLoginWorker(LoginJob job, std::function<void(LoginReply)> report) {
    return startWorker([job = std::move(job), report = std::move(report)] {
               report(resultOrFailure("函数_登录", LoginReply{}, [&] { return requestLogin(job); }));
           }) != 0;
}

void acceptLogin(const std::string& account, const std::string& authKey, bool saveAccount) {
    AppState& state = appState();
    state.authKey = authKey;
    if (saveAccount) {
        writeSetting(setting::userName.name, account);
        writeAuthKey(authKey);
    } else {
        // Unticked means nothing is kept: a key saved by an earlier login would log in at the next start.
        writeSetting(setting::userName.name);
        writeAuthKey("");
    }
    state.userName = account;
}

void forgetLogin() {
    appState().authKey.clear();
    writeAuthKey("");
}
