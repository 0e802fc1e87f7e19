#include "common/FileIo.h"
#include "net/FetchPool.h"
#include "net/SocketHttpDownloader.h"
#include "support/CaseName.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <map>
#include <mutex>
#include <set>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

constexpr int kFiles = 24;

std::string nameOf(int i) { return "f" + std::to_string(i) + ".lua"; }

// Distinct bodies; one long enough to be written in several pieces.
std::string bodyOf(const std::string& name) {
    return name == "f5.lua" ? std::string(300 * 1024, 'z') + name : "content of " + name;
}

enum class Act { Serve, NotFound, HangUp, ServeThenClose, Ignore };

// A connection that ends before its reply costs a file this many requests at most.
constexpr int kMostRequestsPerFile = 3;

// What the host does with a request, from the request's connection, its
// number on that connection (from 1), the file's number, the connection that
// sent the first request of the run, and how often the host hung up so far.
struct HostRule {
    const char* name;
    Act (*act)(int connection, int nth, int file, int firstConnection, int hungUp);
    bool (*fails)(int file);  // the files expected to fail; none when null
    bool oneConnection;  // every answer must come over one connection
    int hangUps;         // expected, or -1 when it depends on timing
};

HostRule rules[] = {
    {"allServed", [](int, int, int, int, int) { return Act::Serve; }, nullptr, false, 0},
    // Extra connections are ended before any answer: the run falls back to one.
    {"onlyOneConnection", [](int c, int, int, int first, int) { return c == first ? Act::Serve : Act::HangUp; },
     nullptr, true, -1},
    // A server that serves one connection at a time: the others are taken
    // but never answered.
    {"oneConnectionAtATime", [](int c, int, int, int first, int) { return c == first ? Act::Serve : Act::Ignore; },
     nullptr, true, 0},
    // The first connection to reach its third request ends there without a
    // word (24 files over at most 6 connections: one always does); that file
    // is asked for again on another connection.
    {"closedMidQueue", [](int, int nth, int, int, int hungUp) { return nth == 3 && !hungUp ? Act::HangUp : Act::Serve; },
     nullptr, false, 1},
    // A per-connection limit announced with "Connection: close".
    {"limitPerConnection", [](int, int nth, int, int, int) { return nth == 2 ? Act::ServeThenClose : Act::Serve; },
     nullptr, false, 0},
    // Every fourth file is missing, whichever connection asks for it.
    {"missingFiles", [](int, int, int f, int, int) { return f % 4 == 1 ? Act::NotFound : Act::Serve; },
     [](int f) { return f % 4 == 1; }, false, 0},
    // One file is never answered, on any connection: it alone fails, after a
    // bounded number of requests. (Served after ten, so that a run asking
    // without end still ends and fails here rather than at the time limit.)
    {"oneFileAlwaysHungUp", [](int, int, int f, int, int hungUp) { return f == 7 && hungUp < 10 ? Act::HangUp : Act::Serve; },
     [](int f) { return f == 7; }, false, kMostRequestsPerFile},
};

class Recorder : public FetchReporter {
public:
    void fileStarting(std::size_t index) override { events.push_back({int(index), 's'}); }
    void fileDone(std::size_t index, bool arrived) override { events.push_back({int(index), arrived ? 'd' : 'f'}); }
    std::vector<std::pair<int, char>> events;
};

