#include "common/FileIo.h"
#include "net/FetchPool.h"
#include "net/SocketHttpDownloader.h"
#include "support/CaseName.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

constexpr int kFiles = 24;

std::string nameOf(int i) { return "f" + std::to_string(i) + ".lua"; }

// count files of one folder on port of 127.0.0.1, written into folder.
FetchJob plainJob(int port, int count, const std::string& folder) {
    FetchJob job;
    job.host = "127.0.0.1";
    job.port = port;
    for (int i = 0; i < count; ++i) job.items.push_back({"http://127.0.0.1/" + nameOf(i), folder + nameOf(i), {}});
    return job;
}

// Distinct bodies; one long enough to be written in several pieces.
std::string bodyOf(const std::string& name) {
    return name == "f5.lua" ? std::string(300 * 1024, 'z') + name : "content of " + name;
}

enum class Act {
    Serve,
    NotFound,
    HangUp,           // end the connection without answering
    ServeThenClose,   // answer with "Connection: close", then end the connection
    ServeThenHangUp,  // answer, then end the connection without saying so
    ServeDropQueued,  // answer, and forget the requests that came behind this one
    ServeTooLong,     // answer, with bytes past the announced body
    ServeTooShort,    // answer, announcing 10 bytes more than the body
    ServeAfterContinue,  // an interim "100 Continue" before the reply
    NoContent,        // 204, length 0
    Partial,          // 206 with the first half, never asked for
    Chunked,          // chunks, with a Content-Length beside them
    Ignore,
};

// A connection that ends before its reply costs a file this many requests at most.
constexpr int kMostRequestsPerFile = 3;

// What the host knows when a request comes: the request's connection, its
// number on that connection (from 1), the file's number, the connection that
// sent the first request of the run, how often the host hung up so far,
// whether later requests had already arrived behind it, and how often this
// file was answered before.
struct Seen {
    int connection, nth, file, firstConnection, hungUp;
    bool moreQueued;
    int answeredBefore;
};

struct HostRule {
    const char* name;
    Act (*act)(const Seen&);
    bool (*fails)(int file);  // the files expected to fail; none when null
    bool oneConnection;  // every answer must come over one connection
    int hangUps;         // expected, or -1 when it depends on timing
    // A reply the host sent may be refused as out of step and asked for
    // again: a file is then answered more than once (but still written once).
    int mostAnswers = 1;
    // Answers everything in order: requests must have gone out ahead of their replies.
    bool inStep = false;
    // Runs that outlast the first batches: files and connections of the run,
    // its time-out, and the most seconds it may take (0: any).
    int files = kFiles, connections = 6, timeoutSeconds = 2, mostSeconds = 0;
    // Later connections (made after the first ones ended) still send
    // requests ahead; and more than one of them is at work at once.
    bool laterAhead = false, laterAtOnce = false;
};

