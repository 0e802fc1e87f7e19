#include "app/AppState.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "core/Text.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"
#include "plugins/QuickUpdate.h"
#include "plugins/UpdateBackup.h"
#include "support/LoopbackServer.h"
#include "ui/RestoreBackupPrompt.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

// A downloaded file landing through a run, as the downloaders land theirs.
bool land(UpdateBackup& backup, const std::string& path, const std::string& content) {
    if (!makeFolders(path.substr(0, path.rfind('\\') + 1))) return false;
    ReplacementFile file(path, &backup);
    return file.write(content) && file.commit(false);
}

class UpdateBackupTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().currentGamePath = game.path();
        appState().configIniPath = game.path() + "Vandra.ini";  // the uninstall saves the exclusion list
    }
    void TearDown() override { appState() = AppState{}; }
    std::string interfacePath() const { return interfaceFolderOf(game.path()); }
    std::string backups() const { return backupFolderOf(game.path()); }
    // One update that lands each file with its content; its run's name.
    std::string update(std::initializer_list<std::pair<const char*, const char*>> files) {
        UpdateBackup backup(game.path());
        for (const auto& [name, content] : files) EXPECT_TRUE(land(backup, interfacePath() + name, content)) << name;
        backup.finish();
        return backup.runName();
    }
    TempFolder game;
};

TEST_F(UpdateBackupTest, KeepsTheNewestThreeRunsAndRestoresTheLastOne) {
    game.write("interface\\A\\a.lua", "0");
    std::vector<std::string> runs;
    for (int i = 1; i <= 4; ++i) {
        UpdateBackup backup(game.path());
        ASSERT_TRUE(land(backup, interfacePath() + "A\\a.lua", std::string(1, char('0' + i))));
        backup.finish();
        runs.push_back(backup.runName());
        EXPECT_EQ(backupRunNames(game.path()).size(), size_t(std::min(i, kKeptBackupRuns))) << i;
    }
    // The fourth run removed the oldest, the one that held "0".
    EXPECT_EQ(backupRunNames(game.path()), std::vector<std::string>(runs.begin() + 1, runs.end()));
    EXPECT_EQ(fileText(backups() + runs[1] + "\\A\\a.lua"), "1");
    BackupRun last = lastBackupRun(game.path());
    EXPECT_EQ(last.name, runs[3]);
    EXPECT_EQ(last.files, 1);

    // Refused while a download holds the queue; nothing moves.
    {
        DownloadGuard held = DownloadGuard::take();
        ASSERT_TRUE(held);
        EXPECT_TRUE(restoreLastBackupRun(game.path()).refused);
    }
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "4");

    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(result.restored, 1);
    EXPECT_TRUE(result.failedNames.empty());
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "3");
    // The restored run is gone; the one before is next.
    EXPECT_EQ(lastBackupRun(game.path()).name, runs[2]);
    EXPECT_NE(restoreQuestionText(lastBackupRun(game.path())).find(backupRunDate(runs[2])), std::string::npos);
}

