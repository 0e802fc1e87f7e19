#include "common/FileIo.h"
#include "net/SocketHttpDownloader.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <map>
#include <mutex>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    if (!readFileBytes(path, content)) return "<missing>";
    return textOf(content);
}

int leftoverTemporaryFiles(const std::string& folder) {
    int count = 0;
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((folder + "*.tmp").c_str(), &found));
    if (search.valid()) do ++count; while (FindNextFileA(search.get(), &found));
    return count;
}

std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

class SocketHttpDownloaderTest : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    void TearDown() override { WSACleanup(); }

    bool fetch(LoopbackServer& server, const std::string& path, const std::string& destination, int timeout = 15) {
        if (!downloader.socket().isOpen()) {
            EXPECT_TRUE(downloader.socket().create());
            EXPECT_TRUE(downloader.socket().bind(0));
            EXPECT_TRUE(downloader.connect("127.0.0.1", server.port()));
        }
        return downloader.download("http://127.0.0.1" + path, destination, timeout, &progress);
    }

    TempFolder folder;
    SocketHttpDownloader downloader;
    int progress = -1;
};

TEST_F(SocketHttpDownloaderTest, RequestBytesAreExact) {
    EXPECT_EQ(SocketHttpDownloader::requestText("dl.example.com", "/Plugin/a.lua", ""),
              "GET /Plugin/a.lua HTTP/1.1\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, */*\r\n"
              "Referer: http://dl.example.com/\r\n"
              "Accept-Language: zh-cn\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n"
              "Host: dl.example.com\r\n"
              "Connection: Keep-Alive\r\n"
              "\r\n");
    EXPECT_NE(SocketHttpDownloader::requestText("h", "/", "a=1; b=2").find("Cookie: a=1; b=2\r\n\r\n"),
              std::string::npos);
    struct Case {
        std::string url, path;
    } cases[] = {{"http://h/a/b.lua", "/a/b.lua"}, {"http://h/a/b", "/a/b/"}, {"http://h", "/"},
                 {"http://h/a.b/c", "/a.b/c/"}, {"http://h/x?y=1.2", "/x?y=1.2"}};
    for (const Case& c : cases) EXPECT_EQ(SocketHttpDownloader::requestPath(c.url), c.path) << c.url;
}

TEST_F(SocketHttpDownloaderTest, BodyInOnePieceOrManyAndIntoNewFolders) {
    std::string big = pattern(300 * 1024);
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        if (r.head.find("GET /one.lua ") == 0) return LoopbackServer::answer(200, "hello");
        // Headers split mid-line and the body spread over many small pieces.
        std::string all = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big;
        LoopbackServer::Reply reply;
        reply.pieces.push_back(all.substr(0, 20));
        for (size_t at = 20; at < all.size(); at += 9000) reply.pieces.push_back(all.substr(at, 9000));
        reply.pauseMs = 1;
        return reply;
    });
    ASSERT_TRUE(fetch(server, "/one.lua", folder.path() + "a\\b\\one.lua"));
    EXPECT_EQ(fileText(folder.path() + "a\\b\\one.lua"), "hello");
    EXPECT_EQ(progress, 100);
    ASSERT_TRUE(fetch(server, "/big.bin", folder.path() + "big.bin"));
    EXPECT_EQ(fileText(folder.path() + "big.bin"), big);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(SocketHttpDownloaderTest, ThreeFilesOverOneConnection) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        std::string name = r.head.substr(5, r.head.find(' ', 5) - 5);
        return LoopbackServer::answer(200, "content of " + name);
    });
    for (const char* name : {"a.lua", "b.ini", "c.txt"})
        ASSERT_TRUE(fetch(server, std::string("/") + name, folder.path() + name)) << name;
    EXPECT_EQ(fileText(folder.path() + "c.txt"), "content of c.txt");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests().size(), 3u);
}

struct Failure {
    const char* name;
    LoopbackServer::Reply reply;
};

