#include "common/FileIo.h"
#include "net/FetchPool.h"
#include "net/FetchRecordStore.h"
#include "net/SocketHttpDownloader.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/ValidatingHost.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <functional>
#include <map>
#include <mutex>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

// Counts the files a run would keep for an undo.
class CountingKeeper : public FileKeeper {
public:
    Outcome beforeReplace(const std::string&, const FileStamp&) override {
        std::lock_guard lock(mutex_);
        ++told;
        return Outcome::NothingMoved;
    }
    void replaceFailed(const std::string&) override {}
    int told = 0;

private:
    std::mutex mutex_;
};

class Outcomes : public FetchReporter {
public:
    void fileStarting(std::size_t index) override { order.push_back({index, 's'}); }
    void fileDone(std::size_t index, FetchOutcome outcome) override {
        done[index] = outcome;
        order.push_back({index, 'd'});
    }
    std::map<std::size_t, FetchOutcome> done;
    std::vector<std::pair<std::size_t, char>> order;
};

constexpr int kFiles = 12;

std::string pathFor(int i) { return "/p/f" + std::to_string(i) + ".lua"; }

std::vector<std::string> allPaths() {
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) paths.push_back(pathFor(i));
    paths.push_back("/p/info.ini");
    return paths;
}

// A plug-in of kFiles files and its info.ini on a host of its own, fetched into a folder of its own.
class Scene {
public:
    Scene() : server([this](const LoopbackServer::Request& r) { return host.answer(r); }) {}

    std::string localOf(const std::string& path) const {
        std::string local = folder.path() + path.substr(1);
        for (char& c : local)
            if (c == '/') c = '\\';
        return local;
    }
    // Every file of the plug-in, its info.ini last of its group, through a
    // record read anew from the folder (as each run does) and saved after.
    Outcomes run(FileKeeper* keeper = nullptr, int connections = 2) {
        FetchRecordStore records(folder.path());
        FetchJob job;
        job.host = "127.0.0.1";
        job.port = server.port();
        job.connections = connections;
        job.keeper = keeper;
        job.records = &records;
        for (int i = 0; i < kFiles; ++i)
            job.items.push_back({server.url(pathFor(i)), localOf(pathFor(i)), {0, false}});
        job.items.push_back({server.url("/p/info.ini"), localOf("/p/info.ini"), {0, true}});
        Outcomes outcomes;
        fetchFiles(job, outcomes);
        EXPECT_TRUE(records.save());
        return outcomes;
    }
    std::vector<LoopbackServer::Request> requestsSince(size_t before) const {
        std::vector<LoopbackServer::Request> all = server.requests();
        return {all.begin() + std::ptrdiff_t(before), all.end()};
    }
    std::vector<std::string> localPaths() const {
        std::vector<std::string> paths;
        for (int i = 0; i < kFiles; ++i) paths.push_back(localOf(pathFor(i)));
        paths.push_back(localOf("/p/info.ini"));
        return paths;
    }
    // Size and write time of every file of the plug-in.
    std::map<std::string, std::pair<unsigned long long, unsigned long long>> stamps() const {
        std::map<std::string, std::pair<unsigned long long, unsigned long long>> all;
        for (const std::string& path : localPaths()) {
            unsigned long long size = 0, time = 0;
            EXPECT_TRUE(fileSizeAndTime(path, size, time)) << path;
            all[path] = {size, time};
        }
        return all;
    }

    TempFolder folder;
    ValidatingHost host{allPaths()};
    LoopbackServer server;
};

class ConditionalFetchTest : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    void TearDown() override { WSACleanup(); }
};

