#include "app/AppState.h"
#include "common/FileIo.h"
#include "net/FetchPool.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginWork.h"
#include "plugins/QuickUpdate.h"
#include "plugins/UpdateBackup.h"
#include "plugins/UpdateResult.h"
#include "support/LoopbackServer.h"
#include "support/GameState.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

std::string infoIni(const std::string& folder, const std::string& version) {
    return "[" + folder + "]\r\nname=" + folder + "\r\nvuri_version=" + version + "\r\n";
}

// Records the run's end; the rest of a run's reports are not this file's concern.
struct EndRecorder : QuickUpdateReporter {
    std::vector<QuickUpdateResult> ends;
    void finished(const QuickUpdateResult& result) override { ends.push_back(result); }
};

const PluginOutcome* pluginOf(const UpdateRunResult& run, const std::string& folder) {
    for (const PluginOutcome& plugin : run.plugins)
        if (plugin.folder == folder) return &plugin;
    return nullptr;
}

// A published area of two plug-ins, each with an info.ini that names the new
// version; what the host answers for a file can be scripted per path.
class UpdateResultTest : public testing::Test {
protected:
    void SetUp() override {
        useGameFolder(game);
        files["A/a.lua"] = "alpha 2";
        files["A/info.ini"] = infoIni("A", "2.0");
        files["B/b.lua"] = "beta 3";
        files["B/b2.lua"] = "beta 3 too";
        files["B/info.ini"] = infoIni("B", "3.0");
        manifest = "; \xBD\xF5\xBA\xAF\r\n[interface]\r\nA=2.0/Alpha/d/x\r\nB=3.0/Beta/d/x\r\n"
                   "[A]\r\nnum=2\r\nA1=A\\a.lua\r\nA2=A\\info.ini\r\n"
                   "[B]\r\nnum=3\r\nB1=B\\b.lua\r\nB2=B\\b2.lua\r\nB3=B\\info.ini\r\n";
        server = LoopbackServer::onPort80([this](const LoopbackServer::Request& r) {
            std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
            if (path == "/Plugin/KingSoft/Config.ini") return LoopbackServer::answer(200, manifest);
            const std::string prefix = "/Plugin/KingSoft/Interface/";
            if (path.compare(0, prefix.size(), prefix) != 0) return LoopbackServer::answer(404, "");
            std::string name = path.substr(prefix.size());
            {
                std::lock_guard lock(mutex);
                asked.push_back(name);
            }
            if (auto status = statusOf.find(name); status != statusOf.end())
                return LoopbackServer::answer(status->second, "no");
            if (auto f = files.find(name); f != files.end()) return LoopbackServer::answer(200, f->second);
            return LoopbackServer::answer(404, "not here");
        });
        ASSERT_TRUE(server);
        appState().onlinePathsFormal = {server->url("/Plugin/KingSoft/")};
    }
    void TearDown() override {
        clearPluginState();
    }
    QuickUpdateResult run() {
        EndRecorder recorder;
        runQuickUpdate(quickUpdateJobFromState(), recorder, DownloadGuard::take());
        EXPECT_EQ(recorder.ends.size(), 1u);
        return recorder.ends.empty() ? QuickUpdateResult{} : recorder.ends.back();
    }
    std::multiset<std::string> askedFiles() {
        std::lock_guard lock(mutex);
        return {asked.begin(), asked.end()};
    }
    void forgetAsked() {
        std::lock_guard lock(mutex);
        asked.clear();
    }

    TempFolder game;
    std::map<std::string, std::string> files;
    std::map<std::string, int> statusOf;
    std::string manifest;
    std::mutex mutex;
    std::vector<std::string> asked;
    std::unique_ptr<LoopbackServer> server;
};