HostRule rules[] = {
    {"allServed", [](const Seen&) { return Act::Serve; }, nullptr, false, 0, 1, true},
    // Extra connections are ended before any answer: the run falls back to one.
    {"onlyOneConnection", [](const Seen& s) { return s.connection == s.firstConnection ? Act::Serve : Act::HangUp; },
     nullptr, true, -1},
    // A server that serves one connection at a time: the others are taken
    // but never answered.
    {"oneConnectionAtATime",
     [](const Seen& s) { return s.connection == s.firstConnection ? Act::Serve : Act::Ignore; }, nullptr, true, 0},
    // The first connection to reach its third request ends there without a
    // word (24 files over at most 6 connections: one always does); that file
    // and those sent behind it are asked for again on another connection.
    {"closedMidQueue", [](const Seen& s) { return s.nth == 3 && !s.hungUp ? Act::HangUp : Act::Serve; }, nullptr, false,
     1},
    // A per-connection limit announced with "Connection: close" (as a real
    // server's limit of requests per connection): what was sent behind the
    // last reply goes again on a new connection.
    {"limitPerConnection", [](const Seen& s) { return s.nth == 2 ? Act::ServeThenClose : Act::Serve; }, nullptr, false,
     0},
    // The same limit without a word: the connection just ends after the third reply.
    {"silentLimitPerConnection", [](const Seen& s) { return s.nth == 3 ? Act::ServeThenHangUp : Act::Serve; }, nullptr,
     false, 0},
    // A server that reads one request at a time and loses what came behind
    // it: the dropped requests go again, one at a time.
    {"answersOnlyTheFirstOfABatch", [](const Seen& s) { return s.moreQueued ? Act::ServeDropQueued : Act::Serve; },
     nullptr, false, 0},
    // The first reply of file 4 runs past its announced length into the next
    // reply: what follows it is no status line, so neither file 4 nor the
    // one behind it lands from these replies; both are asked for again.
    {"replyLongerThanAnnounced",
     [](const Seen& s) { return s.file == 4 && !s.answeredBefore ? Act::ServeTooLong : Act::Serve; }, nullptr, false, 0,
     2},
    // The first reply on each connection announces 10 bytes more than it
    // has and takes in the start of the next reply: neither file is known to
    // be its own, both are asked for again.
    {"replyShorterThanAnnounced",
     [](const Seen& s) { return s.nth == 1 && s.moreQueued && !s.answeredBefore ? Act::ServeTooShort : Act::Serve; },
     nullptr, false, 0, 2},
    // Every reply after an interim one, as a server that always says "100 Continue".
    {"interimRepliesFirst", [](const Seen&) { return Act::ServeAfterContinue; }, nullptr, false, 0, 1, true},
    // Replies that are not the whole file: an empty 204, a 206 never asked
    // for, chunks beside a length (whether requests go ahead or one at a
    // time; chunks leave the connection out of step, so they are asked for
    // as often as a file may be, and a reply behind them twice).
    {"notTheWholeFile",
     [](const Seen& s) {
         return s.file == 2 ? Act::NoContent : s.file == 3 ? Act::Partial : s.file == 6 ? Act::Chunked : Act::Serve;
     },
     [](int f) { return f == 2 || f == 3 || f == 6; }, false, 0, kMostRequestsPerFile},
    // A host that ends every connection after its first reply, without a
    // word: a request that crossed the end is asked for again, not failed.
    {"oneReplyPerConnection", [](const Seen& s) { return s.nth == 1 ? Act::ServeThenHangUp : Act::HangUp; }, nullptr,
     false, -1},
    // The host that drops requests sent behind the first, on runs longer
    // than the first batches: nothing may go out while a batch is
    // unanswered (a later reply would be taken for an earlier file), and the
    // brief wait, not the time-out, is what a dropped request costs.
    {"answersOnlyTheFirstOfABatchOverOneConnection",
     [](const Seen& s) { return s.moreQueued ? Act::ServeDropQueued : Act::Serve; }, nullptr, false, 0, 1, false, 30, 1},
    {"answersOnlyTheFirstOfABatchOverTwoConnections",
     [](const Seen& s) { return s.moreQueued ? Act::ServeDropQueued : Act::Serve; }, nullptr, false, 0, 1, false, 30, 2},
    {"answersOnlyTheFirstOfABatchWithALongTimeOut",
     [](const Seen& s) { return s.moreQueued ? Act::ServeDropQueued : Act::Serve; }, nullptr, false, 0, 1, false, 12, 6,
     12, 8},
    // An announced limit of two replies per connection over a long list:
    // the connections made after it still send requests ahead.
    {"limitPerConnectionOverALongList", [](const Seen& s) { return s.nth == 2 ? Act::ServeThenClose : Act::Serve; },
     nullptr, false, 0, 1, true, 60, 6, 2, 0, true},
    // Each connection ended at its third request, over a long list: the
    // connections are made again, and the run keeps more than one.
    {"everyConnectionEndedAtItsThirdRequest", [](const Seen& s) { return s.nth == 3 ? Act::HangUp : Act::Serve; },
     nullptr, false, -1, 1, false, 36, 6, 2, 0, false, true},
    // The same with requests sent one at a time (the host drops those sent
    // ahead) and each connection ended after a count of its own: a
    // connection that answered and then ended is made again, not given up.
    {"connectionsEndedOneRequestAtATime",
     [](const Seen& s) {
         return s.nth == 3 + s.connection % 4 ? Act::HangUp : s.moreQueued ? Act::ServeDropQueued : Act::Serve;
     },
     nullptr, false, -1, 1, false, 36, 6, 2, 0, false, true},
    // Every fourth file is missing, whichever connection asks for it.
    {"missingFiles", [](const Seen& s) { return s.file % 4 == 1 ? Act::NotFound : Act::Serve; },
     [](int f) { return f % 4 == 1; }, false, 0},
    // One file is never answered, on any connection: it alone fails, after a
    // bounded number of requests. (Served after ten, so that a run asking
    // without end still ends and fails here rather than at the time limit.)
    {"oneFileAlwaysHungUp", [](const Seen& s) { return s.file == 7 && s.hungUp < 10 ? Act::HangUp : Act::Serve; },
     [](int f) { return f == 7; }, false, kMostRequestsPerFile},
};