class FetchPoolTest : public testing::TestWithParam<HostRule> {
protected:
    void SetUp() override {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    void TearDown() override { WSACleanup(); }
    TempFolder folder;
};

TEST_P(FetchPoolTest, EveryFileOnceWithTheSameRequestOnEveryConnection) {
    const HostRule& rule = GetParam();
    std::mutex lock;
    std::map<int, int> perConnection;
    std::map<std::string, int> answered, asked;  // per path: replies that were sent, requests
    std::set<int> answeringConnections;
    int firstConnection = 0, hungUp = 0;
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        std::string name = path.substr(path.rfind('/') + 1);
        std::lock_guard guard(lock);
        ++asked[path];
        if (!firstConnection) firstConnection = r.connection;
        Act act = rule.act(r.connection, ++perConnection[r.connection], std::atoi(name.c_str() + 1), firstConnection,
                           hungUp);
        if (act == Act::HangUp) {
            ++hungUp;
            LoopbackServer::Reply reply;
            reply.closeAfter = true;
            return reply;
        }
        if (act == Act::Ignore) {
            LoopbackServer::Reply reply;
            reply.neverAnswer = true;
            return reply;
        }
        ++answered[path];
        answeringConnections.insert(r.connection);
        if (act == Act::NotFound) return LoopbackServer::answer(404, "missing");
        LoopbackServer::Reply reply =
            LoopbackServer::answer(200, bodyOf(name), act == Act::ServeThenClose ? "Connection: close\r\n" : "");
        reply.closeAfter = act == Act::ServeThenClose;
        return reply;
    });
    FetchJob job;
    job.host = "127.0.0.1";
    job.port = server.port();
    job.timeoutSeconds = 2;
    for (int i = 0; i < kFiles; ++i) {
        std::string destination = folder.path() + "p" + std::to_string(i % 3) + "\\" + nameOf(i);
        if (i % 4 == 1) folder.write("p" + std::to_string(i % 3) + "\\" + nameOf(i), "old");
        job.items.push_back({"http://127.0.0.1/Interface/p/" + nameOf(i), destination, {}});
    }
    Recorder recorder;
    FetchResult result = fetchFiles(job, recorder);

    int failed = 0;
    for (int i = 0; i < kFiles; ++i) {
        std::string path = "/Interface/p/" + nameOf(i);
        bool fails = rule.fails && rule.fails(i);
        failed += fails;
        std::string before = i % 4 == 1 ? "old" : "<missing>";
        EXPECT_EQ(fileText(job.items[size_t(i)].destination), fails ? before : bodyOf(nameOf(i))) << i;
        // Never lost, never fetched twice, never asked for without end.
        if (!fails) {
            EXPECT_EQ(answered[path], 1) << i;
        }
        EXPECT_LE(answered[path], 1) << i;
        EXPECT_LE(asked[path], kMostRequestsPerFile) << i;
    }
    EXPECT_EQ(result.failed, failed);
    EXPECT_FALSE(result.connectFailed);
    if (rule.hangUps >= 0) {
        EXPECT_EQ(hungUp, rule.hangUps);
    }
    if (rule.oneConnection) {
        EXPECT_EQ(answeringConnections.size(), 1u);
    } else {
        EXPECT_GT(answeringConnections.size(), 1u);
    }
    // The request bytes do not depend on the connection that sends them.
    for (const LoopbackServer::Request& r : server.requests()) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        EXPECT_EQ(r.head + "\r\n", SocketHttpDownloader::requestText("127.0.0.1", path, "")) << r.connection;
    }
    // Each file starts once and is done once, after its start.
    std::map<int, std::string> seen;
    for (auto [index, event] : recorder.events) seen[index] += event;
    ASSERT_EQ(seen.size(), size_t(kFiles));
    for (auto& [index, events] : seen) EXPECT_TRUE(events == "sd" || events == "sf") << index << " " << events;
    EXPECT_EQ(recorder.events.size(), size_t(2 * kFiles));
}

INSTANTIATE_TEST_SUITE_P(Hosts, FetchPoolTest, testing::ValuesIn(rules), CaseName());

TEST(FetchPool, AnUnreachableHostFailsEveryFileWithoutStartingOne) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    TempFolder folder;
    int port = 0;
    {
        LoopbackServer closed([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "x"); });
        port = closed.port();
    }
    FetchJob job;
    job.host = "127.0.0.1";
    job.port = port;
    for (int i = 0; i < 5; ++i) job.items.push_back({"http://127.0.0.1/" + nameOf(i), folder.path() + nameOf(i), {}});
    Recorder recorder;
    FetchResult result = fetchFiles(job, recorder);
    EXPECT_TRUE(result.connectFailed);
    EXPECT_EQ(result.failed, 5);
    EXPECT_EQ(recorder.events.size(), 5u);
    for (auto [index, event] : recorder.events) EXPECT_EQ(event, 'f') << index;
    EXPECT_EQ(fileText(folder.path() + nameOf(0)), "<missing>");
    WSACleanup();
}

TEST(FetchPool, AStopEndsTheRunAndCountsTheRestAsFailed) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    TempFolder folder;
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "x"); });
    FetchJob job;
    job.host = "127.0.0.1";
    job.port = server.port();
    job.connections = 1;
    for (int i = 0; i < 10; ++i) job.items.push_back({"http://127.0.0.1/" + nameOf(i), folder.path() + nameOf(i), {}});
    Recorder recorder;
    int asked = 0;
    FetchResult result = fetchFiles(job, recorder, [&] { return ++asked > 3; });
    EXPECT_EQ(result.failed, 7);
    EXPECT_EQ(server.requests().size(), 3u);
    WSACleanup();
}

}  // namespace
