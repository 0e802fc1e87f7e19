#include "account/Login.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/Utf8Text.h"

#include <gtest/gtest.h>

namespace {

TEST(LoginRequest, BodyCarriesTheEncodedNameAndThePasswordDigest) {
    struct Case {
        const char* name;
        const char* account;
        const char* password;
        const char* body;
    } cases[] = {
        {"plain", "tester", "secret123",
         "action=login&mac=00-1A-2B-3C-4D-5E&username=tester&password=f2b14f68eb995facb3a1c35287b778d5bd785511"},
        // Non-ASCII as percent-encoded UTF-8; a space stays a space.
        {"Chinese and a space", "玩 家", "",
         "action=login&mac=00-1A-2B-3C-4D-5E&username=%E7%8E%A9 %E5%AE%B6"
         "&password=da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case& c : cases) {
        LoginJob job = makeLoginJob("http://tool", c.account, c.password, "00-1A-2B-3C-4D-5E");
        EXPECT_EQ(job.endpoint, "http://tool/jx3/vandra/login.php");
        EXPECT_EQ(loginBody(job), c.body) << c.name;
    }
}

TEST(LoginRequest, PostsWithTheThreeHeadersInOrder) {
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::answer(200, R"({"msgid":12,"data":"key"})");
    });
    LoginJob job = makeLoginJob(server.url(""), "tester", "secret123", "00-00-00-00-00-00");
    LoginReply reply = requestLogin(job);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.text, R"({"msgid":12,"data":"key"})");
    ASSERT_EQ(server.requests().size(), 1u);
    const LoopbackServer::Request request = server.requests()[0];
    EXPECT_EQ(request.head.rfind("POST /jx3/vandra/login.php HTTP/1.1\r\n", 0), 0u) << request.head;
    size_t type = request.head.find("Content-Type: application/x-www-form-urlencoded\r\n");
    size_t language = request.head.find("Accept-Language: zh-cn\r\n");
    size_t cache = request.head.find("Cache-Control: no-cache\r\n");
    ASSERT_NE(cache, std::string::npos);
    EXPECT_LT(type, language);
    EXPECT_LT(language, cache);
    EXPECT_EQ(textOf(request.body), loginBody(job));
}

// The reply reaches the JSON reader as UTF-8 whatever the server wrote it in:
// its charset, else code page 936 (this file's literals are GBK).
TEST(LoginRequest, ReplyTextIsUtf8ByItsCharsetOrGbk) {
    struct Case {
        const char* name;
        std::string body, headers, text;
    } cases[] = {
        {"gbkWithoutCharset", R"({"msgid":7,"msg":"密码错误"})", "", u8(u8R"({"msgid":7,"msg":"密码错误"})")},
        {"gbkNamed", R"({"msgid":12,"data":"k","msg":"成功"})", "Content-Type: text/html; charset=GBK\r\n",
         u8(u8R"({"msgid":12,"data":"k","msg":"成功"})")},
        {"utf8Named", u8(u8R"({"msgid":12,"data":"k","msg":"成功"})"), "Content-Type: application/json;charset=\"UTF-8\"\r\n",
         u8(u8R"({"msgid":12,"data":"k","msg":"成功"})")},
        {"utf8ByItsMark", "\xEF\xBB\xBF" + u8(u8R"({"msgid":7})"), "", u8(u8R"({"msgid":7})")},
        {"ascii", R"({"msgid":12,"data":"key"})", "Content-Type: text/plain\r\n", R"({"msgid":12,"data":"key"})"},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::answer(200, c.body, c.headers); });
        LoginReply reply = requestLogin(makeLoginJob(server.url(""), "a", "b", "m"));
        ASSERT_TRUE(reply.received) << c.name;
        EXPECT_EQ(reply.text, c.text) << c.name;
    }
}

TEST(LoginRequest, OnlyStatusOkCountsAsAReply) {
    LoopbackServer failing([](const LoopbackServer::Request&) { return LoopbackServer::answer(500, "{}"); });
    EXPECT_FALSE(requestLogin(makeLoginJob(failing.url(""), "a", "b", "m")).received);
    EXPECT_FALSE(requestLogin(makeLoginJob("http://127.0.0.1:9", "a", "b", "m")).received);
}

class LoginSettingsTest : public testing::Test {
protected:
    void SetUp() override { appState().configIniPath = folder.path() + "Vandra.ini"; }
    void TearDown() override {
        appState().configIniPath.clear();
        appState().authKey.clear();
        appState().userName.clear();
    }
    TempFolder folder;
};

TEST_F(LoginSettingsTest, SavedOnlyWhenAskedAndTheKeyProtected) {
    // Unticked: the session logs in, and what an earlier login saved is cleared.
    writeSetting(setting::userName.name, "earlier");
    writeAuthKey("earlier-key");
    acceptLogin("tester", "new-key", false);
    EXPECT_EQ(appState().authKey, "new-key");
    EXPECT_EQ(appState().userName, "tester");
    EXPECT_EQ(readSetting(setting::userName.name, "absent"), "absent");
    EXPECT_EQ(readAuthKey(), "");

    acceptLogin("tester", "new-key", true);
    // The stored value as the login left it: reading through readAuthKey would
    // protect a clear key first and hide that it was ever stored so.
    std::string raw = readSetting(setting::authKey);
    EXPECT_EQ(raw.rfind(kProtectedKeyMarker, 0), 0u) << raw;
    EXPECT_EQ(raw.find("new-key"), std::string::npos);  // never in the clear
    EXPECT_EQ(readSetting(setting::userName), "tester");
    EXPECT_EQ(readAuthKey(), "new-key");

    forgetLogin();
    EXPECT_EQ(appState().authKey, "");
    EXPECT_EQ(readAuthKey(), "");
    EXPECT_EQ(readSetting(setting::userName), "tester");
    EXPECT_EQ(appState().userName, "tester");
}

}  // namespace