// Counts what lands in place of each file, and how big it was.
class WriteCounter : public FileKeeper {
public:
    Outcome beforeReplace(const std::string& path, const FileStamp& incoming) override {
        std::lock_guard guard(lock_);
        ++writes[path];
        sizes[path] = incoming.size;
        return Outcome::NothingMoved;
    }
    void replaceFailed(const std::string& path) override {
        std::lock_guard guard(lock_);
        --writes[path];
    }
    std::map<std::string, int> writes;
    std::map<std::string, unsigned long long> sizes;

private:
    std::mutex lock_;
};

class Recorder : public FetchReporter {
public:
    void fileStarting(std::size_t index) override { events.push_back({int(index), 's'}); }
    void fileDone(std::size_t index, FetchOutcome outcome) override {
        events.push_back({int(index), fileIsCurrent(outcome) ? 'd' : 'f'});
    }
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
    int firstConnection = 0, hungUp = 0, sentAhead = 0;
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        std::string name = path.substr(path.rfind('/') + 1);
        std::lock_guard guard(lock);
        ++asked[path];
        if (!firstConnection) firstConnection = r.connection;
        if (r.moreQueued) ++sentAhead;
        Act act = rule.act({r.connection, ++perConnection[r.connection], std::atoi(name.c_str() + 1), firstConnection,
                            hungUp, r.moreQueued, answered[path]});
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
        const std::string body = bodyOf(name);
        if (act == Act::NoContent) return LoopbackServer::answer(204, "");
        if (act == Act::Partial) {
            return LoopbackServer::answer(206, body.substr(0, body.size() / 2),
                                          "Content-Range: bytes 0-" + std::to_string(body.size() / 2 - 1) + "/" +
                                              std::to_string(body.size()) + "\r\n");
        }
        if (act == Act::Chunked) {
            LoopbackServer::Reply reply;
            std::string chunks = "5\r\nchunk\r\n0\r\n\r\n";
            reply.pieces.push_back("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: " +
                                   std::to_string(chunks.size()) + "\r\n\r\n" + chunks);
            return reply;
        }
        if (act == Act::ServeTooShort) {
            LoopbackServer::Reply reply;
            reply.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 10) +
                                   "\r\n\r\n" + body);
            return reply;
        }
        LoopbackServer::Reply reply =
            LoopbackServer::answer(200, body, act == Act::ServeThenClose ? "Connection: close\r\n" : "");
        reply.closeAfter = act == Act::ServeThenClose || act == Act::ServeThenHangUp;
        reply.dropQueued = act == Act::ServeDropQueued;
        if (act == Act::ServeTooLong) reply.pieces.back() += "tail of a reply that belongs to no request";
        if (act == Act::ServeAfterContinue) reply.pieces.front().insert(0, "HTTP/1.1 100 Continue\r\n\r\n");
        return reply;
    });
    FetchJob job;
    job.host = "127.0.0.1";
    job.port = server.port();
    job.timeoutSeconds = rule.timeoutSeconds;
    job.connections = rule.connections;
    const int files = rule.files;
    for (int i = 0; i < files; ++i) {
        std::string destination = folder.path() + "p" + std::to_string(i % 3) + "\\" + nameOf(i);
        if (i % 4 == 1) folder.write("p" + std::to_string(i % 3) + "\\" + nameOf(i), "old");
        job.items.push_back({"http://127.0.0.1/Interface/p/" + nameOf(i), destination, {}});
    }
    WriteCounter written;
    job.keeper = &written;
    Recorder recorder;
    const ULONGLONG started = GetTickCount64();
    FetchResult result = fetchFiles(job, recorder);
    const ULONGLONG tookMs = GetTickCount64() - started;
    if (rule.mostSeconds) {
        EXPECT_LT(tookMs, ULONGLONG(rule.mostSeconds) * 1000);
    }

    int failed = 0;
    for (int i = 0; i < files; ++i) {
        std::string path = "/Interface/p/" + nameOf(i);
        bool fails = rule.fails && rule.fails(i);
        failed += fails;
        std::string before = i % 4 == 1 ? "old" : "<missing>";
        EXPECT_EQ(fileText(job.items[size_t(i)].destination), fails ? before : bodyOf(nameOf(i))) << i;
        // Never lost, written once with its own bytes, never asked for without end.
        const std::string& destination = job.items[size_t(i)].destination;
        EXPECT_EQ(written.writes[destination], fails ? 0 : 1) << i;
        if (!fails) {
            EXPECT_EQ(written.sizes[destination], bodyOf(nameOf(i)).size()) << i;
            EXPECT_GE(answered[path], 1) << i;
        }
        EXPECT_LE(answered[path], rule.mostAnswers) << i;
        EXPECT_LE(asked[path], kMostRequestsPerFile) << i;
    }
    // Requests go out ahead of their replies wherever the host answers them all in order.
    if (rule.inStep) {
        EXPECT_GT(sentAhead, 0);
    }
    EXPECT_EQ(result.failed, failed);
    EXPECT_FALSE(result.connectFailed);
    if (rule.hangUps >= 0) {
        EXPECT_EQ(hungUp, rule.hangUps);
    }
    if (rule.oneConnection) {
        EXPECT_EQ(answeringConnections.size(), 1u);
    } else if (rule.connections > 1) {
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
    ASSERT_EQ(seen.size(), size_t(files));
    for (auto& [index, events] : seen) EXPECT_TRUE(events == "sd" || events == "sf") << index << " " << events;
    EXPECT_EQ(recorder.events.size(), size_t(2 * files));
    // The connections made after the first ones: requests ahead on them,
    // and two of them at work at once (their requests interleave).
    std::map<int, std::pair<size_t, size_t>> laterSpans;  // first and last request of each
    bool laterSentAhead = false;
    const std::vector<LoopbackServer::Request> all = server.requests();
    for (size_t at = 0; at < all.size(); ++at) {
        if (all[at].connection <= rule.connections) continue;
        laterSentAhead = laterSentAhead || all[at].moreQueued;
        auto [span, added] = laterSpans.try_emplace(all[at].connection, at, at);
        span->second.second = at;
    }
    if (rule.laterAhead) {
        EXPECT_TRUE(laterSentAhead);
    }
    if (rule.laterAtOnce) {
        bool atOnce = false;
        for (auto& [a, spanA] : laterSpans)
            for (auto& [b, spanB] : laterSpans)
                atOnce = atOnce || (a != b && spanA.first < spanB.first && spanB.first < spanA.second);
        EXPECT_TRUE(atOnce);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, FetchPoolTest, testing::ValuesIn(rules), CaseName());

// Plug-ins whose info.ini comes first in the list, as manifests have it, one
// of them with a missing file. However many requests are out ahead, an
// info.ini is asked for only once every other file of its plug-in has
// arrived, never merely been sent, and not at all when one failed.
TEST(FetchPool, AnInfoFileIsAskedForOnlyAfterItsPluginArrived) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    TempFolder folder;
    LoopbackServer server([](const LoopbackServer::Request& r) {
        if (r.head.find("/p2/f3.lua ") != std::string::npos) return LoopbackServer::answer(404, "missing");
        return LoopbackServer::answer(200, "new");
    });
    constexpr int kPlugins = 4, kFilesEach = 6;
    FetchJob job;
    job.host = "127.0.0.1";
    job.port = server.port();
    job.connections = 2;
    for (int p = 0; p < kPlugins; ++p) {
        std::string plugin = "p" + std::to_string(p);
        job.items.push_back({"http://127.0.0.1/" + plugin + "/info.ini", folder.path() + plugin + "\\info.ini", {p, true}});
        for (int f = 1; f < kFilesEach; ++f) {
            std::string name = plugin + "/f" + std::to_string(f) + ".lua";
            job.items.push_back({"http://127.0.0.1/" + name, folder.path() + plugin + "\\f" + std::to_string(f) + ".lua",
                                 {p, false}});
        }
    }
    Recorder recorder;
    FetchResult result = fetchFiles(job, recorder);
    EXPECT_EQ(result.failed, 2);  // p2's missing file and its info.ini
    std::map<int, size_t> lastArrival, infoStart;
    for (size_t at = 0; at < recorder.events.size(); ++at) {
        auto [index, event] = recorder.events[at];
        int plugin = index / kFilesEach;
        if (index % kFilesEach == 0) {
            if (event == 's') infoStart[plugin] = at;
        } else if (event == 'd') {
            lastArrival[plugin] = at;
        }
    }
    for (int p = 0; p < kPlugins; ++p) {
        if (p == 2) {
            EXPECT_FALSE(infoStart.count(p));
            EXPECT_EQ(fileText(folder.path() + "p2\\info.ini"), "<missing>");
        } else {
            ASSERT_TRUE(infoStart.count(p)) << p;
            EXPECT_GT(infoStart[p], lastArrival[p]) << p;
            EXPECT_EQ(fileText(folder.path() + "p" + std::to_string(p) + "\\info.ini"), "new");
        }
    }
    for (const LoopbackServer::Request& r : server.requests())
        EXPECT_EQ(r.head.find("/p2/info.ini"), std::string::npos);
    WSACleanup();
}

