/*
 * Checks three ways of fetching over HTTP against a LoopbackServer: whole-reply calls, a download
 * that reports progress by window message, and a session that is opened and then read in pieces.
 * Each test scripts the server's reply, runs the client, and compares the returned bytes, often
 * with the recorded request or the posted codes as well. The first two signal failure by returning
 * an empty result, so size caps, short bodies and absent servers are all tested through emptiness.
 * The progress tests also need a window on the test's own thread, whose queue they read once the
 * fetch has returned.
 */
#include "net/HttpTransport.h"
#include "net/InetSession.h"
#include "net/ProgressDownload.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(HttpTransport, GetAddsTheDefaultHeaders) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(404, "page"); });
    std::string url = server.url("/list.php?x=1");
    EXPECT_EQ(httpRequestText(url), "page");  // the status is not examined
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0].head;
    // Comparing find with 0 requires the request line to open the head, not merely to occur in it.
    EXPECT_EQ(head.find("GET /list.php?x=1 HTTP/1.1\r\n"), 0u);
    EXPECT_NE(head.find("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                        "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
                        "application/msword, */*\r\n"),
              std::string::npos);
    // With no options given, the requested URL itself is sent as the Referer.
    EXPECT_NE(head.find("Referer: " + url + "\r\n"), std::string::npos);
    EXPECT_NE(head.find("Accept-Language: zh-cn\r\n"), std::string::npos);
    EXPECT_NE(head.find("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"), std::string::npos);
}

TEST(HttpTransport, PostSendsTheFormAndKeepsTheCallersHeaders) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "delete ok"); });
    HttpRequestOptions options;
    // The method is given in lower case but must reach the server as POST, as the request line
    // below checks.
    options.method = "post";
    options.body = "action=del&name=\xD6\xD0";
    // Header names match without regard to case: "accept" and "REFERER" must each suppress the
    // default header of that name. Defaults the caller did not name, such as Content-Type, are
    // still added.
    options.extraHeaders = "accept: text/plain\r\nREFERER: http://x/\r\n";
    EXPECT_EQ(httpRequestText(server.url("/del.php"), options), "delete ok");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0].head;
    EXPECT_EQ(head.find("POST /del.php HTTP/1.1\r\n"), 0u);
    EXPECT_EQ(head.find("Accept: image/gif"), std::string::npos);
    EXPECT_EQ(head.find("Referer: http://127"), std::string::npos);
    EXPECT_NE(head.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    // The length counts bytes, not characters: 16 for "action=del&name=" plus the two GBK bytes
    // gives 18.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(options.body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(textOf(requests[0].body), options.body);
}

TEST(HttpTransport, NoServerGivesEmptyBytes) {
    int port;
    {
        LoopbackServer gone([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "x"); });
        port = gone.port();
    }
    // No exception and no error code is expected when nothing listens on the port; emptiness is
    // the only signal.
    EXPECT_TRUE(httpRequest("http://127.0.0.1:" + std::to_string(port) + "/").empty());
}

// A reply longer than its caller's cap is a failure, never a cut-off body.
TEST(HttpTransport, AReplyOverTheCallersCapIsEmpty) {
    const std::string body(5000, 'x');
    LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::answer(200, body); });
    HttpRequestOptions options;
    // The body has 5000 bytes, so a cap of 4999 is one too small and gives nothing, while 5000
    // fits exactly. Zero does not mean "accept no bytes": the full body comes back.
    for (size_t cap : {size_t(4999), size_t(5000), size_t(0)}) {
        options.maxBytes = cap;
        EXPECT_EQ(httpRequestText(server.url("/list.php"), options), cap == 4999 ? "" : body) << cap;
    }
}

// Gives each test a window that is never shown and a registered message number, then collects what
// the download posts there as pairs of code and value.
class ProgressDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        message = RegisterWindowMessageA("Vandra_Test_Progress");
    }
    void TearDown() override { DestroyWindow(window); }
    std::vector<std::pair<WPARAM, LPARAM>> posted() {
        std::vector<std::pair<WPARAM, LPARAM>> codes;
        MSG m;
        while (PeekMessageA(&m, window, message, message, PM_REMOVE)) codes.emplace_back(m.wParam, m.lParam);
        return codes;
    }
    HWND window{};
    UINT message{};
};

// With a known length the sequence is 4 with the total, then 8 with a percentage, then 16 with the
// bytes received. For this body that means (4, 40000), some 8s ending in (8, 100), and (16,
// 40000).
TEST_F(ProgressDownloadTest, CodesWithALength) {
    std::string body(40000, 'x');
    LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::answer(200, body); });
    EXPECT_EQ(textOf(fetchWithProgress(server.url("/Price.Zip"), window, message)), body);
    auto codes = posted();
    // Must be fatal: the checks below index from the end and would run off a shorter list.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), std::make_pair(WPARAM(4), LPARAM(40000)));
    EXPECT_EQ(codes[codes.size() - 2], std::make_pair(WPARAM(8), LPARAM(100)));
    EXPECT_EQ(codes.back(), std::make_pair(WPARAM(16), LPARAM(40000)));
    for (size_t i = 1; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i].first, 8u);
}

