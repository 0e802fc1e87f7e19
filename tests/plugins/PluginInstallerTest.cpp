#include "app/AppState.h"
#include "plugins/PluginWork.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "net/Workers.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"
#include "support/LoopbackServer.h"
#include "support/GameState.h"
#include "support/TempFolder.h"
#include "support/ValidatingHost.h"
#include "plugins/UpdateBackup.h"
#include "net/FetchRecordStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

class PluginInstallerTest : public testing::Test {
protected:
    void SetUp() override {
        useGameFolder(game);
    }
    void TearDown() override {
        clearPluginState();
    }
    TempFolder game;
};

TEST_F(PluginInstallerTest, QueuesFilesOfCheckedPluginsThatNeedIt) {
    editionManifest().loadText("[A]\r\nnum=3\r\nA1=A\\a.lua\r\nA2=\r\nA3=A\\s\\b.lua\r\n[B]\r\nnum=1\r\nB1=B\\b.lua\r\n"
                               "[C]\r\nnum=0\r\n[D]\r\nnum=1\r\nD1=D\\d.lua\r\n");
    std::vector<PluginRow> rows{{{"a", "1", "", "", "A", Outdated}, true},
                                {{"b", "1", "", "", "B", UpToDate}, true},
                                {{"c", "1", "", "", "C", NotInstalled}, true},
                                {{"d", "1", "", "", "D", NotInstalled}, false}};
    std::vector<DownloadItem> queue;
    EXPECT_EQ(buildInstallQueue(rows, "http://h/Plugin/", queue), 1);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[1].url, "http://h/Plugin/A/s/b.lua");
    EXPECT_EQ(queue[1].localPath, game.path() + "interface\\A\\s\\b.lua");
    EXPECT_EQ(queue[1].pluginName, "a");
    EXPECT_EQ(queue[1].folder, "A");
}

TEST_F(PluginInstallerTest, AFailedFileKeepsTheOldOne) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        if (path == "/ok.lua") return LoopbackServer::answer(200, "new content");
        if (path == "/missing.lua") return LoopbackServer::answer(404, "<html>404</html>");
        LoopbackServer::Reply reply;
        reply.closeAfter = true;
        if (path == "/nolength.lua") reply.pieces = {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nnew content"};
        else reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nnew"};  // short
        return reply;
    });
    for (const char* name : {"missing.lua", "nolength.lua", "short.lua"}) {
        std::string target = game.write(std::string("interface\\P\\") + name, "old content");
        EXPECT_FALSE(downloadToFile(server.url(std::string("/") + name), target)) << name;
        EXPECT_EQ(fileText(target), "old content") << name;
    }
    std::string target = game.path() + "interface\\New\\deep\\ok.lua";
    EXPECT_TRUE(downloadToFile(server.url("/ok.lua"), target));
    EXPECT_EQ(fileText(target), "new content");
}

TEST_F(PluginInstallerTest, WorkerCountsFailuresAndClearsExclusions) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        if (r.head.find("/bad") != std::string::npos) return LoopbackServer::answer(404, "");
        return LoopbackServer::answer(200, "file");
    });
    appState().unList = {"A", "Z"};
    pluginWork().downloadQueue = {{"a", server.url("/a.lua"), game.path() + "interface\\A\\a.lua", "A"},
                                {"b", server.url("/bad.lua"), game.path() + "interface\\B\\b.lua", "B"}};
    installWorker();
    EXPECT_EQ(pluginWork().downloadIndex, 2);
    EXPECT_EQ(pluginWork().downloadCount, 2);
    EXPECT_EQ(pluginWork().downloadFailed, 1);
    EXPECT_TRUE(pluginWork().downloadQueue.empty());
    EXPECT_EQ(appState().unList, std::vector<std::string>{"Z"});
    EXPECT_EQ(installCompletionText(2, 0), "插件下载完成，共计更新插件2个！");
    EXPECT_EQ(installCompletionText(2, 1), "插件下载完成，1个文件下载失败！");
}