TEST(FetchPool, AnUnreachableHostFailsEveryFileWithoutStartingOne) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    TempFolder folder;
    int port = 0;
    {
        LoopbackServer closed([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "x"); });
        port = closed.port();
    }
    FetchJob job = plainJob(port, 5, folder.path());
    Recorder recorder;
    FetchResult result = fetchFiles(job, recorder);
    EXPECT_TRUE(result.connectFailed);
    EXPECT_EQ(result.failed, 5);
    EXPECT_EQ(recorder.events.size(), 5u);
    for (auto [index, event] : recorder.events) EXPECT_EQ(event, 'f') << index;
    EXPECT_EQ(fileText(folder.path() + nameOf(0)), "<missing>");
    WSACleanup();
}

// A host that takes every connection and never answers: given up after a
// few time-outs in all, not each file after its own tries one after another.
TEST(FetchPool, AHostThatNeverAnswersIsGivenUpAfterAFewTimeOuts) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    TempFolder folder;
    LoopbackServer server([](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        reply.neverAnswer = true;
        return reply;
    });
    FetchJob job = plainJob(server.port(), 12, folder.path());
    job.timeoutSeconds = 1;
    Recorder recorder;
    const ULONGLONG started = GetTickCount64();
    FetchResult result = fetchFiles(job, recorder);
    EXPECT_LT(GetTickCount64() - started, 8000u);
    EXPECT_EQ(result.failed, 12);
    std::map<int, int> done;
    for (auto [index, event] : recorder.events) done[index] += event == 'f';
    EXPECT_EQ(done.size(), 12u);
    for (auto [index, count] : done) EXPECT_EQ(count, 1) << index;
    WSACleanup();
}