// The second run asks for each file whether it changed, with the validator
// the host sent as one more line after "Connection: Keep-Alive" (every other
// byte as before); an unchanged file is current, untouched, and kept for no
// undo; the changed one arrives whole, also behind a 304 that announced a
// length on the same connection; the info.ini still comes last.
TEST_F(ConditionalFetchTest, UnchangedFilesAreCurrentAndUntouched) {
    struct Case {
        const char* name;
        bool etags, lengthIn304;
        int connections;
    } cases[] = {
        {"ETag", true, false, 2},
        {"ETag, a 304 announcing a length", true, true, 2},
        {"Last-Modified alone", false, false, 2},
        {"one connection, a 304 announcing a length", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.host.etags = c.etags;
        scene.host.lengthIn304 = c.lengthIn304;
        Outcomes first = scene.run(nullptr, c.connections);
        for (const auto& [index, outcome] : first.done) EXPECT_EQ(outcome, FetchOutcome::Arrived) << index;
        const auto before = scene.stamps();
        const std::string changed = pathFor(kFiles / 2);
        scene.host.change(changed);
        const size_t asked = scene.server.requests().size();
        CountingKeeper keeper;
        Outcomes second = scene.run(&keeper, c.connections);

        ASSERT_EQ(second.done.size(), size_t(kFiles + 1));
        for (const auto& [index, outcome] : second.done)
            EXPECT_EQ(outcome, index == size_t(kFiles / 2) ? FetchOutcome::Arrived : FetchOutcome::Current) << index;
        EXPECT_EQ(keeper.told, 1);
        const auto after = scene.stamps();
        for (const std::string& path : scene.localPaths()) {
            if (path == scene.localOf(changed)) continue;
            EXPECT_EQ(after.at(path), before.at(path)) << path;
        }
        EXPECT_EQ(fileText(scene.localOf(changed)), scene.host.bodyOf(changed));
        std::vector<LoopbackServer::Request> requests = scene.requestsSince(asked);
        ASSERT_EQ(requests.size(), size_t(kFiles + 1));
        for (const LoopbackServer::Request& r : requests) {
            const std::string condition = c.etags ? "If-None-Match: " + requestHeader(r.head, "If-None-Match")
                                                  : "If-Modified-Since: " + requestHeader(r.head, "If-Modified-Since");
            EXPECT_FALSE(requestCondition(r.head).empty()) << r.head;
            EXPECT_EQ(r.head + "\r\n",
                      SocketHttpDownloader::requestText("127.0.0.1", requestPathOf(r.head), "", condition + "\r\n"));
        }
        // The info.ini starts only once every other file is done.
        size_t lastOther = 0, infoStart = 0;
        for (size_t at = 0; at < second.order.size(); ++at) {
            if (second.order[at] == std::pair<std::size_t, char>{size_t(kFiles), 's'}) infoStart = at;
            if (second.order[at].first != size_t(kFiles) && second.order[at].second == 'd') lastOther = at;
        }
        EXPECT_GT(infoStart, lastOther);

        // A third run asks the changed file with its new validator.
        const size_t thirdAsked = scene.server.requests().size();
        Outcomes third = scene.run(nullptr, c.connections);
        for (const auto& [index, outcome] : third.done) EXPECT_EQ(outcome, FetchOutcome::Current) << index;
        EXPECT_EQ(scene.requestsSince(thirdAsked).size(), size_t(kFiles + 1));
    }
}

// Whatever touched a file since it was fetched (the game, a restore, the
// player), it is asked for whole, without a validator.
TEST_F(ConditionalFetchTest, AFileChangedSinceIsAskedForWhole) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> touch;
    } cases[] = {
        {"rewritten at another length", [](const std::string& path) { writeFileBytes(path, bytesOf("mine")); }},
        {"the same length at another time",
         [](const std::string& path) {
             Bytes content;
             readFileBytes(path, content);
             content[0] = 'X';
             writeFileBytes(path, content);
             FileHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             FILETIME earlier{1000, 30000000};
             SetFileTime(file.get(), nullptr, nullptr, &earlier);
         }},
        {"removed", [](const std::string& path) { DeleteFileA(path.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.run();
        const std::string path = pathFor(3);
        c.touch(scene.localOf(path));
        const size_t asked = scene.server.requests().size();
        Outcomes outcomes = scene.run();
        EXPECT_EQ(outcomes.done.at(3), FetchOutcome::Arrived);
        EXPECT_EQ(fileText(scene.localOf(path)), scene.host.bodyOf(path));
        for (const LoopbackServer::Request& r : scene.requestsSince(asked)) {
            if (requestPathOf(r.head) != path) continue;
            EXPECT_EQ(r.head + "\r\n", SocketHttpDownloader::requestText("127.0.0.1", path, ""));
        }
    }
}

// A record that was damaged or forged costs full downloads, never a skip.
TEST_F(ConditionalFetchTest, ADamagedRecordAsksForEveryFileWhole) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& text)> damage;
    } cases[] = {
        {"garbage", [](const std::string&) { return std::string("\x01\xff garbage\r\n\r\n"); }},
        {"cut in its first line", [](const std::string& text) { return text.substr(0, 8); }},
        {"every size and time changed",
         [](const std::string& text) {
             std::string damaged = text;
             for (size_t tab = damaged.find("\t1"); tab != std::string::npos; tab = damaged.find("\t1", tab + 2))
                 damaged[tab + 1] = '2';
             return damaged;
         }},
        {"every entry twice",
         [](const std::string& text) { return text + text.substr(text.find("\r\n") + 2); }},
        {"empty", [](const std::string&) { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::string record = scene.folder.path() + kFetchRecordName;
        scene.run();
        ASSERT_TRUE(replaceFileContent(record, c.damage(fileText(record))));
        const size_t asked = scene.server.requests().size();
        Outcomes outcomes = scene.run();
        for (const auto& [index, outcome] : outcomes.done) EXPECT_EQ(outcome, FetchOutcome::Arrived) << index;
        for (const LoopbackServer::Request& r : scene.requestsSince(asked)) EXPECT_EQ(requestCondition(r.head), "") << r.head;
    }
}

// A 304 is the file's answer only to a request that asked whether it
// changed, and only while the local file is the one asked about.
TEST_F(ConditionalFetchTest, A304ThatAnswersNothingFailsTheFile) {
    struct Case {
        const char* name;
        bool recordFirst;  // a first run made the record
        bool unchangedToAll;
        bool rewriteOnRequest;  // the local file is rewritten while its request is out
    } cases[] = {
        {"to a request that was not conditional", false, true, false},
        {"for a file rewritten since the request", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::string path = pathFor(2), local = scene.localOf(path);
        if (c.recordFirst) scene.run();
        scene.folder.write("p\\f2.lua", "the player's own");
        if (c.recordFirst) {
            // Recorded as it is now, so the request is conditional.
            FetchRecordStore records(scene.folder.path());
            records.remember(scene.server.url(path), local, "\"1-6571a8e0\"", "");
            ASSERT_TRUE(records.save());
        }
        scene.host.alwaysUnchanged = c.unchangedToAll;
        scene.host.beforeAnswer = [&](const std::string& asked) {
            if (c.rewriteOnRequest && asked == path) writeFileBytes(local, bytesOf("written meanwhile"));
        };
        Outcomes outcomes = scene.run();
        EXPECT_FALSE(fileIsCurrent(outcomes.done.at(2)));
        EXPECT_EQ(fileText(local), c.rewriteOnRequest ? "written meanwhile" : "the player's own");
        EXPECT_EQ(outcomes.done.at(kFiles), FetchOutcome::NotAsked);  // the info.ini waits for a whole plug-in
    }
}

// The one-request path (download) asks the same way and takes a 304 as the file.
TEST_F(ConditionalFetchTest, OneRequestAtATime) {
    Scene scene;
    const std::string path = pathFor(0), local = scene.localOf(path);
    FetchRecordStore records(scene.folder.path());
    SocketHttpDownloader downloader;
    downloader.setRecords(&records);
    ASSERT_TRUE(downloader.socket().create());
    ASSERT_TRUE(downloader.connect("127.0.0.1", scene.server.port()));
    ASSERT_TRUE(downloader.download(scene.server.url(path), local));
    unsigned long long size = 0, time = 0, sizeAfter = 0, timeAfter = 0;
    ASSERT_TRUE(fileSizeAndTime(local, size, time));
    EXPECT_EQ(downloader.fetchOnce(scene.server.url(path), local), SocketHttpDownloader::Outcome::Current);
    ASSERT_TRUE(fileSizeAndTime(local, sizeAfter, timeAfter));
    EXPECT_EQ(std::make_pair(sizeAfter, timeAfter), std::make_pair(size, time));
    scene.host.change(path);
    EXPECT_EQ(downloader.fetchOnce(scene.server.url(path), local), SocketHttpDownloader::Outcome::Done);
    EXPECT_EQ(fileText(local), scene.host.bodyOf(path));
    std::vector<LoopbackServer::Request> requests = scene.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requestCondition(requests[0].head), "");
    EXPECT_EQ(requestCondition(requests[1].head), "\"1-6571a8e0\"");
    EXPECT_EQ(requestCondition(requests[2].head), "\"1-6571a8e0\"");
    EXPECT_EQ(scene.server.connections(), 1);
}

}  // namespace