TEST_F(UpdateResultTest, EachPluginHasItsVersionsBeforeAndAfterAndItsFiles) {
    game.write("interface\\A\\info.ini", infoIni("A", "1.0"));
    game.write("interface\\A\\a.lua", "alpha 1");
    QuickUpdateResult result = run();
    const UpdateRunResult& r = result.run;
    EXPECT_EQ(r.kind, UpdateRunKind::OneClick);
    ASSERT_EQ(r.plugins.size(), 2u);
    const PluginOutcome* a = pluginOf(r, "A");
    const PluginOutcome* b = pluginOf(r, "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, "Alpha");
    EXPECT_EQ(a->versionBefore, "1.0");
    EXPECT_EQ(a->versionAfter, "2.0");
    EXPECT_EQ(a->fetched, 2);
    EXPECT_EQ(b->versionBefore, "");  // not installed
    EXPECT_EQ(b->versionAfter, "3.0");
    EXPECT_EQ(b->fetched, 3);
    EXPECT_TRUE(a->failed.empty() && b->failed.empty());
    EXPECT_EQ(r.filesFetched(), 5);
    EXPECT_EQ(r.filesFailed(), 0);
    // The undo's run that kept what it replaced, and the result beside it.
    EXPECT_EQ(r.backupRun, lastBackupRun(game.path()).name);
    std::vector<UpdateRunResult> stored = UpdateResultStore(game.path()).runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], r);
}

TEST_F(UpdateResultTest, AFailedFileKeepsItsPluginAtTheOldVersionAndSaysWhy) {
    game.write("interface\\B\\info.ini", infoIni("B", "1.0"));
    statusOf["B/b2.lua"] = 404;
    QuickUpdateResult result = run();
    const PluginOutcome* b = pluginOf(result.run, "B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->versionBefore, "1.0");
    EXPECT_EQ(b->versionAfter, "1.0");  // its info.ini waits for all its files
    EXPECT_EQ(b->fetched, 1);
    std::map<std::string, FetchOutcome> why;
    for (const FailedFile& f : b->failed) why[f.relative] = f.reason;
    EXPECT_EQ(why, (std::map<std::string, FetchOutcome>{{"B\\b2.lua", FetchOutcome::NotOnServer},
                                                         {"B\\info.ini", FetchOutcome::NotAsked}}));
    EXPECT_EQ(pluginOf(result.run, "A")->versionAfter, "2.0");
}

TEST_F(UpdateResultTest, TheDeletionListAndTheIsolationAreInTheResult) {
    manifest += "[DeleteFile]\r\nnum=3\r\nDelFile1=Old\\\r\nDelFile2=A\\stale.lua\r\nDelFile3=Gone\\never.lua\r\n";
    game.write("interface\\Old\\o.lua", "old");
    game.write("interface\\A\\stale.lua", "stale");
    game.write("interface\\bf_x\\info.ini", infoIni("bf_x", "1"));
    appState().unknownPolicy = 1;
    QuickUpdateResult result = run();
    EXPECT_EQ(result.run.deleted, (std::vector<std::string>{"Old\\", "A\\stale.lua"}));
    EXPECT_TRUE(result.run.notDeleted.empty());
    EXPECT_EQ(result.run.isolated, std::vector<std::string>{"bf_x"});
}

TEST_F(UpdateResultTest, TheRetryFetchesExactlyTheFailedFilesIntoTheSameUndo) {
    game.write("interface\\A\\a.lua", "alpha 1");
    game.write("interface\\A\\info.ini", infoIni("A", "1.0"));
    game.write("interface\\B\\b.lua", "beta 1");
    game.write("interface\\B\\info.ini", infoIni("B", "1.0"));
    statusOf["B/b.lua"] = 503;
    const UpdateRunResult first = run().run;
    ASSERT_EQ(first.filesFailed(), 2);  // b.lua, and info.ini not asked for
    EXPECT_EQ(fileText(game.path() + "interface\\B\\b.lua"), "beta 1");

    statusOf.clear();
    forgetAsked();
    EndRecorder recorder;
    RetryResult retry = retryFailedFiles(game.path(), first, recorder);
    EXPECT_FALSE(retry.refused);
    EXPECT_EQ(askedFiles(), (std::multiset<std::string>{"B/b.lua", "B/info.ini"}));
    EXPECT_EQ(fileText(game.path() + "interface\\B\\b.lua"), "beta 3");
    const PluginOutcome* b = pluginOf(retry.run, "B");
    ASSERT_TRUE(b);
    EXPECT_EQ(retry.run.kind, UpdateRunKind::Retry);
    EXPECT_EQ(retry.run.plugins.size(), 1u);
    EXPECT_EQ(b->versionBefore, "1.0");
    EXPECT_EQ(b->versionAfter, "3.0");
    EXPECT_EQ(b->fetched, 2);
    EXPECT_TRUE(b->failed.empty());
    ASSERT_EQ(recorder.ends.size(), 1u);
    // One undo for both: the run's own, which now also holds what the retry replaced.
    EXPECT_EQ(retry.run.backupRun, first.backupRun);
    EXPECT_EQ(backupRunNames(game.path()).size(), 1u);
    RestoreResult restored = restoreLastBackupRun(game.path());
    EXPECT_TRUE(restored.failedNames.empty());
    EXPECT_EQ(fileText(game.path() + "interface\\A\\a.lua"), "alpha 1");
    EXPECT_EQ(fileText(game.path() + "interface\\B\\b.lua"), "beta 1");
    EXPECT_EQ(installedPluginVersion(game.path(), "B"), "1.0");
    // Newest first: the retry, then the run.
    std::vector<UpdateRunResult> stored = UpdateResultStore(game.path()).runs();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].kind, UpdateRunKind::Retry);
    EXPECT_EQ(stored[1].kind, UpdateRunKind::OneClick);
}