TEST(FetchPool, AStopEndsTheRunAndCountsTheRestAsFailed) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    TempFolder folder;
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "x"); });
    FetchJob job = plainJob(server.port(), 10, folder.path());
    job.connections = 1;
    Recorder recorder;
    int asked = 0;
    FetchResult result = fetchFiles(job, recorder, [&] { return ++asked > 3; });
    EXPECT_EQ(result.failed, 7);
    EXPECT_EQ(server.requests().size(), 3u);
    WSACleanup();
}

// A listening socket on 127.0.0.1 whose connections the test handles itself.
class Listener {
public:
    Listener() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(socket_, 16);
        int length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        closesocket(socket_);
        WSACleanup();
    }
    int port() const { return port_; }
    // The next connection, or INVALID_SOCKET when none came within waitMs.
    SOCKET accept(int waitMs) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) return INVALID_SOCKET;
        return ::accept(socket_, nullptr, nullptr);
    }

private:
    SOCKET socket_;
    int port_ = 0;
};

// Bytes a connection sent until its end, or "<open>" when it is still open after waitMs.
std::string untilEnd(SOCKET s, int waitMs) {
    DWORD timeout = DWORD(waitMs);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string got;
    char piece[4096];
    int n;
    while ((n = recv(s, piece, sizeof piece, 0)) > 0) got.append(piece, size_t(n));
    return n == 0 ? got : "<open>";
}