TEST_F(ProgressDownloadTest, CodesWithoutALength) {
    LoopbackServer server([](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        // There is no Content-Length, so closing the connection is what ends the body. It arrives
        // in two parts with a pause between, and the client must join "abc" and "defgh" into 8
        // bytes.
        reply.pieces = {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", "defgh"};
        reply.pauseMs = 50;
        reply.closeAfter = true;
        return reply;
    });
    EXPECT_EQ(textOf(fetchWithProgress(server.url("/x"), window, message)), "abcdefgh");
    auto codes = posted();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), std::make_pair(WPARAM(4), LPARAM(0)));
    // Without a total no percentage can be worked out, so progress is still reported but its value
    // stays 0. Only the final 16 carries a size.
    for (size_t i = 1; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], std::make_pair(WPARAM(8), LPARAM(0)));
    EXPECT_EQ(codes.back(), std::make_pair(WPARAM(16), LPARAM(8)));
}

TEST_F(ProgressDownloadTest, ErrorReplyOrNoServerFails) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(404, "missing"); });
    EXPECT_TRUE(fetchWithProgress(server.url("/x"), window, message).empty());
    // Exactly one message is expected: an error status fails before any 4 or 8 is posted. A
    // refused connection gives the same pair below.
    EXPECT_EQ(posted(), (std::vector<std::pair<WPARAM, LPARAM>>{{64, 2}}));
    int port;
    {
        LoopbackServer gone([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "x"); });
        port = gone.port();
    }
    EXPECT_TRUE(fetchWithProgress("http://127.0.0.1:" + std::to_string(port) + "/", window, message).empty());
    EXPECT_EQ(posted(), (std::vector<std::pair<WPARAM, LPARAM>>{{64, 2}}));
}

TEST_F(ProgressDownloadTest, ShortOrOversizedBodiesFail) {
    // The price archive and the program come this way: a part is never a file,
    // nor is an empty body, and no memory is taken on the server's word or
    // beyond what the caller's file can be.
    const std::string unannounced = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        std::string reply;
        // Rows that leave this out run with kMaxBodyBytes. The last two pass 299 against a
        // 300-byte body, one byte too many, once with the length announced and once without.
        size_t maxBytes = kMaxBodyBytes;
    } cases[] = {
        {"closedBeforeTheAnnouncedLength", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(300, 'p')},
        {"lengthBeyondTheCap", "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n" + std::string(300, 'p')},
        {"emptyBody", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"emptyUnannouncedBody", unannounced},
        {"announcedBeyondTheCallersCap", "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + std::string(300, 'p'), 299},
        {"unannouncedBeyondTheCallersCap", unannounced + std::string(300, 'p'), 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const LoopbackServer::Request&) {
            LoopbackServer::Reply reply;
            reply.pieces = {c.reply};
            reply.closeAfter = true;
            return reply;
        });
        EXPECT_TRUE(fetchWithProgress(server.url("/Price.Zip"), window, message, c.maxBytes).empty());
        auto codes = posted();
        ASSERT_FALSE(codes.empty());
        // Value 3 marks a body that was refused or incomplete, as opposed to the 2 for an error
        // status or no connection. Start and progress codes may come before it, so only the last
        // entry is compared.
        EXPECT_EQ(codes.back(), std::make_pair(WPARAM(64), LPARAM(3)));
        // A 16 would tell the window that the download had succeeded, so it must not appear
        // anywhere in a failed run.
        for (const auto& code : codes) EXPECT_NE(code.first, 16u);
    }
}

TEST(InetSession, CollectsCookiesAndSendsThemBack) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        if (r.head.find("GET /login") == 0)
            return LoopbackServer::answer(200, "12345", "Set-Cookie: sid=abc; path=/\r\nSet-Cookie: lang=zh\r\n");
        return LoopbackServer::answer(200, "file body");
    });
    InetSession session;
    std::string cookies = "old=1";
    std::string url = server.url("/login");
    // open returns the body length, 5 for "12345". The cookies string works both ways: its old
    // value is sent with this request, then replaced by what the reply sets.
    EXPECT_EQ(session.open(url.substr(7), cookies), 5);  // "http://" is added
    // Only the name and value of each Set-Cookie are kept, joined by "; ". The path attribute is
    // dropped, and so is old=1.
    EXPECT_EQ(cookies, "sid=abc; lang=zh");
    EXPECT_EQ(textOf(session.read(100)), "12345");
    // An empty read marks the end of the body.
    EXPECT_TRUE(session.read(100).empty());

    std::string path = server.url("/Interface\\a\\b.lua");
    // The session is reused for a second request. Backslashes in the path go out as forward
    // slashes, and since this reply sets no cookies, the string keeps its earlier value.
    EXPECT_EQ(session.open(path, cookies), 9);
    EXPECT_EQ(cookies, "sid=abc; lang=zh");
    EXPECT_EQ(session.status(), 200u);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The platform may put a blank after the colon; the value must arrive unchanged.
    EXPECT_TRUE(std::regex_search(requests[0].head, std::regex("\r\nCookie: ?old=1\r\n")));
    EXPECT_EQ(requests[1].head.find("GET /Interface/a/b.lua "), 0u);
    EXPECT_TRUE(std::regex_search(requests[1].head, std::regex("\r\nCookie: ?sid=abc; lang=zh\r\n")));
}

}  // namespace