TEST_F(UpdateResultTest, TheRetryIsRefusedWhileAnotherDownloadRuns) {
    statusOf["A/a.lua"] = 404;
    const UpdateRunResult first = run().run;
    ASSERT_EQ(first.filesFailed(), 2);
    forgetAsked();
    DownloadGuard other = DownloadGuard::take();
    ASSERT_TRUE(other);
    EndRecorder recorder;
    EXPECT_TRUE(retryFailedFiles(game.path(), first, recorder).refused);
    EXPECT_TRUE(askedFiles().empty());
    EXPECT_TRUE(recorder.ends.empty());
}

// What the host does with a file, and the cause the result names. Through
// the engine of the one-click update, with a short time-out.
struct HostCase {
    const char* name;
    std::function<LoopbackServer::Reply()> reply;
    FetchOutcome expected;
};

class HostCauseTest : public testing::TestWithParam<HostCase> {};

TEST_P(HostCauseTest, TheHostsAnswerNamesTheCause) {
    const HostCase& c = GetParam();
    LoopbackServer server([&](const LoopbackServer::Request&) { return c.reply(); });
    TempFolder folder;
    FetchJob job;
    job.host = "127.0.0.1";
    job.port = server.port();
    job.connections = 1;
    job.timeoutSeconds = 1;
    job.items = {{server.url("/P/f.lua"), folder.path() + "P\\f.lua", {}}};
    struct Ends : FetchReporter {
        std::vector<FetchOutcome> outcomes;
        void fileStarting(std::size_t) override {}
        void fileDone(std::size_t, FetchOutcome outcome) override { outcomes.push_back(outcome); }
    } ends;
    fetchFiles(job, ends);
    EXPECT_EQ(ends.outcomes, std::vector<FetchOutcome>{c.expected});
}

LoopbackServer::Reply cutReply() {
    LoopbackServer::Reply reply;
    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort"};
    reply.closeAfter = true;
    return reply;
}