// Answers each GET with the path asked for as the body, until the client ends the connection.
void answerPaths(SOCKET s, std::atomic<int>& answered) {
    std::string buffer;
    char piece[4096];
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            int n = recv(s, piece, sizeof piece, 0);
            if (n <= 0) {
                closesocket(s);
                return;
            }
            buffer.append(piece, size_t(n));
        }
        std::string path = buffer.substr(4, buffer.find(' ', 4) - 4);
        buffer.erase(0, end + 4);
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path;
        send(s, reply.data(), int(reply.size()), 0);
        ++answered;
    }
}

// Connections made ahead of a list that never comes (the manifest failed,
// nothing to fetch) are closed without a byte sent.
TEST(FetchConnections, MadeAheadOfAListThatNeverComesTheyCloseUnused) {
    Listener listener;
    std::vector<SOCKET> accepted;
    {
        FetchConnections early("127.0.0.1", listener.port(), 3);
        for (int i = 0; i < 3; ++i) accepted.push_back(listener.accept(5000));
    }
    for (SOCKET s : accepted) {
        ASSERT_NE(s, INVALID_SOCKET);
        EXPECT_EQ(untilEnd(s, 5000), "");
        closesocket(s);
    }
}

// A connection made ahead carries files once the list comes; one that the
// host ended meanwhile (its wait for a first request is bounded) is made anew
// rather than taken for a host that refuses connections.
TEST(FetchConnections, MadeAheadTheyCarryTheListAndOneTheHostEndedIsMadeAnew) {
    Listener listener;
    TempFolder folder;
    FetchConnections early("127.0.0.1", listener.port(), 2);
    SOCKET ended = listener.accept(5000), kept = listener.accept(5000);
    ASSERT_NE(ended, INVALID_SOCKET);
    ASSERT_NE(kept, INVALID_SOCKET);
    closesocket(ended);
    std::atomic<int> onKept{0}, onNew{0}, madeAnew{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> serving;
    serving.emplace_back([&] { answerPaths(kept, onKept); });
    std::thread acceptor([&] {
        while (!done) {
            if (SOCKET s = listener.accept(50); s != INVALID_SOCKET) {
                ++madeAnew;
                serving.emplace_back([&, s] { answerPaths(s, onNew); });
            }
        }
    });
    FetchJob job = plainJob(listener.port(), 8, folder.path());
    job.connections = 2;
    Recorder recorder;
    FetchResult result = early.fetch(job, recorder);
    done = true;
    acceptor.join();
    for (std::thread& t : serving) t.join();
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.connectionsUsed, 2);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fileText(folder.path() + nameOf(i)), "/" + nameOf(i)) << i;
    // The ended one was made anew (however many files the kept one took
    // meanwhile), not used and then left.
    EXPECT_EQ(madeAnew.load(), 1);
    EXPECT_GT(onKept.load(), 0);
    EXPECT_EQ(onKept + onNew, 8);
}

}  // namespace