// The end of a run is seen only once the exclusion list is final; files are
// fetched several at a time, so each report is checked for its own file.
TEST_F(PluginInstallerTest, EachItemLeavesTheExclusionListBeforeItCountsAsDone) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "file"); });
    struct Recorder : InstallReporter {
        std::vector<std::string> starts;
        std::vector<std::pair<int, std::vector<std::string>>> dones;  // finished count, unList then
        int arrived = 0;
        void begin(int count) override { EXPECT_EQ(count, 3); }
        void fileStarting(const std::string& name) override { starts.push_back(name); }
        void fileDone(int finished, FetchOutcome outcome) override {
            dones.emplace_back(finished, appState().unList);
            arrived += fileIsCurrent(outcome);
        }
    } recorder;
    appState().unList = {"A", "B", "C", "Z"};
    InstallJob job{{{"a", server.url("/a.lua"), game.path() + "interface\\A\\a.lua", "A"},
                    {"b", "http://127.0.0.1:1/b.lua", game.path() + "interface\\B\\b.lua", "B"},
                    {"c", server.url("/c.lua"), game.path() + "interface\\C\\c.lua", "C"}},
                   {}};
    EXPECT_EQ(runInstall(job, recorder), 1);
    EXPECT_EQ(std::set<std::string>(recorder.starts.begin(), recorder.starts.end()), (std::set<std::string>{"a", "b", "c"}));
    ASSERT_EQ(recorder.dones.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.dones[i].first, int(i) + 1);
        EXPECT_EQ(recorder.dones[i].second.size(), 3 - i) << "one folder leaves the list with each report";
    }
    EXPECT_EQ(recorder.dones.back().second, std::vector<std::string>{"Z"});
    EXPECT_EQ(recorder.arrived, 2);
}

// The manager's install writes a plug-in's info.ini last, and not at all when
// another of its files failed: the plug-in then still shows as outdated.
// Through WinInet as the socket client does: a file still as it was
// installed is asked for only if it changed; a 304 leaves it untouched and
// kept for no undo, and the info.ini still comes last.
TEST_F(PluginInstallerTest, AReinstallAsksOnlyWhetherFilesChanged) {
    ValidatingHost host({"/A/info.ini", "/A/a.lua", "/A/b.lua"});
    std::mutex lock;
    std::vector<LoopbackServer::Request> asked;
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        {
            std::lock_guard guard(lock);
            asked.push_back(r);
        }
        return host.answer(r);
    });
    auto local = [&](const std::string& path) { return game.path() + "interface\\A\\" + path.substr(3); };
    InstallJob job{{}, game.path()};
    for (const char* path : {"/A/info.ini", "/A/a.lua", "/A/b.lua"})
        job.queue.push_back({"a", server.url(path), local(path), "A"});
    CounterInstallReporter reporter;
    ASSERT_EQ(runInstall(job, reporter), 0);
    unsigned long long size = 0, infoTime = 0, aTime = 0, time = 0;
    ASSERT_TRUE(fileSizeAndTime(local("/A/info.ini"), size, infoTime));
    ASSERT_TRUE(fileSizeAndTime(local("/A/a.lua"), size, aTime));
    host.change("/A/b.lua");
    asked.clear();
    EXPECT_EQ(runInstall(job, reporter), 0);
    EXPECT_EQ(fileText(local("/A/b.lua")), host.bodyOf("/A/b.lua"));
    EXPECT_TRUE(fileSizeAndTime(local("/A/info.ini"), size, time) && time == infoTime);
    EXPECT_TRUE(fileSizeAndTime(local("/A/a.lua"), size, time) && time == aTime);
    EXPECT_EQ(lastBackupRun(game.path()).files, 1);  // b.lua alone was replaced
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(requestPathOf(asked.back().head), "/A/info.ini");
    for (const LoopbackServer::Request& r : asked) EXPECT_EQ(requestCondition(r.head), "\"1-6571a8e0\"") << r.head;
}

// A 304 is the file only as the answer to a request that asked whether it
// changed, for a file still as it was fetched.
TEST_F(PluginInstallerTest, A304ThatAnswersNothingFailsTheFile) {
    ValidatingHost host({"/a.lua"});
    host.alwaysUnchanged = true;
    LoopbackServer server([&](const LoopbackServer::Request& r) { return host.answer(r); });
    const std::string target = game.write("interface\\A\\a.lua", "the player's own");
    FetchRecordStore records(game.path() + "interface\\");
    EXPECT_FALSE(downloadToFile(server.url("/a.lua"), target, nullptr, nullptr, &records));  // no record: not conditional
    records.remember(server.url("/a.lua"), target, "\"1-6571a8e0\"", "");
    game.write("interface\\A\\a.lua", "changed since");
    EXPECT_FALSE(downloadToFile(server.url("/a.lua"), target, nullptr, nullptr, &records));
    EXPECT_EQ(fileText(target), "changed since");
}