LoopbackServer::Reply stalledReply() {
    LoopbackServer::Reply reply;
    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort", "rest"};
    reply.pauseMs = 3000;
    return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostCauseTest,
    testing::Values(HostCase{"missing", [] { return LoopbackServer::answer(404, "no"); }, FetchOutcome::NotOnServer},
                    HostCase{"gone", [] { return LoopbackServer::answer(410, "no"); }, FetchOutcome::NotOnServer},
                    HostCase{"error", [] { return LoopbackServer::answer(500, "no"); }, FetchOutcome::ServerError},
                    HostCase{"forbidden", [] { return LoopbackServer::answer(403, "no"); }, FetchOutcome::ServerError},
                    HostCase{"cut", cutReply, FetchOutcome::ConnectionLost},
                    HostCase{"stalled", stalledReply, FetchOutcome::TimedOut}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// A condition of the disk where a file lands, and the cause the result
// names; the same table for the one-click update's engine and the manager's.
struct DiskCase {
    const char* name;
    FetchOutcome expected;
};

class DiskCauseTest : public testing::TestWithParam<std::tuple<DiskCase, bool>> {};

TEST_P(DiskCauseTest, TheDiskConditionNamesTheCause) {
    const auto& [c, manager] = GetParam();
    TempFolder game;
    LoopbackServer server([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, "new"); });
    const std::string target = game.path() + "interface\\P\\f.lua";
    const std::string name = c.name;
    FileHandle held;
    if (name == "held") {
        game.write("interface\\P\\f.lua", "old");
        held = FileHandle(CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.valid());
    } else if (name == "folder") {
        game.write("interface\\P\\f.lua\\inside.txt", "a folder where the file goes");
    } else if (name == "full") {
        setWriteFailureForTests([](const std::string&) { return true; });
    } else if (name == "readonly") {
        game.write("interface\\P\\f.lua", "old");
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    DownloadItem item{"P", server.url("/P/f.lua"), target, "P"};
    UpdateBackup backup(game.path());
    FetchOutcome outcome = FetchOutcome::Arrived;
    if (manager) {
        downloadToFile(item.url, item.localPath, &backup, &outcome);
    } else {
        FetchJob job;
        job.host = "127.0.0.1";
        job.port = server.port();
        job.connections = 1;
        job.keeper = &backup;
        job.items = {{item.url, item.localPath, {}}};
        struct Ends : FetchReporter {
            FetchOutcome* outcome;
            void fileStarting(std::size_t) override {}
            void fileDone(std::size_t, FetchOutcome o) override { *outcome = o; }
        } ends;
        ends.outcome = &outcome;
        fetchFiles(job, ends);
    }
    setWriteFailureForTests(nullptr);
    backup.finish();
    EXPECT_EQ(outcome, c.expected);
    held = FileHandle();
    if (c.expected == FetchOutcome::Arrived) {
        EXPECT_EQ(fileText(target), "new");
    } else if (name != "folder") {
        EXPECT_EQ(fileText(target), name == "full" ? "<missing>" : "old");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, DiskCauseTest,
    testing::Combine(testing::Values(DiskCase{"held", FetchOutcome::FileInUse},
                                     DiskCase{"folder", FetchOutcome::AccessDenied},
                                     DiskCase{"full", FetchOutcome::DiskFull},
                                     // A read-only file is made writable and replaced.
                                     DiskCase{"readonly", FetchOutcome::Arrived}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<DiskCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_manager" : "_oneClick");
    });

UpdateRunResult sampleRun() {
    UpdateRunResult run;
    run.kind = UpdateRunKind::OneClick;
    run.when = "2026-12-18 04:00:00";
    run.backupRun = "3-20261218-040000";
    run.connectFailed = true;
    run.plugins = {{"A", "阿尔法", "1.0", "2.0", 2, 1, {}, false, false},
                   {"B", "Beta\tname", "", "", 0, 0,
                    {{"B\\b.lua", "http://127.0.0.1/Interface/B/b.lua", FetchOutcome::TimedOut},
                     {"B\\info.ini", "http://127.0.0.1/Interface/B/info.ini", FetchOutcome::NotAsked}},
                    false, false}};
    run.deleted = {"Old\\", "A\\stale.lua"};
    run.notDeleted = {"C\\held.lua"};
    run.isolated = {"bf_x"};
    return run;
}

TEST(UpdateResultStoreTest, ResultsSurviveARestartNewestFirstAndOnlyTheLastFew) {
    TempFolder game;
    UpdateRunResult run = sampleRun();
    std::vector<int> numbers;
    for (int i = 0; i < kKeptUpdateResults + 2; ++i) {
        run.when = "2026-12-18 04:00:0" + std::to_string(i);
        numbers.push_back(UpdateResultStore(game.path()).add(run));
    }
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers.back(), kKeptUpdateResults + 2);
    // A new store, as after a restart.
    std::vector<UpdateRunResult> stored = UpdateResultStore(game.path()).runs();
    ASSERT_EQ(stored.size(), size_t(kKeptUpdateResults));
    EXPECT_EQ(stored[0].when, "2026-12-18 04:00:0" + std::to_string(kKeptUpdateResults + 1));
    EXPECT_EQ(stored[0].number, kKeptUpdateResults + 2);
    EXPECT_EQ(stored.back().number, 3);
    UpdateRunResult expected = run;
    expected.plugins[1].name = "Beta name";  // a tab is no part of a stored field
    expected.number = stored[0].number;
    EXPECT_EQ(stored[0], expected);
    // Nothing else of the undo's folder is touched: no run folder appeared.
    EXPECT_TRUE(backupRunNames(game.path()).empty());
}

TEST(UpdateResultStoreTest, DamagedResultsAreSkipped) {
    const std::string good = updateResultText(sampleRun());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"cut before its end", good.substr(0, good.size() - 8)},
        {"another header", replaced("VandraUpdateResult\t1", "VandraUpdateResult\t9")},
        {"a path out of interface", replaced("B\\b.lua\t", "..\\..\\boot.ini\t")},
        {"an absolute path", replaced("B\\b.lua\t", "C:\\boot.ini\t")},
        {"a cause nobody knows", replaced("timeout", "sunspots")},
        {"a count that is no number", replaced("\t2\t1\t", "\t2x\t1\t")},
        {"a folder with a separator", replaced("plugin\tA\t", "plugin\tA\\..\t")},
        {"an unknown line", replaced("end\n", "rm\t-rf\nend\n")},
        {"a backup that is no run", replaced("3-20261218-040000", "..\\..")},
        {"too large", good + std::string(kMaxUpdateResultBytes, ' ')},
    };
    EXPECT_TRUE(parseUpdateResult(good).has_value());
    for (const auto& [name, text] : cases) EXPECT_FALSE(parseUpdateResult(text).has_value()) << name;

    TempFolder game;
    UpdateResultStore store(game.path());
    ASSERT_EQ(store.add(sampleRun()), 1);
    game.write("interfaceBackup\\~VandraResult-2.txt", good.substr(0, good.size() / 2));
    game.write("interfaceBackup\\~VandraResult-3.txt\\x", "a folder of that name");
    std::vector<UpdateRunResult> runs = store.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].number, 1);
    // The next result goes after every name there, damaged or not, and never
    // through the folder of that name.
    EXPECT_EQ(store.add(sampleRun()), 4);
}

