/*
 * Runs HttpRequest against a LoopbackServer inside the test process, so the bytes on both ends of
 * a connection can be compared. The fixture opens COM, creates one client and sets its timeouts
 * before each test body. A test then calls open, sets headers if it needs them, calls send, and
 * reads status and body from the same object. Where a server answers, the recorded requests show
 * what really went out.
 */
#include "net/HttpRequest.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <optional>

namespace {

class HttpRequestTest : public testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // A failed create is fatal here, so the test body is skipped, though TearDown still runs.
        ASSERT_TRUE(owned.emplace().create());
        owned->setTimeouts(6000, 6000, 15000, 10000);
    }
    void TearDown() override {
        // The client must be destroyed while COM is still initialised. A plain member would live
        // until after TearDown, hence the optional.
        owned.reset();
        CoUninitialize();
    }
    std::optional<HttpRequest> owned;
};

TEST_F(HttpRequestTest, GetReturnsStatusAndRawBody) {
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    std::string body("\x00\xFF\xD6\xD0 binary\r\n", 12);
    LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::answer(200, body); });
    ASSERT_TRUE(owned->open("GET", server.url("/jx3/vandra/SeverList.xml")));
    ASSERT_TRUE(owned->send());
    EXPECT_EQ(owned->status(), 200);
    EXPECT_EQ(owned->statusText(), "OK");
    EXPECT_EQ(textOf(owned->responseBody()), body);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head.substr(0, 35), "GET /jx3/vandra/SeverList.xml HTTP/");
}

TEST_F(HttpRequestTest, PostSendsHeadersAndTheExactGbkBody) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "verify OK"); });
    // The body mixes raw GBK bytes with an already escaped %2B. Both must arrive as written,
    // neither converted nor escaped a second time.
    const std::string form = "action=check&name=\xD6\xD0\xCE\xC4&authkey=a%2Bb";
    ASSERT_TRUE(owned->open("POST", server.url("/jx3/vandra/login.php")));
    owned->setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    owned->setRequestHeader("Cache-Control", "no-cache");
    owned->setRequestHeader("Accept-Language", "zh-cn");
    ASSERT_TRUE(owned->send(bytesOf(form)));
    EXPECT_EQ(owned->status(), 200);
    EXPECT_EQ(owned->responseText(), "verify OK");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0].head;
    EXPECT_EQ(head.substr(0, 30), "POST /jx3/vandra/login.php HTT");
    EXPECT_NE(head.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(head.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_NE(head.find("Accept-Language: zh-cn\r\n"), std::string::npos);
    EXPECT_EQ(textOf(requests[0].body), form);
}

TEST_F(HttpRequestTest, ErrorStatusIsNotSuccess) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(404, "<html>no</html>"); });
    ASSERT_TRUE(owned->open("GET", server.url("/missing")));
    // The result of send is left unchecked: what matters is that the 404 and its page stay
    // readable afterwards.
    owned->send();
    EXPECT_EQ(owned->status(), 404);
    EXPECT_EQ(textOf(owned->responseBody()), "<html>no</html>");
}

TEST_F(HttpRequestTest, TimeOutAndRefusedConnectionNeverReadAs200) {
    LoopbackServer silent([](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        reply.neverAnswer = true;
        return reply;
    });
    // Shorter limits than the fixture's keep the wait on a server that never answers brief.
    owned->setTimeouts(1000, 1000, 1000, 500);
    ASSERT_TRUE(owned->open("GET", silent.url("/slow")));
    EXPECT_FALSE(owned->send());
    EXPECT_EQ(owned->status(), 0);
    EXPECT_TRUE(owned->responseBody().empty());

    // The port number outlives its server: the inner block destroys it before the request is made.
    int closedPort;
    {
        LoopbackServer gone([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, ""); });
        closedPort = gone.port();
    }
    // The same object is opened again after a failed send, so a failure must not block the next
    // request.
    ASSERT_TRUE(owned->open("GET", "http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    EXPECT_FALSE(owned->send());
    EXPECT_EQ(owned->status(), 0);
}

}  // namespace