TEST_F(UpdateBackupTest, ARunThatChangedNothingLeavesNoFolder) {
    game.write("interface\\A\\a.lua", "old");
    struct Case {
        const char* name;
        std::function<void(UpdateBackup&)> run;
    } cases[] = {
        {"nothing at all", [](UpdateBackup&) {}},
        {"a missing file removed", [&](UpdateBackup& b) { b.removeFile(interfacePath() + "A\\none.lua"); }},
        // The replacement failed after its file was moved aside: it goes back.
        {"a replacement that failed",
         [&](UpdateBackup& b) {
             ASSERT_EQ(b.beforeReplace(interfacePath() + "A\\a.lua"), FileKeeper::Outcome::Kept);
             EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old");  // never taken from its place
             b.replaceFailed(interfacePath() + "A\\a.lua");
         }},
        {"a new file that did not arrive",
         [&](UpdateBackup& b) {
             ASSERT_EQ(b.beforeReplace(interfacePath() + "B\\b.lua"), FileKeeper::Outcome::NothingMoved);
             b.replaceFailed(interfacePath() + "B\\b.lua");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            UpdateBackup backup(game.path());
            c.run(backup);
            backup.finish();
            EXPECT_EQ(backup.changes(), 0);
        }
        EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old");
        EXPECT_FALSE(isFolder(backups()));
        EXPECT_FALSE(lastBackupRun(game.path()).exists());
    }
}

// A path written twice in one run (an item queued twice, a retry): a second
// write that fails, before its commit or at its rename, leaves the first
// one's file, known as the run's own, and keeps the original.
TEST_F(UpdateBackupTest, ASecondWriteThatFailsLeavesTheFirstAndTheOriginalKept) {
    for (bool renameRefused : {false, true}) {
        SCOPED_TRACE(renameRefused ? "its rename refused" : "discarded before its commit");
        game.write("interface\\A\\a.lua", "old");
        {
            UpdateBackup backup(game.path());
            for (const char* name : {"A\\a.lua", "A\\b.lua"}) {
                const std::string path = interfacePath() + name;
                ASSERT_TRUE(land(backup, path, "first"));
                ReplacementFile second(path, &backup);
                second.write("second");
                if (renameRefused) {
                    // Held open without sharing delete: the rename over it fails.
                    FileHandle holder(
                        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
                    EXPECT_FALSE(second.commit(false));
                } else {
                    second.discard();
                }
                EXPECT_EQ(fileText(path), "first") << name;
            }
        }
        RestoreResult result = restoreLastBackupRun(game.path());
        EXPECT_TRUE(result.failedNames.empty());
        EXPECT_TRUE(result.keptChanged.empty());  // the first write is the run's own
        EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old");
        EXPECT_EQ(fileText(interfacePath() + "A\\b.lua"), "<missing>");
        EXPECT_TRUE(backupRunNames(game.path()).empty());
        removeTree(backups());
        removeTree(interfacePath());
    }
}

// The connections land files at once, and a queue may name one file on
// several of them: each original is moved aside exactly once, whichever
// connection comes first, and the restore brings it back.
TEST_F(UpdateBackupTest, ConnectionsAskingForTheSameFilesAtOnceKeepEachOriginalOnce) {
    constexpr int kFiles = 40, kConnections = 6;
    auto name = [](int i) {
        std::string path = "P";  // built by appending: GCC 12 warns falsely on "literal" + std::string
        path += std::to_string(i % 4) + "\\f" + std::to_string(i) + ".lua";
        return path;
    };
    for (int i = 0; i < kFiles; i += 2) game.write("interface\\" + name(i), "old" + std::to_string(i));
    std::atomic<int> kept[kFiles] = {}, refused{0};
    {
        UpdateBackup backup(game.path());
        std::vector<std::thread> connections;
        for (int c = 0; c < kConnections; ++c)
            connections.emplace_back([&, c] {
                for (int k = 0; k < kFiles; ++k) {
                    int i = (k * 7 + c * 3) % kFiles;  // a different order on each connection
                    FileKeeper::Outcome outcome = backup.beforeReplace(interfacePath() + name(i));
                    if (outcome == FileKeeper::Outcome::Kept) ++kept[i];
                    if (outcome == FileKeeper::Outcome::Refused) ++refused;
                }
            });
        for (std::thread& t : connections) t.join();
        EXPECT_TRUE(backup.failedNames().empty());
        backup.finish();
        EXPECT_EQ(backup.changes(), kFiles);
    }
    EXPECT_EQ(refused.load(), 0);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(kept[i].load(), i % 2 ? 0 : 1) << i;
    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_TRUE(result.failedNames.empty());
    EXPECT_EQ(result.restored, kFiles / 2);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(fileText(interfacePath() + name(i)), i % 2 ? "<missing>" : "old" + std::to_string(i)) << i;
}

TEST_F(UpdateBackupTest, AFileHeldOpenIsCountedAndNamedAndTheRestRestored) {
    struct Case {
        const char* name;
        bool inBackup;  // the held file is the kept one, else the one the run added
        const char* held;
    } cases[] = {{"a kept file in use", true, "A\\a.lua"}, {"an added file in use", false, "N\\n.lua"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.write("interface\\A\\a.lua", "old a");
        game.write("interface\\A\\s\\b.ini", std::string("old \0 b", 7));
        game.write("interface\\A\\gone.lua", "gone");
        std::map<std::string, std::string> before = treeOf(interfacePath());
        std::string run;
        {
            UpdateBackup backup(game.path());
            ASSERT_TRUE(land(backup, interfacePath() + "A\\a.lua", "new a"));
            ASSERT_TRUE(land(backup, interfacePath() + "A\\s\\b.ini", "new b"));
            ASSERT_TRUE(land(backup, interfacePath() + "N\\n.lua", "added"));
            ASSERT_TRUE(backup.removeFile(interfacePath() + "A\\gone.lua"));
            backup.finish();
            run = backup.runName();
        }
        EXPECT_EQ(lastBackupRun(game.path()).files, 4);
        std::string heldPath = (c.inBackup ? backups() + run + "\\" : interfacePath()) + c.held;
        HANDLE holder = CreateFileA(heldPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        RestoreResult result = restoreLastBackupRun(game.path());
        CloseHandle(holder);
        EXPECT_EQ(result.failedNames, std::vector<std::string>{c.held});
        EXPECT_EQ(result.restored + result.removed, 3);
        EXPECT_NE(restoreResultText(result).find(c.held), std::string::npos);
        EXPECT_EQ(fileText(interfacePath() + "A\\s\\b.ini"), before["A\\s\\b.ini"]);
        EXPECT_EQ(fileText(interfacePath() + "A\\gone.lua"), "gone");

        // The run keeps what failed; once the file is free, a second restore ends it.
        ASSERT_EQ(lastBackupRun(game.path()).name, run);
        result = restoreLastBackupRun(game.path());
        EXPECT_TRUE(result.failedNames.empty());
        EXPECT_EQ(treeOf(interfacePath()), before);
        EXPECT_TRUE(backupRunNames(game.path()).empty());
        removeTree(interfacePath());
    }
}

TEST_F(UpdateBackupTest, NamesInARunNeverLeadOutsideItsFolders) {
    // A run folder whose manifest someone else wrote.
    std::string victim = game.write("victim.txt", "keep");
    game.write("interface\\good.lua", "added by the run");
    game.write("interfaceUnknown\\bf_x\\x.lua", "isolated");
    const std::string run = "20260101-000000";
    game.write("interfaceBackup\\" + run + "\\" + kBackupManifestName,
               "A\t..\\victim.txt\r\nA\tC:\\victim.txt\r\nA\t\\victim.txt\r\nI\tbf_x\t..\\interfaceUnknown\\bf_x\r\n"
               "I\t..\\bf_x\tbf_x\r\nF\t..\\made\\\r\nZ\tgood.lua\r\nA\tnul\r\nA\tgood.lua\r\n");
    RestoreResult result = restoreBackupRun(game.path(), run);
    // Nothing says what the run wrote there: the file is kept, not deleted.
    EXPECT_EQ(result.removed, 0);
    EXPECT_EQ(result.keptChanged, std::vector<std::string>{"good.lua"});
    EXPECT_EQ(result.failed(), 8);
    EXPECT_EQ(fileText(victim), "keep");
    EXPECT_EQ(fileText(interfacePath() + "good.lua"), "<missing>");
    EXPECT_EQ(fileText(game.path() + "interfaceUnknown\\bf_x\\x.lua"), "isolated");
    EXPECT_FALSE(isFolder(game.path() + "made"));
    // Run names that are not a run's are never taken.
    for (const char* name : {"..", "..\\interface", "20260101-00000", "20260101-000000\\..", "x20260101-000000"})
        EXPECT_TRUE(restoreBackupRun(game.path(), name).noRun) << name;
}

// The plug-in manager's install and uninstall are undone like the update.
TEST_F(UpdateBackupTest, ManagerInstallAndUninstallCanBeUndone) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        return path == "/a.lua" ? LoopbackServer::answer(200, "new a") : LoopbackServer::answer(404, "");
    });
    // The exclusion list comes back too: an undone uninstall leaves the
    // plug-in in the one-click update, an undone install out of it again.
    struct Case {
        const char* name;
        std::vector<std::string> excludedBefore;
        std::function<void()> change;
    } cases[] = {
        {"install over an old file and beside it", {"A", "Other"},
         [&] {
             CounterInstallReporter reporter;
             InstallJob job{{{"a", server.url("/a.lua"), interfacePath() + "A\\a.lua", "A"},
                             {"n", server.url("/a.lua"), interfacePath() + "N\\deep\\n.lua", "N"}},
                            game.path()};
             EXPECT_EQ(runInstall(job, reporter), 0);
             EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "new a");
         }},
        {"uninstall", {"Other"},
         [&] {
             std::vector<PluginRow> rows{{{"a", "1", "", "", "A", UpToDate}, true}};
             EXPECT_EQ(uninstallPlugins(rows).removed, 1);
             EXPECT_FALSE(isFolder(interfacePath() + "A"));
         }},
        {"deletion list", {},
         [&] {
             editionManifest().clear();
             editionManifest().loadText("[DeleteFile]\r\nnum=2\r\nDelFile1=A\\\r\nDelFile2=top.lua\r\n");
             applyDeleteList();
             EXPECT_FALSE(isFolder(interfacePath() + "A"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appState().unList = c.excludedBefore;
        writeSetting(setting::unList.name, joinTexts(c.excludedBefore, "|"));
        game.write("interface\\A\\a.lua", "old a");
        ASSERT_TRUE(makeFolders(interfacePath() + "A\\empty\\x\\"));
        std::string readOnly = game.write("interface\\A\\s\\r.ini", "read only");
        SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
        game.write("interface\\top.lua", "top");
        std::map<std::string, std::string> before = treeOf(interfacePath());
        c.change();
        EXPECT_NE(treeOf(interfacePath()), before);
        std::vector<std::string> changedList = appState().unList;
        RestoreResult result = restoreLastBackupRun(game.path());
        EXPECT_TRUE(result.failedNames.empty());
        EXPECT_EQ(treeOf(interfacePath()), before);
        // The restore gives the list's changes back; its caller applies and saves them.
        EXPECT_EQ(appState().unList, changedList);
        takeBackExclusions(result);
        std::vector<std::string> excluded = appState().unList;
        std::sort(excluded.begin(), excluded.end());
        EXPECT_EQ(excluded, c.excludedBefore);
        // Saved too: the next start reads the list from the settings.
        std::string saved = readSetting(setting::unList);
        std::vector<std::string> savedList = saved.empty() ? std::vector<std::string>{} : splitText(saved, '|');
        std::sort(savedList.begin(), savedList.end());
        EXPECT_EQ(savedList, c.excludedBefore);
        EXPECT_TRUE(backupRunNames(game.path()).empty());
        SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
        removeTree(interfacePath());
    }
}

// A process killed at any moment of a commit leaves every file in place:
// the old one or the new one, never neither; the next run finds the
// original kept and a restore brings it back.
TEST_F(UpdateBackupTest, ACommitCutAtAnyStepLeavesTheFileInPlace) {
    struct Case {
        const char* name;
        CommitStep step;
        const char* there;  // the content at the file's place after the cut
    } cases[] = {{"written", CommitStep::Written, "old"},
                 {"kept", CommitStep::Kept, "old"},
                 {"renamed", CommitStep::Renamed, "new"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = game.write("interface\\A\\a.lua", "old");
        const size_t entries = treeOf(interfacePath()).size();
        {
            UpdateBackup backup(game.path());
            setCommitCutForTests([&](const std::string& target, CommitStep step) {
                // At every step before the cut the place holds a whole file.
                EXPECT_NE(fileText(target), "<missing>");
                return step == c.step;
            });
            ReplacementFile file(path, &backup);
            ASSERT_TRUE(file.write("new"));
            file.commit(false);
            setCommitCutForTests(nullptr);
            EXPECT_EQ(fileText(path), c.there);
        }
        // The next start removes what the killed one left, and its run undoes.
        removeLeftoverTemporaryFiles(interfacePath());
        EXPECT_EQ(treeOf(interfacePath()).size(), entries);
        RestoreResult result = restoreLastBackupRun(game.path());
        EXPECT_EQ(fileText(path), "old");
        EXPECT_TRUE(result.failedNames.empty());
        EXPECT_TRUE(result.keptChanged.empty());
        removeTree(backups());
        removeTree(interfacePath());
    }
}

// An update made after a restore was cut off is undone first; then the
// restore cut off goes on, not the run of what it had set aside.
TEST_F(UpdateBackupTest, AnUpdateAfterACutOffRestoreIsUndoneBeforeItGoesOn) {
    game.write("interface\\A\\a.lua", "old a");
    game.write("interface\\A\\b.lua", "old b");
    const std::string run = update({{"A\\a.lua", "new a"}, {"A\\b.lua", "new b"}});
    game.write("interface\\A\\a.lua", "edited a");  // set aside by the restore before its cut
    int moves = 0;
    setRestoreCutForTests([&](const std::string&) { return moves++ == 1; });
    restoreLastBackupRun(game.path());
    setRestoreCutForTests(nullptr);
    EXPECT_EQ(lastBackupRun(game.path()).name, update({{"A\\c.lua", "new c"}}));
    EXPECT_TRUE(restoreLastBackupRun(game.path()).failedNames.empty());
    EXPECT_EQ(fileText(interfacePath() + "A\\c.lua"), "<missing>");
    EXPECT_EQ(lastBackupRun(game.path()).name, run);
    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_TRUE(result.failedNames.empty());
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old a");
    EXPECT_EQ(fileText(interfacePath() + "A\\b.lua"), "old b");
    // Left: the player's edit, set aside before the cut.
    EXPECT_EQ(backupRunNames(game.path()), std::vector<std::string>{result.keptRun});
}

// An update killed part-way is undone whole: each file's line is in the
// manifest before the rename that lands the file, so the restore removes
// every file the update added and takes none it wrote for the player's.
TEST_F(UpdateBackupTest, AnUpdateKilledPartWayIsUndoneWhole) {
    constexpr int kFiles = 10;
    struct Case {
        const char* name;
        int file;  // the landing cut short: replaced and added files by turns
        CommitStep step;
    } cases[] = {{"at the first file", 0, CommitStep::Kept},
                 {"before a rename", 13, CommitStep::Kept},
                 {"after a rename", 13, CommitStep::Renamed},
                 {"after the last rename", 2 * kFiles - 1, CommitStep::Renamed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kFiles; ++i) game.write("interface\\A\\r" + std::to_string(i) + ".lua", "old");
        const std::map<std::string, std::string> before = treeOf(interfacePath());
        {
            UpdateBackup backup(game.path());
            int landing = -1;
            setCommitCutForTests([&](const std::string&, CommitStep step) {
                if (step == CommitStep::Written) ++landing;
                return landing == c.file && step == c.step;
            });
            for (int k = 0; k <= c.file; ++k) {
                std::string name = (k % 2 ? "N\\n" : "A\\r") + std::to_string(k / 2) + ".lua";
                land(backup, interfacePath() + name, "new " + name);
            }
            setCommitCutForTests(nullptr);
            backup.abandon();  // the process is gone: nothing more is written
        }
        removeLeftoverTemporaryFiles(interfacePath());
        RestoreResult result = restoreLastBackupRun(game.path());
        EXPECT_TRUE(result.failedNames.empty());
        EXPECT_TRUE(result.keptChanged.empty());
        EXPECT_EQ(treeOf(interfacePath()), before);
        EXPECT_TRUE(backupRunNames(game.path()).empty());
        removeTree(backups());
        removeTree(interfacePath());
    }
}

// A path written twice in one run (a queue naming it twice): what the restore
// finds there is the run's own second write, not a change of the player's.
TEST_F(UpdateBackupTest, AFileWrittenTwiceInARunIsTheRunsOwnAtTheRestore) {
    game.write("interface\\A\\a.lua", "old");
    {
        UpdateBackup backup(game.path());
        for (const char* name : {"A\\a.lua", "A\\b.lua"}) {
            ASSERT_TRUE(land(backup, interfacePath() + name, "first"));
            ASSERT_TRUE(land(backup, interfacePath() + name, "second"));
        }
    }
    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_TRUE(result.failedNames.empty());
    EXPECT_TRUE(result.keptChanged.empty());
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old");
    EXPECT_EQ(fileText(interfacePath() + "A\\b.lua"), "<missing>");
    EXPECT_TRUE(backupRunNames(game.path()).empty());
}

// A folder below interface\ that became a link after the run (a junction to
// a folder outside the game) is never followed: its files are listed as not
// restored, and what lies behind it stays as it is.
TEST_F(UpdateBackupTest, ARestoreNeverFollowsALinkBelowInterface) {
    struct Case {
        const char* name;
        const char* link;  // below interface\, made a link after the run
    } cases[] = {{"a plug-in folder", "A"}, {"a folder inside one", "A\\s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.write("interface\\A\\s\\a.lua", "old a");
        game.write("interface\\B\\b.lua", "old b");
        {
            UpdateBackup backup(game.path());
            for (const char* name : {"A\\s\\a.lua", "A\\s\\c.lua", "B\\b.lua"})
                ASSERT_TRUE(land(backup, interfacePath() + name, std::string("new ") + name));
        }
        // Files behind the link that match what the run wrote.
        const std::string outside = game.path() + "outside\\";
        std::string below = std::string(c.link) == "A" ? "s\\" : "";
        game.write("outside\\" + below + "a.lua", "new A\\s\\a.lua");
        game.write("outside\\" + below + "c.lua", "new A\\s\\c.lua");
        const std::map<std::string, std::string> behind = treeOf(outside);
        ASSERT_TRUE(removeTree(interfacePath() + c.link));
        if (!makeFolderLink(interfacePath() + c.link, outside))
            GTEST_SKIP() << "no folder link that shows as a reparse point can be made here";
        RestoreResult result = restoreLastBackupRun(game.path());
        std::sort(result.failedNames.begin(), result.failedNames.end());
        EXPECT_EQ(result.failedNames, (std::vector<std::string>{"A\\s\\a.lua", "A\\s\\c.lua"}));
        EXPECT_EQ(result.restored, 1);
        EXPECT_EQ(treeOf(outside), behind);
        EXPECT_EQ(fileText(interfacePath() + "B\\b.lua"), "old b");
        removeTree(interfacePath());  // the link as the link
        removeTree(outside);
        removeTree(backups());
    }
}

// The game writes a plug-in's saved data after the update: a restore never
// destroys it, but keeps it in a run of its own that can be restored in turn.
TEST_F(UpdateBackupTest, ARestoreKeepsFilesChangedSinceTheRun) {
    game.write("interface\\A\\a.lua", "old a");
    game.write("interface\\A\\same.lua", "old same");
    {
        UpdateBackup backup(game.path());
        ASSERT_TRUE(land(backup, interfacePath() + "A\\a.lua", "new a"));
        ASSERT_TRUE(land(backup, interfacePath() + "A\\same.lua", "new same"));
        ASSERT_TRUE(land(backup, interfacePath() + "N\\n.dat", "new n"));
        ASSERT_TRUE(land(backup, interfacePath() + "N\\m.dat", "new m"));
    }
    game.write("interface\\A\\a.lua", "edited a");
    game.write("interface\\N\\n.dat", "edited n");
    std::map<std::string, std::string> edited = treeOf(interfacePath());
    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_TRUE(result.failedNames.empty());
    EXPECT_EQ(result.keptChanged, (std::vector<std::string>{"N\\n.dat", "A\\a.lua"}));
    EXPECT_EQ(result.restored, 2);
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old a");
    EXPECT_EQ(fileText(interfacePath() + "A\\same.lua"), "old same");
    EXPECT_EQ(fileText(interfacePath() + "N\\n.dat"), "<missing>");
    EXPECT_NE(restoreResultText(result).find("N\\n.dat"), std::string::npos);
    EXPECT_NE(restoreResultText(result).find(backupRunDate(result.keptRun)), std::string::npos);

    // The changed files come back from their own run.
    ASSERT_EQ(lastBackupRun(game.path()).name, result.keptRun);
    EXPECT_EQ(lastBackupRun(game.path()).files, 2);
    result = restoreLastBackupRun(game.path());
    EXPECT_TRUE(result.failedNames.empty());
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "edited a");
    EXPECT_EQ(fileText(interfacePath() + "N\\n.dat"), "edited n");
    EXPECT_EQ(fileText(interfacePath() + "A\\same.lua"), "old same");
    // What the first restore wrote is known: undoing it keeps nothing more.
    EXPECT_TRUE(result.keptChanged.empty());
    EXPECT_TRUE(backupRunNames(game.path()).empty());
}

// A restore cut off part-way (the process killed) and then asked again goes
// on with the same run: not with the run of the player's changes it had
// begun, which would put those back and leave the rest as the update made it.
TEST_F(UpdateBackupTest, ARestoreCutOffPartWayIsContinuedByTheNext) {
    constexpr int kFiles = 12;
    auto replaced = [](int i) { return "A\\r" + std::to_string(i) + ".lua"; };
    auto added = [](int i) { return "N\\n" + std::to_string(i) + ".lua"; };
    struct Case {
        const char* name;
        int movesBeforeCut;  // the added files go first, then the isolated folder, then the kept files
    } cases[] = {{"before anything moved", 0}, {"among the added files", kFiles / 2},
                 {"among the kept files", kFiles + kFiles / 2}, {"at the last file", 2 * kFiles - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kFiles; ++i) game.write("interface\\" + replaced(i), "old " + std::to_string(i));
        game.write("interface\\bf_x\\x.lua", "isolated");
        const std::map<std::string, std::string> before = treeOf(interfacePath());
        {
            UpdateBackup backup(game.path());
            ASSERT_TRUE(makeFolders(game.path() + "interfaceUnknown\\"));
            ASSERT_TRUE(MoveFileExA((interfacePath() + "bf_x").c_str(), (game.path() + "interfaceUnknown\\bf_x-1").c_str(), 0));
            backup.noteIsolated("bf_x", "bf_x-1");
            for (int i = 0; i < kFiles; ++i) {
                ASSERT_TRUE(land(backup, interfacePath() + replaced(i), "new " + std::to_string(i)));
                ASSERT_TRUE(land(backup, interfacePath() + added(i), "added " + std::to_string(i)));
            }
        }
        // The player edits every third file of each kind after the update:
        // the restore sets those aside, and they come back from there.
        std::map<std::string, std::string> edited = before;
        for (int i = 0; i < kFiles; i += 3) {
            edited[replaced(i)] = "edited r" + std::to_string(i);
            edited[added(i)] = "edited n" + std::to_string(i);
            game.write("interface\\" + replaced(i), edited[replaced(i)]);
            game.write("interface\\" + added(i), edited[added(i)]);
        }
        edited["N\\"] = "<folder>";
        const std::string run = lastBackupRun(game.path()).name;

        int moves = 0;
        setRestoreCutForTests([&](const std::string&) { return moves++ == c.movesBeforeCut; });
        restoreLastBackupRun(game.path());
        setRestoreCutForTests(nullptr);
        EXPECT_EQ(moves, c.movesBeforeCut + 1);
        EXPECT_EQ(lastBackupRun(game.path()).name, run);
        RestoreResult result = restoreLastBackupRun(game.path());
        EXPECT_TRUE(result.failedNames.empty());
        EXPECT_EQ(treeOf(interfacePath()), before);
        EXPECT_EQ(backupRunNames(game.path()), std::vector<std::string>{result.keptRun});
        result = restoreLastBackupRun(game.path());
        EXPECT_TRUE(result.failedNames.empty());
        EXPECT_EQ(treeOf(interfacePath()), edited);
        // What the first restore wrote is known, the part before the cut too.
        EXPECT_TRUE(result.keptChanged.empty());
        EXPECT_TRUE(backupRunNames(game.path()).empty());
        removeTree(backups());
        removeTree(interfacePath());
    }
}

// Runs are undone in the order they were made, whatever the clock said: a
// clock that was ahead, or one reset to a year long past, names them out of
// order. The runs of an earlier version carry no number and come first.
TEST_F(UpdateBackupTest, RunsAreOrderedByTheirNumberNotByTheClock) {
    struct Case {
        const char* name;
        std::vector<std::string> there;  // oldest first
        const char* next;                // how the new run's name begins
    } cases[] = {
        {"earlier runs named ahead of the clock",
         {"20300101-000000", "20300101-000000-2", "20300101-000000-10", "20310101-000000"}, "1-"},
        {"numbered runs named ahead of the clock", {"20300101-000000", "2-20350101-000000", "9-20300101-000000"}, "10-"},
        {"numbers past the width of their names", {"9-20250101-000000", "10-20240101-000000", "100-20230101-000000"},
         "101-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shuffled = c.there;
        std::reverse(shuffled.begin(), shuffled.end());
        for (const std::string& name : shuffled) game.write("interfaceBackup\\" + name + "\\A\\z.lua", name);
        EXPECT_EQ(backupRunNames(game.path()), c.there);
        game.write("interface\\A\\a.lua", "original");
        std::string run;
        {
            UpdateBackup backup(game.path());
            ASSERT_TRUE(land(backup, interfacePath() + "A\\a.lua", "new"));
            backup.finish();
            run = backup.runName();
        }
        EXPECT_EQ(run.rfind(c.next, 0), 0u) << run;
        // The run just made is the last, and never the one pruned.
        std::vector<std::string> kept(c.there.end() - (kKeptBackupRuns - 1), c.there.end());
        kept.push_back(run);
        EXPECT_EQ(backupRunNames(game.path()), kept);
        EXPECT_EQ(lastBackupRun(game.path()).name, run);
        EXPECT_TRUE(restoreLastBackupRun(game.path()).failedNames.empty());
        EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "original");
        // Then the runs that were there, newest first.
        EXPECT_TRUE(restoreLastBackupRun(game.path()).failedNames.empty());
        EXPECT_EQ(fileText(interfacePath() + "A\\z.lua"), c.there.back());
        removeTree(backups());
        removeTree(interfacePath());
    }
}

// A run as the versions before numbered runs left it: named by the time, with
// the manifest lines they wrote. It is still the last run, and restores.
TEST_F(UpdateBackupTest, ARunOfAnEarlierVersionStillRestores) {
    game.write("interface\\A\\a.lua", "new a");
    game.write("interface\\N\\n.lua", "added n");
    game.write("interfaceUnknown\\bf_x-1\\x.lua", "isolated");
    appState().unList = {"B"};
    const std::string run = "20261201-120000";
    game.write("interfaceBackup\\" + run + "\\A\\a.lua", "old a");
    game.write("interfaceBackup\\" + run + "\\" + kBackupManifestName,
               "K\tA\\a.lua\r\nW\tA\\a.lua\t5\t125732B9\r\nA\tN\\n.lua\r\nW\tN\\n.lua\t7\t33D208DE\r\n"
               "I\tbf_x\tbf_x-1\r\nX\tB\r\n");
    // A newer folder that a process killed as its run began left empty holds nothing to restore.
    ASSERT_TRUE(makeFolders(backups() + "1-20261201-120001"));
    BackupRun last = lastBackupRun(game.path());
    EXPECT_EQ(last.name, run);
    EXPECT_EQ(last.files, 3);
    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_EQ(result.exclusions, (std::vector<ExclusionChange>{{"B", false}}));
    takeBackExclusions(result);
    EXPECT_TRUE(result.failedNames.empty());
    EXPECT_TRUE(result.keptChanged.empty());
    EXPECT_EQ(result.restored, 2);
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old a");
    EXPECT_EQ(fileText(interfacePath() + "N\\n.lua"), "<missing>");
    EXPECT_EQ(fileText(interfacePath() + "bf_x\\x.lua"), "isolated");
    EXPECT_TRUE(appState().unList.empty());
    EXPECT_EQ(backupRunNames(game.path()), std::vector<std::string>{"1-20261201-120001"});
    EXPECT_FALSE(lastBackupRun(game.path()).exists());
}

// A plug-in put on the exclusion list, taken off and put on again in one run
// is off it again after the restore, as before the run.
TEST_F(UpdateBackupTest, AnExclusionChangedBackAndForthInARunComesBackAsBefore) {
    game.write("interface\\A\\a.lua", "old");
    {
        UpdateBackup backup(game.path());
        ASSERT_TRUE(land(backup, interfacePath() + "A\\a.lua", "new"));
        for (bool excluded : {true, false, true}) backup.noteExclusion("P", excluded);
    }
    appState().unList = {"P"};
    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_TRUE(result.failedNames.empty());
    takeBackExclusions(result);
    EXPECT_TRUE(appState().unList.empty());
    EXPECT_EQ(fileText(interfacePath() + "A\\a.lua"), "old");
}

// The list the caller applies a restore's changes to: each change in the
// run's order, a folder never twice, and "changed" only when it did.
TEST(ExclusionChanges, BringTheListBackAsBeforeTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> list;
        std::vector<ExclusionChange> changes;
        std::vector<std::string> after;
        bool changed;
    } cases[] = {
        {"taken off, every copy", {"P", "Q", "P"}, {{"P", false}}, {"Q"}, true},
        {"put back at the end", {"Q"}, {{"P", true}}, {"Q", "P"}, true},
        {"already on it", {"P"}, {{"P", true}}, {"P"}, false},
        {"not on it", {"Q"}, {{"P", false}}, {"Q"}, false},
        {"back and forth", {"P"}, {{"P", false}, {"P", true}, {"P", false}}, {}, true},
        {"names compare exactly", {"p"}, {{"P", false}}, {"p"}, false},
        {"nothing", {"P"}, {}, {"P"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list = c.list;
        EXPECT_EQ(applyExclusionChanges(c.changes, list), c.changed) << c.name;
        EXPECT_EQ(list, c.after) << c.name;
    }
}

}  // namespace