TEST(UpdateResultStoreTest, AStoredRetryQueueStaysBelowTheInterfaceFolder) {
    UpdateRunResult run = sampleRun();
    run.plugins[1].failed.push_back({"B\\c.lua", "ftp://127.0.0.1/B/c.lua", FetchOutcome::Other});
    std::vector<DownloadItem> queue = retryQueue(run, "D:\\Game\\");
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].localPath, "D:\\Game\\interface\\B\\b.lua");
    EXPECT_EQ(queue[0].folder, "B");
    EXPECT_EQ(queue[1].localPath, "D:\\Game\\interface\\B\\info.ini");
}

TEST(UpdateResultTextTest, EachCauseHasItsOwnWords) {
    std::set<std::string> texts;
    for (FetchOutcome o : {FetchOutcome::NotOnServer, FetchOutcome::ServerError, FetchOutcome::TimedOut,
                           FetchOutcome::ConnectionLost, FetchOutcome::DiskFull, FetchOutcome::AccessDenied,
                           FetchOutcome::FileInUse, FetchOutcome::Stopped, FetchOutcome::NotAsked, FetchOutcome::Other})
        texts.insert(fetchOutcomeText(o));
    EXPECT_EQ(texts.size(), 10u);
    std::vector<std::string> lines = updateRunLines(sampleRun());
    const std::vector<std::string> expected = {
        "2026-12-18 04:00:00  一键更新：2个插件，下载2个文件，1个已是最新，2个文件失败（连接下载服务器失败）",
        "    阿尔法 [A]  1.0 → 2.0，下载2个文件，1个已是最新",
        "    Beta\tname [B]  未安装 → 未安装，下载0个文件，2个失败",
        "        失败：B\\b.lua（服务器长时间没有响应）",
        "        失败：B\\info.ini（同一插件的其他文件失败，暂未下载）",
        "    按删除列表移除：Old\\",
        "    按删除列表移除：A\\stale.lua",
        "    按删除列表未能移除：C\\held.lua",
        "    已隔离到 interfaceUnknown：bf_x",
    };
    EXPECT_EQ(lines, expected);
}