namespace {

// The record keeps what is in use: a file outside its folder is never
// entered, and once the record outgrows its bound the entries of files gone
// or replaced since go before any in use.
TEST(FetchRecordStore, TheRecordKeepsWhatIsInUse) {
    TempFolder folder, elsewhere;
    const std::string kept = folder.write("p\\kept.lua", "kept"), outside = elsewhere.write("o.lua", "outside");
    std::string text = "VandraFetched 1\r\n";
    for (std::size_t i = 0; i < kMaxFetchRecords; ++i)
        text += "gone\\" + std::to_string(i) + ".lua\thttp://h/" + std::to_string(i) + "\t\"e\"\t\t1\t1\r\n";
    ASSERT_TRUE(replaceFileContent(folder.path() + kFetchRecordName, text));
    {
        FetchRecordStore records(folder.path());
        records.remember("http://h/kept.lua", kept, "\"k\"", "");
        records.remember("http://h/o.lua", outside, "\"o\"", "");
        ASSERT_TRUE(records.save());
    }
    FetchRecordStore records(folder.path());
    EXPECT_EQ(records.conditionFor("http://h/kept.lua", kept), "If-None-Match: \"k\"\r\n");
    EXPECT_EQ(records.conditionFor("http://h/other.lua", kept), "");  // another address
    EXPECT_EQ(records.conditionFor("http://h/o.lua", outside), "");
    Bytes saved;
    ASSERT_TRUE(readFileBytes(folder.path() + kFetchRecordName, saved));
    EXPECT_EQ(parseFetchRecords(textOf(saved)).size(), 1u);
}

}  // namespace