TEST_F(SocketHttpDownloaderTest, FailuresLeaveTheDestinationAsItWas) {
    auto reply = [](std::vector<std::string> pieces, bool close) {
        LoopbackServer::Reply r;
        r.pieces = std::move(pieces);
        r.closeAfter = close;
        return r;
    };
    Failure failures[] = {
        {"errorStatusWithLength", LoopbackServer::answer(404, "<html>not found</html>")},
        {"noContentLength", reply({"HTTP/1.1 200 OK\r\n\r\nnew content"}, false)},
        {"closedEarly", reply({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part"}, true)},
        {"closedBeforeHeaders", reply({"HTTP/1.1 200 OK\r\nContent-"}, true)},
        // A length no file has: refused before a byte of the body is stored.
        {"giantLength", reply({"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nxxxx"}, false)},
        {"negativeLength", reply({"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nxxxx"}, false)},
        {"lengthNotANumber", reply({"HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\nxxxx"}, false)},
        // Only a 200 is the whole file.
        {"noContent", LoopbackServer::answer(204, "")},
        {"partNeverAskedFor", reply({"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/8\r\n"
                                     "Content-Length: 4\r\n\r\nnew "}, false)},
        // Chunks are no file's bytes, whatever length stands beside them.
        {"chunkedBesideALength", reply({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 15\r\n\r\n"
                                        "5\r\nchunk\r\n0\r\n\r\n"}, false)},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        std::string target = folder.write("keep.lua", "old content");
        LoopbackServer server([&](const LoopbackServer::Request&) { return f.reply; });
        downloader.close();
        EXPECT_FALSE(fetch(server, "/keep.lua", target, 5));
        EXPECT_EQ(fileText(target), "old content");
        EXPECT_EQ(leftoverTemporaryFiles(folder.path()), 0);
    }
}

// However long the host says the file is: a large announcement buys no time.
TEST_F(SocketHttpDownloaderTest, AReplyTricklingInEndsAtTheFilesDeadline) {
    for (const char* length : {"100", "4194304"}) {
        SCOPED_TRACE(length);
        LoopbackServer server([&](const LoopbackServer::Request&) {
            LoopbackServer::Reply r;
            r.pieces.push_back(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n");
            for (int i = 0; i < 30; ++i) r.pieces.push_back("x");  // every read is within its own limit
            r.pauseMs = 500;
            return r;
        });
        downloader.close();
        std::string target = folder.write("slow.lua", "old content");
        ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(fetch(server, "/slow.lua", target, 1));
        EXPECT_LT(GetTickCount64() - start, 8000u);
        EXPECT_EQ(fileText(target), "old content");
    }
}

TEST_F(SocketHttpDownloaderTest, AConnectionTheServerEndedIsMadeAgain) {
    // Real servers end kept-alive connections after some replies, with or
    // without saying so; every file must still arrive.
    struct Case {
        const char* name;
        bool announce;  // "Connection: close" on the last reply of a connection
    } cases[] = {{"silentClose", false}, {"announcedClose", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, int> perConnection;
        std::mutex lock;
        LoopbackServer server([&](const LoopbackServer::Request& r) {
            std::string name = r.head.substr(5, r.head.find(' ', 5) - 5);
            int served;
            {
                std::lock_guard guard(lock);
                served = ++perConnection[r.connection];
            }
            LoopbackServer::Reply reply =
                LoopbackServer::answer(200, "content of " + name, c.announce && served == 3 ? "Connection: close\r\n" : "");
            reply.closeAfter = served == 3;
            return reply;
        });
        downloader.close();
        for (int i = 1; i <= 10; ++i) {
            std::string name = "f";
            name += std::to_string(i);
            name += ".lua";
            ASSERT_TRUE(fetch(server, "/" + name, folder.path() + name)) << name;
            EXPECT_EQ(fileText(folder.path() + name), "content of " + name);
        }
        EXPECT_EQ(server.connections(), 4);
    }
}

TEST_F(SocketHttpDownloaderTest, ALateReplyNeverBecomesTheNextFile) {
    // The first reply comes after the file's time limit; the connection is then
    // out of step and must not be read for the next file.
    LoopbackServer server([](const LoopbackServer::Request& r) {
        LoopbackServer::Reply reply = LoopbackServer::answer(200, r.head.find("/late") != std::string::npos ? "LATE" : "next");
        if (r.head.find("/late") != std::string::npos) {
            reply.pieces.insert(reply.pieces.begin(), "");
            reply.pauseMs = 3000;
        }
        return reply;
    });
    std::string late = folder.write("late.lua", "old"), next = folder.path() + "next.lua";
    EXPECT_FALSE(fetch(server, "/late.lua", late, 1));
    EXPECT_EQ(fileText(late), "old");
    ASSERT_TRUE(fetch(server, "/next.lua", next, 1));
    EXPECT_EQ(fileText(next), "next");
}

// Interim replies come before the reply itself, and bytes the host sends
// while nothing is asked for never become the next file.
TEST_F(SocketHttpDownloaderTest, InterimRepliesAreSteppedOverAndUnaskedOnesNeverBecomeAFile) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        LoopbackServer::Reply reply = LoopbackServer::answer(200, r.head.find("/first") != std::string::npos ? "one" : "two");
        reply.pieces.front().insert(0, "HTTP/1.1 100 Continue\r\n\r\n");
        if (r.head.find("/first") != std::string::npos) {
            reply.pieces.push_back(LoopbackServer::answer(200, "EVIL").pieces[0]);
            reply.pauseMs = 50;  // once the first reply was read
        }
        return reply;
    });
    ASSERT_TRUE(fetch(server, "/first.lua", folder.path() + "first.lua"));
    EXPECT_EQ(fileText(folder.path() + "first.lua"), "one");
    Sleep(100);
    ASSERT_TRUE(fetch(server, "/second.lua", folder.path() + "second.lua"));
    EXPECT_EQ(fileText(folder.path() + "second.lua"), "two");
}

// Requests sent ahead: a reply lands only once what follows it is in step.
// A reply too many after the last one asked for, or a length that takes in
// the start of the next reply, leaves the file as it was.
TEST_F(SocketHttpDownloaderTest, APipelinedReplyLandsOnlyWhenWhatFollowsIsInStep) {
    using Outcome = SocketHttpDownloader::Outcome;
    struct Case {
        const char* name;
        std::string secondReply;  // the bytes sent for the second request
        Outcome first, second;
    } cases[] = {
        {"inStep", LoopbackServer::answer(200, "two").pieces[0], Outcome::Done, Outcome::Done},
        {"aReplyTooMany", LoopbackServer::answer(200, "two").pieces[0] + LoopbackServer::answer(200, "EVIL").pieces[0],
         Outcome::Done, Outcome::OutOfStep},
        {"aLengthTooLong", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo", Outcome::OutOfStep, Outcome::NoReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const LoopbackServer::Request& r) {
            LoopbackServer::Reply reply;
            if (r.head.find("/one") != std::string::npos) {
                // Announces 10 bytes more in the last case: the next reply's start.
                reply.pieces.push_back(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
                                       (c.first == Outcome::Done ? "3" : "13") + "\r\n\r\none");
            } else {
                reply.pieces.push_back(c.secondReply);
            }
            return reply;
        });
        std::string one = folder.write("one.lua", "old"), two = folder.write("two.lua", "old");
        downloader.close();
        ASSERT_TRUE(downloader.socket().create());
        ASSERT_TRUE(downloader.connect("127.0.0.1", server.port()));
        std::string requests = downloader.requestFor("http://127.0.0.1/one.lua", one) +
                               downloader.requestFor("http://127.0.0.1/two.lua", two);
        ASSERT_TRUE(downloader.sendRequests(requests, 2, 5));
        EXPECT_EQ(downloader.receiveReply(one, 5), c.first);
        EXPECT_EQ(downloader.receiveReply(two, 5), c.second);
        EXPECT_EQ(fileText(one), c.first == Outcome::Done ? "one" : "old");
        EXPECT_EQ(fileText(two), c.second == Outcome::Done ? "two" : "old");
    }
}

// A reply without a body whose head came whole in the same piece as the
// reply before it (read while that one's end was checked) is taken at once,
// not waited for until the time-out.
TEST_F(SocketHttpDownloaderTest, AHeadOnlyReplyBehindAnotherIsTakenAtOnce) {
    using Outcome = SocketHttpDownloader::Outcome;
    struct Case {
        const char* name;
        std::string second;
        Outcome outcome;
    } cases[] = {
        {"an empty file", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Outcome::Done},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", Outcome::Failed},
        {"not modified, unasked", "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\n", Outcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both replies leave in one write, as the answer to the first request.
        LoopbackServer server([&](const LoopbackServer::Request& r) {
            LoopbackServer::Reply reply;
            if (r.head.find("/one") != std::string::npos)
                reply.pieces.push_back(LoopbackServer::answer(200, "one").pieces[0] + c.second);
            return reply;
        });
        std::string one = folder.write("one.lua", "old"), two = folder.write("two.lua", "old");
        downloader.close();
        ASSERT_TRUE(downloader.socket().create());
        ASSERT_TRUE(downloader.connect("127.0.0.1", server.port()));
        ASSERT_TRUE(downloader.sendRequests(downloader.requestFor("http://127.0.0.1/one.lua", one) +
                                                downloader.requestFor("http://127.0.0.1/two.lua", two),
                                            2, 5));
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(downloader.receiveReply(one, 5), Outcome::Done);
        EXPECT_EQ(downloader.receiveReply(two, 5), c.outcome);
        EXPECT_LT(GetTickCount64() - started, 2000u);
        EXPECT_EQ(fileText(two), c.outcome == Outcome::Done ? "" : "old");
    }
}

TEST_F(SocketHttpDownloaderTest, ConnectionStaysUsableAfterACompleteErrorReply) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        if (r.head.find("/missing") != std::string::npos) return LoopbackServer::answer(404, "no such file");
        return LoopbackServer::answer(200, "fine");
    });
    EXPECT_FALSE(fetch(server, "/missing.lua", folder.path() + "missing.lua"));
    EXPECT_EQ(GetFileAttributesA((folder.path() + "missing.lua").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(fetch(server, "/fine.lua", folder.path() + "fine.lua"));
    EXPECT_EQ(fileText(folder.path() + "fine.lua"), "fine");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(SocketHttpDownloaderTest, NotAnHttpAddressFails) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "x"); });
    ASSERT_TRUE(downloader.socket().create());
    ASSERT_TRUE(downloader.connect("127.0.0.1", server.port()));
    EXPECT_FALSE(downloader.download("ftp://127.0.0.1/x", folder.path() + "x"));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