// The manager's install and uninstall give results of their own.
TEST_F(UpdateResultTest, TheManagersInstallAndUninstallAreRecorded) {
    game.write("interface\\A\\info.ini", infoIni("A", "1.0"));
    statusOf["A/a.lua"] = 404;
    InstallJob job{{{"Alpha", server->url("/Plugin/KingSoft/Interface/A/a.lua"), game.path() + "interface\\A\\a.lua", "A"},
                    {"Alpha", server->url("/Plugin/KingSoft/Interface/A/info.ini"),
                     game.path() + "interface\\A\\info.ini", "A"},
                    {"Beta", server->url("/Plugin/KingSoft/Interface/B/b.lua"), game.path() + "interface\\B\\b.lua", "B"},
                    {"Beta", server->url("/Plugin/KingSoft/Interface/B/info.ini"),
                     game.path() + "interface\\B\\info.ini", "B"}},
                   game.path()};
    CounterInstallReporter counters;
    UpdateRunResult installed;
    EXPECT_EQ(runInstall(job, counters, &installed), 2);
    EXPECT_EQ(installed.kind, UpdateRunKind::Install);
    const PluginOutcome* a = pluginOf(installed, "A");
    const PluginOutcome* b = pluginOf(installed, "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->versionAfter, "1.0");
    ASSERT_EQ(a->failed.size(), 2u);
    EXPECT_EQ(b->versionBefore, "");
    EXPECT_EQ(b->versionAfter, "3.0");
    std::map<std::string, FetchOutcome> why;
    for (const FailedFile& f : a->failed) why[f.relative] = f.reason;
    EXPECT_EQ(why, (std::map<std::string, FetchOutcome>{{"A\\a.lua", FetchOutcome::NotOnServer},
                                                         {"A\\info.ini", FetchOutcome::NotAsked}}));

    PluginRecord beta{"Beta", "3.0", "", "", "B", UpToDate};
    UpdateRunResult uninstalled;
    uninstallPlugins({{beta, true}}, {}, &uninstalled);
    EXPECT_EQ(uninstalled.kind, UpdateRunKind::Uninstall);
    ASSERT_EQ(uninstalled.plugins.size(), 1u);
    EXPECT_TRUE(uninstalled.plugins[0].removed);
    EXPECT_EQ(uninstalled.plugins[0].versionBefore, "3.0");
    EXPECT_EQ(uninstalled.plugins[0].versionAfter, "");
    std::vector<UpdateRunResult> stored = UpdateResultStore(game.path()).runs();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].kind, UpdateRunKind::Uninstall);
    EXPECT_EQ(stored[1], installed);
}

}  // namespace