TEST_F(PluginInstallerTest, InfoIniLandsOnlyWithTheWholePlugin) {
    std::mutex lock;
    std::vector<std::string> asked;
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        std::lock_guard guard(lock);
        asked.push_back(path);
        if (path == "/B/bad.lua") return LoopbackServer::answer(404, "");
        return LoopbackServer::answer(200, "new " + path);
    });
    std::string aInfo = game.write("interface\\A\\info.ini", "old"), bInfo = game.write("interface\\B\\Info.INI", "old");
    auto item = [&](const char* folder, const char* name) {
        return DownloadItem{folder, server.url(std::string("/") + folder + "/" + name),
                            game.path() + "interface\\" + folder + "\\" + name, folder};
    };
    InstallJob job{{item("A", "info.ini"), item("A", "a.lua"), item("A", "a2.lua"), item("B", "Info.INI"),
                    item("B", "bad.lua")},
                   {}};
    CounterInstallReporter reporter;
    EXPECT_EQ(runInstall(job, reporter), 2);
    EXPECT_EQ(pluginWork().downloadIndex, 5);
    EXPECT_EQ(fileText(aInfo), "new /A/info.ini");
    EXPECT_EQ(fileText(bInfo), "old");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/B/Info.INI"), 0);
    auto at = [&](const std::string& path) { return std::find(asked.begin(), asked.end(), path) - asked.begin(); };
    EXPECT_GT(at("/A/info.ini"), at("/A/a.lua"));
    EXPECT_GT(at("/A/info.ini"), at("/A/a2.lua"));
}

// The program ending before an install: nothing is fetched or reported, and
// the user's choice of those plug-ins stays as it was.
TEST_F(PluginInstallerTest, AStoppedInstallFetchesNothingAndKeepsTheExclusionList) {
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "file"); });
    appState().unList = {"A"};
    InstallJob job{{{"a", server.url("/a.lua"), game.path() + "interface\\A\\a.lua", "A"}}, game.path()};
    CounterInstallReporter reporter;
    requestWorkersStop();
    int failed = runInstall(job, reporter);
    resetWorkersStop();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(pluginWork().downloadIndex, 0);
    EXPECT_EQ(appState().unList, std::vector<std::string>{"A"});
    EXPECT_EQ(fileText(job.queue[0].localPath), "<missing>");
}

TEST_F(PluginInstallerTest, UninstallSummariesAndExclusionList) {
    game.write("interface\\A\\a.lua", "x");
    game.write("interface\\B\\b.lua", "x");
    std::string locked = game.write("interface\\L\\l.lua", "x");
    HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<PluginRow> rows{{{"a", "1", "", "", "A", UpToDate}, true},
                                {{"n", "1", "", "", "N", NotInstalled}, true},
                                {{"l", "1", "", "", "L", UpToDate}, true},
                                {{"b", "1", "", "", "B", UpToDate}, false}};
    UninstallResult result = uninstallPlugins(rows);
    CloseHandle(holder);
    EXPECT_EQ(result.text, "成功卸载1个插件，2个插件卸载失败！");
    EXPECT_EQ(appState().unList, std::vector<std::string>{"A"});
    EXPECT_EQ(readSetting("UnList"), "A");
    EXPECT_TRUE(isFolder(game.path() + "interface\\B"));

    game.write("interface\\A\\again.lua", "x");  // re-created by hand
    rows = {{{"a", "1", "", "", "A", UpToDate}, true}, {{"b", "1", "", "", "B", UpToDate}, true}};
    result = uninstallPlugins(rows);
    EXPECT_EQ(result.text, "插件卸载完成！共计卸载2个插件。");
    EXPECT_EQ(readSetting("UnList"), "A|B");
}

TEST(OneDownloadAtATime, SecondDownloadIsRefusedUntilTheHolderLetsGo) {
    {
        DownloadGuard first = DownloadGuard::take();
        ASSERT_TRUE(first);
        EXPECT_FALSE(DownloadGuard::take());
        EXPECT_FALSE(takeSharedDownload());
        // Moved, it is still the one guard, released once.
        DownloadGuard moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(downloadRunning());
        first.release();
        EXPECT_TRUE(downloadRunning());
    }
    EXPECT_FALSE(downloadRunning());
    // Shared by a window and its worker: free only when both let go.
    SharedDownload window = takeSharedDownload();
    ASSERT_TRUE(window);
    SharedDownload worker = window;
    window.reset();
    EXPECT_TRUE(downloadRunning());
    worker.reset();
    EXPECT_FALSE(downloadRunning());
    DownloadGuard again = DownloadGuard::take();
    EXPECT_TRUE(again);
}

}  // namespace
