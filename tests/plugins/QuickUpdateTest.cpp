/*
 * Runs the quick update end to end against an HTTP server on the loopback address and a temporary
 * game folder, then compares files, window messages and result texts with what is expected. SetUp
 * resets the process-wide state, creates a real window and publishes a small manifest; a test then
 * alters the files, versions or server switches before it starts a run. The fixture's run() puts
 * the update on a worker thread while the test thread pumps messages, and the window procedure
 * appends what it gets to the fixture's received vector. Other tests pass their own reporter in
 * place of the window and read its records afterwards. The remaining tests check result texts, the
 * report file and the count of waiting updates.
 */
#include "app/AppState.h"
#include "plugins/PluginWork.h"
#include "app/WindowMessages.h"
#include "common/FileIo.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"
#include "plugins/QuickUpdate.h"
#include "plugins/UnattendedUpdate.h"
#include "plugins/UpdateCheck.h"
#include "plugins/UpdateBackup.h"
#include "plugins/UnknownPlugins.h"
#include "ui/QuickUpdateChannel.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/ValidatingHost.h"
#include "net/FetchRecordStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A file that can't be read gives the marker text, so an absent file and an empty one compare
// differently in the expectations.
std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

// One message as the window handled it. The code is the message's wParam, or 99 for a request to
// show the log page, so both kinds keep their relative order in one vector.
struct Report {
    WPARAM code;
    LPARAM value;
    int percent;  // for code 3: the share finished when the window handled it
    std::string name;
};

// A window procedure is a plain function with no access to the fixture, so it reaches the running
// test's vector through this pointer. SetUp points it at received before a run can send anything.
std::vector<Report>* reports;
// Runs on the window's thread, inside the handling of the unknown plug-ins message. Tests store
// lambdas here that capture their locals by reference, so SetUp clears it before the next test.
std::function<void()> onUnknown;

LRESULT CALLBACK mainWindowStandIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const MainWindowMessages& m = mainWindowMessages();
    if (message == m.update) {
        const QuickUpdateProgress files = quickUpdateProgress();
        // The share comes from the shared progress at the time of handling, not from the message:
        // with 1 of 3 files finished it is 33, with 2 of 3 it is 66. Other codes store -1, as
        // there may be no file count to divide by yet.
        int percent = wParam == kReportFile ? downloadPercent(files.finished, files.count) : -1;
        reports->push_back({wParam, lParam, percent, files.pluginName});
        if (wParam == kReportUnknown && onUnknown) onUnknown();
        return 1;
    }
    if (message == m.gotoLog) {
        // The value records whether it was sent (the worker waits) or posted.
        reports->push_back({99, InSendMessage() ? 1 : 0, -1, ""});
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The published area: a manifest and the files it names, served on port 80.
class QuickUpdateTest : public testing::Test {
protected:
    // The state and the plug-in work are globals that outlive a test, so both are put back to
    // their defaults before anything is filled in.
    void SetUp() override {
        appState() = AppState{};
        pluginWork() = PluginWork{};
        registerMainWindowMessages();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = mainWindowStandIn;
        windowClass.lpszClassName = "VandraQuickUpdateTest";
        // The class stays registered for the life of the process. In later tests of the same
        // process this call fails because the name is taken, and the first registration, with the
        // same procedure, serves them too.
        RegisterClassA(&windowClass);
        appState().mainWindow =
            CreateWindowA("VandraQuickUpdateTest", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        reports = &received;
        onUnknown = nullptr;
        appState().edition = kEditionFormal;
        appState().currentGamePath = game.path();
        appState().configIniPath = game.path() + "Vandra.ini";
        files["A/a.lua"] = "alpha 1";
        // The length is given because the text holds a zero byte: 6 characters, the zero, then 2
        // more make 9. Without it the string would end at the zero and the test would not show
        // that such bytes arrive.
        files["A/sub/deep/a2.ini"] = std::string("alpha \0 2", 9);
        files["B/b.lua"] = std::string(150 * 1024, 'b');
        files["C/c.lua"] = "gamma";
        // The interface section gives a version and a display name for a folder; the section named
        // after the folder gives num and that many numbered file entries. Entries use backslashes,
        // while the requests and the keys of files use forward slashes.
        manifest = "; \xBD\xF5\xBA\xAF\r\n[interface]\r\nA=1.5/Alpha/d/x\r\nB=2.0/Beta/d/x\r\nC=0.3/Gamma/d/x\r\n"
                   "[A]\r\nnum=2\r\nA1=A\\a.lua\r\nA2=A\\sub\\deep\\a2.ini\r\n[B]\r\nnum=1\r\nB1=B\\b.lua\r\n"
                   "[C]\r\nnum=1\r\nC1=C\\c.lua\r\n";
        // The handler reads the fixture's members at the time of a request, so a test can change
        // the manifest, files or switches between two runs without restarting the server.
        server = LoopbackServer::onPort80([this](const LoopbackServer::Request& r) {
            // Takes the path out of the request line by skipping the four characters of "GET " and
            // stopping at the next space. In "GET /a HTTP/1.1" that space is at index 6, so 2
            // characters are taken: "/a".
            std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
            if (path == "/Plugin/KingSoft/Config.ini") return LoopbackServer::answer(manifestStatus, manifest);
            const std::string prefix = "/Plugin/KingSoft/Interface/";
            if (path.compare(0, prefix.size(), prefix) == 0) {
                std::string name = path.substr(prefix.size());
                if (name == dropOn) {
                    // The head promises 99 bytes but 5 follow before the connection closes, so the
                    // status is 200 and just the length shows that the file is incomplete.
                    LoopbackServer::Reply reply;
                    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort"};
                    reply.closeAfter = true;
                    return reply;
                }
                if (auto f = files.find(name); f != files.end()) {
                    if (validators) {
                        // As nginx: the validator with the file, a 304 to a request that names it.
                        const std::string etag = "\"" + std::to_string(std::hash<std::string>{}(f->second)) + "\"";
                        // The tag is a hash of the content: the same bytes give the same tag in a
                        // later run, and a changed entry in files makes the old tag fail to match
                        // and the whole body go out.
                        if (requestHeader(r.head, "If-None-Match") == etag)
                            return LoopbackServer::Reply{{"HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\n\r\n"}};
                        return LoopbackServer::answer(200, f->second, "ETag: " + etag + "\r\n");
                    }
                    LoopbackServer::Reply reply = LoopbackServer::answer(200, f->second);
                    if (name == slowFile) {
                        // The pause comes between pieces, so an empty first piece holds back the
                        // head as well as the body.
                        reply.pieces.insert(reply.pieces.begin(), "");
                        reply.pauseMs = 500;
                    }
                    if (name == stalledFile) {
                        // The head and a little of the body, then a long wait.
                        std::string whole = reply.pieces.front();
                        // The cut is at half of head and body together. For the 150 KB file about
                        // 75 KB arrive before the three second wait, so a stop meets a transfer
                        // that has received data.
                        reply.pieces = {whole.substr(0, whole.size() / 2), whole.substr(whole.size() / 2)};
                        reply.pauseMs = 3000;
                    }
                    return reply;
                }
            }
            // Erasing an entry from files is therefore how a test makes a published file missing
            // on the host.
            return LoopbackServer::answer(404, "not here");
        });
        // A fatal failure here keeps the test body from running, though TearDown still runs.
        ASSERT_TRUE(server);
        appState().onlinePathsFormal = {server->url("/Plugin/KingSoft/")};
    }
    void TearDown() override {
        // The handle is stored in the state, so the window has to go before the state is reset. It
        // must also be destroyed on the thread that created it, which is the test thread.
        DestroyWindow(appState().mainWindow);
        appState() = AppState{};
        pluginWork() = PluginWork{};
    }
    // The update needs its own thread here because it sends messages to a window owned by this
    // one: a sent message returns to the worker only once this thread handles it. Joining without
    // pumping would leave both waiting.
    void run() {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            // The main window's own adapter: what the window gets is the run's messages.
            MainWindowUpdateChannel channel(appState().mainWindow);
            result = runQuickUpdate(quickUpdateJobFromState(), channel, DownloadGuard::take());
            // The flag is set before the empty message is posted. GetMessageA blocks on an empty
            // queue, so that message wakes the loop, which then finds the flag set and ends.
            done = true;
            PostMessageA(appState().mainWindow, WM_NULL, 0, 0);
        });
        MSG m;
        while (!done && GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
        // After the join nothing more can be posted by the worker, so emptying the queue now puts
        // the last posted reports into received before the test looks at them.
        worker.join();
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    // Makes a plug-in count as installed at the given version by writing its info.ini. No other
    // file of the plug-in is created, so one that appears later was fetched.
    void local(const std::string& folder, const std::string& version) {
        game.write("interface\\" + folder + "\\info.ini", "[" + folder + "]\r\nVuri_version=" + version + "\r\n");
    }
    std::vector<WPARAM> codes() const {
        std::vector<WPARAM> out;
        for (const Report& r : received) out.push_back(r.code);
        return out;
    }
    std::string gameFile(const std::string& relative) const { return fileText(game.path() + "interface\\" + relative); }

    TempFolder game;
    // What the host publishes: path below the Interface folder, with forward slashes, to content.
    // Tests also use it as the expected content of the installed files.
    std::map<std::string, std::string> files;
    std::string manifest;
    int manifestStatus = 200;
    std::string dropOn;
    std::string slowFile;
    std::string stalledFile;
    bool validators = false;
    // Filled by run() alone. Tests that call runQuickUpdate themselves keep their own local
    // result, which hides this one.
    QuickUpdateResult result;
    // Declared after the manifest, files and switches that its handler reads, so it is destroyed
    // before them and no late request can reach a dead member. Moving it up would break that.
    std::unique_ptr<LoopbackServer> server;
    std::vector<Report> received;
};

TEST_F(QuickUpdateTest, FillsAnEmptyInterfaceFolderOverSeveralConnections) {
    appState().unList = {"C"};
    run();
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    EXPECT_EQ(gameFile("A\\sub\\deep\\a2.ini"), files["A/sub/deep/a2.ini"]);
    EXPECT_EQ(gameFile("B\\b.lua"), files["B/b.lua"]);
    EXPECT_EQ(gameFile("C\\c.lua"), "<missing>");  // excluded
    // Code 0 opens the run, 1 is the comparison, 99 the log page, 3 comes once for a file and 4
    // ends the run. Three 3s match the two files of A and the one of B.
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 1, 99, 3, 3, 3, 4}));
    EXPECT_EQ(received[0].value, 1);
    EXPECT_EQ(received[2].value, 1);  // the update log is sent for, before the first file
    // Files finish in any order, several at a time: each report shows the
    // truncated share of the files finished when the window handles it.
    int last = 0;
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_TRUE(received[i].percent == 0 || received[i].percent == 33 || received[i].percent == 66 ||
                    received[i].percent == 100)
            << received[i].percent;
        // Equal neighbours are allowed, since two reports may be handled with no file finishing
        // between them. A falling share would mean the count went backwards.
        EXPECT_GE(received[i].percent, last);
        last = received[i].percent;
    }
    EXPECT_EQ(quickUpdateProgress().finished, 3);
    EXPECT_EQ(quickUpdateProgress().count, 3);
    // The end value is 0 when nothing was queued and nothing failed, otherwise 1 plus the number
    // of failures. Two failures thus give 3, and a success with downloads gives 1.
    EXPECT_EQ(received.back().value, 1);  // files queued, none failed
    EXPECT_FALSE(quickUpdateResult().connectFailed);
    EXPECT_TRUE(pluginWork().downloadQueue.empty());
    // The manifest came through its own request, while the connections for
    // the files were made; the files came over those (how many of them took
    // a file depends on which was ready first: one may send two requests at once).
    EXPECT_GE(server->connections(), 1 + QuickUpdateJob{}.connections);
    // Collects the request lines with their connection numbers just to explain a failed
    // expectation.
    std::string seen;
    int manifestConnection = 0;
    std::map<std::string, int> asked;
    for (const LoopbackServer::Request& r : server->requests()) {
        const std::string line = r.head.substr(0, r.head.find("\r\n"));
        seen += std::to_string(r.connection) + ": " + line + "\n";
        if (line.find("/Config.ini ") != std::string::npos) manifestConnection = r.connection;
        else ++asked[line];
    }
    EXPECT_NE(manifestConnection, 0) << seen;
    // The map is keyed by request line, so this counts distinct files: the two of A and the one of
    // B. A request for the excluded C would make it 4.
    EXPECT_EQ(asked.size(), 3u) << seen;
    // A second pass is needed because the manifest's connection is known only after the first has
    // gone through the requests.
    for (const LoopbackServer::Request& r : server->requests()) {
        if (r.head.find("/Config.ini ") == std::string::npos) {
            EXPECT_NE(r.connection, manifestConnection) << seen;
        }
    }
}

TEST_F(QuickUpdateTest, FetchesOnlyOutdatedAndNewPlugins) {
    local("A", "1.5");  // equal
    local("B", "1.9");  // lower
    local("C", "0.31"); // higher
    // A and C are skipped as equal and higher, which leaves B with its single file and so a single
    // code 3.
    run();
    EXPECT_EQ(gameFile("A\\a.lua"), "<missing>");
    EXPECT_EQ(gameFile("B\\b.lua"), files["B/b.lua"]);
    EXPECT_EQ(gameFile("C\\c.lua"), "<missing>");
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 1, 99, 3, 4}));
}

TEST_F(QuickUpdateTest, NothingToDoSendsNoLogPage) {
    local("A", "2");
    local("B", "2");
    local("C", "1");
    run();
    // Without a queued file there is no 99, so the player is not shown the log page for a run that
    // changes nothing.
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 1, 4}));
    EXPECT_EQ(received.back().value, 0);
    EXPECT_FALSE(isFolder(backupFolderOf(game.path())));  // nothing changed, nothing kept
}

TEST_F(QuickUpdateTest, AnUpdateIsUndoneByteForByte) {
    // The first entry ends in a backslash and names a whole folder, the second names one file
    // inside a plug-in that is itself being updated. Undoing has to bring back both kinds.
    manifest += "[DeleteFile]\r\nnum=2\r\nDelFile1=Old\\\r\nDelFile2=A\\stale.lua\r\n";
    local("A", "1.0");  // outdated: a.lua replaced, a2.ini added
    local("C", "0.3");  // up to date
    game.write("interface\\A\\a.lua", "old alpha");
    game.write("interface\\A\\stale.lua", "stale");
    game.write("interface\\Old\\o.lua", std::string("old \0 plug-in", 13));
    local("bf_x", "1");
    game.write("interface\\bf_x\\x.lua", "unknown");
    appState().unknownPolicy = 1;  // isolated without asking
    const std::string interfaceFolder = game.path() + "interface\\", unknown = game.path() + "interfaceUnknown\\";
    // Taken after the last preparation and before the run. The later comparison covers names and
    // contents together, so a leftover file would fail it as well as a changed one.
    std::map<std::string, std::string> before = treeOf(interfaceFolder);
    run();
    EXPECT_EQ(received.back().value, 1);
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    EXPECT_EQ(gameFile("B\\b.lua"), files["B/b.lua"]);
    EXPECT_FALSE(isFolder(interfaceFolder + "Old"));
    EXPECT_FALSE(isFolder(interfaceFolder + "bf_x"));
    EXPECT_EQ(fileText(unknown + "bf_x\\x.lua"), "unknown");
    // Kept: a.lua, stale.lua, Old\o.lua; added: a2.ini, b.lua; isolated: bf_x.
    EXPECT_EQ(lastBackupRun(game.path()).files, 6);

    RestoreResult result = restoreLastBackupRun(game.path());
    EXPECT_TRUE(result.failedNames.empty());
    // The three kept files and the isolated folder moved back make 4; the two files the update had
    // added are removed. Together they account for the 6 recorded entries.
    EXPECT_EQ(result.restored, 4);
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(treeOf(interfaceFolder), before);
    EXPECT_TRUE(treeOf(unknown).empty());
    // Restoring uses up the record of the run, so the same update can't be undone a second time.
    EXPECT_TRUE(backupRunNames(game.path()).empty());
}

TEST_F(QuickUpdateTest, FailedFilesKeepTheirOldContentAndAreCounted) {
    files.erase("A/sub/deep/a2.ini");  // 404
    dropOn = "C/c.lua";                // the connection drops mid-body
    game.write("interface\\A\\sub\\deep\\a2.ini", "old a2");
    game.write("interface\\C\\c.lua", "old c");
    run();
    EXPECT_EQ(gameFile("A\\sub\\deep\\a2.ini"), "old a2");
    EXPECT_EQ(gameFile("C\\c.lua"), "old c");
    EXPECT_EQ(gameFile("B\\b.lua"), files["B/b.lua"]);
    EXPECT_EQ(received.back().code, 4u);
    // Two of the four queued files fail, one by its status and one by its length, so the end value
    // is 3. The old contents checked above show that a partial body does not reach the target
    // file.
    EXPECT_EQ(received.back().value, 1 + 2);
}

// A plug-in whose files did not all arrive keeps the version it had, so the
// next run fetches it again; info.ini lands only after the rest of its plug-in.
TEST_F(QuickUpdateTest, APluginIsCurrentOnlyOnceAllItsFilesArrived) {
    // Both plug-ins list info.ini first, so a run that kept the manifest's order would ask for it
    // first and fail the order check below.
    manifest = "; \xBD\xF5\xBA\xAF\r\n[interface]\r\nA=1.5/Alpha/d/x\r\nB=2.0/Beta/d/x\r\n"
               "[A]\r\nnum=3\r\nA1=A\\info.ini\r\nA2=A\\a.lua\r\nA3=A\\sub\\deep\\a2.ini\r\n"
               "[B]\r\nnum=2\r\nB1=B\\info.ini\r\nB2=B\\b.lua\r\n";
    files["A/info.ini"] = "[A]\r\nVuri_version=1.5\r\n";
    files["B/info.ini"] = "[B]\r\nVuri_version=2.0\r\n";
    files.erase("A/sub/deep/a2.ini");  // 404 on the first run
    local("A", "1.0");
    game.write("interface\\A\\a.lua", "old alpha");
    const std::string oldInfo = gameFile("A\\info.ini");
    run();
    EXPECT_EQ(received.back().value, 1 + 2);  // a2.ini, and A's info.ini never asked for
    EXPECT_EQ(gameFile("A\\info.ini"), oldInfo);
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    EXPECT_EQ(gameFile("B\\info.ini"), files["B/info.ini"]);
    EXPECT_EQ(gameFile("B\\b.lua"), files["B/b.lua"]);
    // Positions in the server's list of requests. Both start at 0, so if B's info.ini were not
    // requested at all the comparison after the loop would fail too.
    size_t bInfo = 0, bFile = 0;
    const std::vector<LoopbackServer::Request> requests = server->requests();
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string& head = requests[i].head;
        // A's info.ini must not even be requested once another file of A has failed: with it in
        // place A would read as version 1.5 and the next run would skip the missing file.
        EXPECT_EQ(head.find("/A/info.ini"), std::string::npos);
        if (head.find("/B/info.ini") != std::string::npos) bInfo = i;
        if (head.find("/B/b.lua") != std::string::npos) bFile = i;
    }
    EXPECT_GT(bInfo, bFile);

    // The file is back on the host. A still says 1.0 and is queued again, while B's own info.ini
    // now says 2.0 and keeps it out, so no failure is left to count.
    files["A/sub/deep/a2.ini"] = "alpha 2";
    received.clear();
    run();
    EXPECT_EQ(received.back().value, 1);  // A again, whole; B is current
    EXPECT_EQ(gameFile("A\\info.ini"), files["A/info.ini"]);
    EXPECT_EQ(gameFile("A\\sub\\deep\\a2.ini"), "alpha 2");
}

// A new version of a plug-in of which one file changed: the others are asked
// only whether they changed, stay as they were, and count as current (also
// for the info.ini, which still comes last).
TEST_F(QuickUpdateTest, ANewVersionMovesOnlyTheFilesThatChanged) {
    validators = true;
    manifest = "; \xBD\xF5\xBA\xAF\r\n[interface]\r\nA=1.5/Alpha/d/x\r\n"
               "[A]\r\nnum=4\r\nA1=A\\info.ini\r\nA2=A\\a.lua\r\nA3=A\\sub\\deep\\a2.ini\r\nA4=A\\c.lua\r\n";
    files["A/info.ini"] = "[A]\r\nVuri_version=1.5\r\n";
    files["A/c.lua"] = "gamma";
    run();
    EXPECT_EQ(result.queued, 4);
    // On the first run there is nothing recorded to compare with, so the four files are fetched in
    // full even though the host offers validators.
    EXPECT_EQ(result.current, 0);
    EXPECT_EQ(result.failed, 0);

    // Replaces the first "1.5", which is A's version in the interface section. Without a higher
    // version the second run would not queue A.
    manifest.replace(manifest.find("1.5"), 3, "1.6");
    files["A/info.ini"] = "[A]\r\nVuri_version=1.6\r\n";
    files["A/a.lua"] = "alpha, second version";
    // The server keeps its requests across runs, so the number so far marks where those of the
    // second run begin.
    const size_t asked = server->requests().size();
    const std::string kept = game.path() + "interface\\A\\c.lua";
    game.write("interface\\A\\c.lua", "the player's own");  // changed since: fetched whole
    unsigned long long size = 0, before = 0, after = 0;
    // Content alone could not tell a file left alone from one rewritten with the same bytes, so
    // the file's time is compared before and after the run.
    ASSERT_TRUE(fileSizeAndTime(game.path() + "interface\\A\\sub\\deep\\a2.ini", size, before));
    received.clear();
    run();
    EXPECT_EQ(result.queued, 4);
    // Of the 4 queued, a.lua and info.ini changed on the host and c.lua changed on disk, so those
    // three are transferred and a2.ini is the one answered with a 304.
    EXPECT_EQ(result.current, 1);  // a2.ini
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(received.back().value, 1);
    EXPECT_EQ(gameFile("A\\info.ini"), files["A/info.ini"]);
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    EXPECT_EQ(fileText(kept), "gamma");
    ASSERT_TRUE(fileSizeAndTime(game.path() + "interface\\A\\sub\\deep\\a2.ini", size, after));
    EXPECT_EQ(after, before);
    std::vector<LoopbackServer::Request> requests = server->requests();
    requests.erase(requests.begin(), requests.begin() + std::ptrdiff_t(asked));
    std::map<std::string, std::string> conditions;
    for (const LoopbackServer::Request& r : requests) conditions[requestPathOf(r.head)] = requestCondition(r.head);
    // An empty condition means a plain request. Indexing the map would also give an empty text for
    // a path not asked for; that c.lua again holds "gamma" shows it was really fetched.
    EXPECT_EQ(conditions["/Plugin/KingSoft/Interface/A/c.lua"], "");
    EXPECT_NE(conditions["/Plugin/KingSoft/Interface/A/a.lua"], "");
    EXPECT_NE(conditions["/Plugin/KingSoft/Interface/A/sub/deep/a2.ini"], "");
    EXPECT_EQ(requestPathOf(requests.back().head), "/Plugin/KingSoft/Interface/A/info.ini");
}

TEST_F(QuickUpdateTest, ManifestFailureEndsTheRunWithoutTouchingFiles) {
    manifestStatus = 404;
    run();
    // The second 0 carries the value 0 where the opening one carries 1, and that is how the window
    // learns that the manifest failed. No code 4 follows.
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 0}));
    EXPECT_EQ(received[1].value, 0);
    EXPECT_EQ(gameFile("A\\a.lua"), "<missing>");
    // Connections made for the files while the manifest came carry nothing.
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(QuickUpdateTest, UnreachableDownloadHostFailsEveryFile) {
    // The manifest comes from another port of an address whose port 80 is closed.
    auto manifestOnly = LoopbackServer::onAddress(
        [this](const LoopbackServer::Request&) { return LoopbackServer::answer(200, manifest); },
        LoopbackServer::kAddressWithoutPort80);
    ASSERT_TRUE(manifestOnly->port());
    appState().onlinePathsFormal = {manifestOnly->url("/")};
    run();
    // The comparison and the log page come before the failed connection is known, so 1 and 99
    // still appear. No file starts, hence no code 3.
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 1, 99, 4}));
    EXPECT_TRUE(quickUpdateResult().connectFailed);
    // The four queued files count as failed although none was requested, giving 5, and the queue
    // is emptied all the same.
    EXPECT_EQ(received.back().value, 1 + 4);
    EXPECT_EQ(gameFile("A\\a.lua"), "<missing>");
    EXPECT_TRUE(pluginWork().downloadQueue.empty());
}

TEST_F(QuickUpdateTest, UnknownPluginsByPolicy) {
    // Version 9 is above what the manifest offers for the three plug-ins, so nothing is downloaded
    // and the messages show just the handling of the unknown folder.
    local("A", "9");
    local("B", "9");
    local("C", "9");
    game.write("interface\\bf_spy\\info.ini", "[bf_spy]\r\nname=spy\r\n");
    game.write("interfaceUnknown\\bf_spy\\earlier.txt", "earlier");

    // Policy 2 leaves the folder where it is and asks nothing, so there is no code 2.
    appState().unknownPolicy = 2;
    run();
    EXPECT_TRUE(isFolder(game.path() + "interface\\bf_spy"));
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 1, 4}));

    received.clear();
    // Policy 0 asks, with code 2 ahead of the comparison. The handler here looks at the question
    // without giving an answer; the run still goes on to its end and leaves the folder in place.
    appState().unknownPolicy = 0;
    bool asked = false;
    onUnknown = [&] { asked = unknownPluginsQuestion().unknown.size() == 1 && unknownPluginsQuestion().gameFolder == game.path(); };
    run();
    EXPECT_TRUE(asked);
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 2, 1, 4}));
    EXPECT_TRUE(isFolder(game.path() + "interface\\bf_spy"));

    received.clear();
    // Policy 1 moves the folder without asking. The quarantine already holds a folder of that
    // name, so the new one becomes "bf_spy (2)" and the earlier content is not overwritten or
    // mixed in.
    appState().unknownPolicy = 1;
    run();
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 1, 4}));
    EXPECT_FALSE(isFolder(game.path() + "interface\\bf_spy"));
    EXPECT_EQ(fileText(game.path() + "interfaceUnknown\\bf_spy\\earlier.txt"), "earlier");
    EXPECT_EQ(fileText(game.path() + "interfaceUnknown\\bf_spy (2)\\info.ini"), "[bf_spy]\r\nname=spy\r\n");
    EXPECT_TRUE(pluginWork().unknownPlugins.empty());
}

TEST_F(QuickUpdateTest, TheDialogIsolatesInTheRunsFolderNotOneChosenSince) {
    local("A", "9");
    local("B", "9");
    local("C", "9");
    game.write("interface\\bf_spy\\info.ini", "[bf_spy]\r\nname=spy\r\n");
    TempFolder other;
    // The other game has a folder of the same name, so isolating by the current setting would
    // succeed in the wrong place and be noticed only by the checks on both folders.
    other.write("interface\\bf_spy\\info.ini", "another game's");
    appState().unknownPolicy = 0;
    // The settings point elsewhere while the question is open; then the player isolates.
    onUnknown = [&] {
        appState().currentGamePath = other.path();
        // The question carries the game folder the run began with. Using that copy, not the state
        // changed one line earlier, is what keeps the move in the right game.
        const UnknownPluginsRequest question = unknownPluginsQuestion();
        UnknownPluginsAnswer answer{UnknownPluginsChoice::Isolated, {}};
        // The names that were moved are collected in the answer, which tells the run which of its
        // unknown plug-ins are no longer in place.
        isolateUnknownPlugins(question.gameFolder, question.unknown, nullptr, &answer.moved);
        answerUnknownPlugins(answer);
    };
    run();
    EXPECT_FALSE(isFolder(game.path() + "interface\\bf_spy"));
    EXPECT_TRUE(isFolder(game.path() + "interfaceUnknown\\bf_spy"));
    EXPECT_TRUE(isFolder(other.path() + "interface\\bf_spy"));
    EXPECT_EQ(received.back().value, 0);  // nothing queued, nothing left in place
}

TEST_F(QuickUpdateTest, UnknownPluginsThatCannotBeMovedAreCountedAsFailures) {
    local("A", "9");
    local("B", "9");
    local("C", "9");
    game.write("interface\\bf_spy\\info.ini", "[bf_spy]\r\nname=spy\r\n");
    // A file already has the quarantine folder's name, so the folder can't be created and the move
    // has to fail.
    game.write("interfaceUnknown", "a file where the quarantine folder would go");
    appState().unknownPolicy = 1;
    run();
    EXPECT_TRUE(isFolder(game.path() + "interface\\bf_spy"));
    EXPECT_EQ(received.back().code, 4u);
    // Nothing was queued, yet the value is 2 and not 0: a plug-in that could not be moved is a
    // failure of the run. The text still calls it something left in place, not a failed download.
    EXPECT_EQ(received.back().value, 1 + 1);
    EXPECT_EQ(quickUpdateResultText(quickUpdateResult()), "没有需要更新的插件，1个旧文件或插件无法移除！");
}

// The same beside a download: the files fetched do not make the unknown
// plug-in's failure forgotten.
TEST_F(QuickUpdateTest, AnUnknownPluginThatStaysCountsBesideTheFilesFetched) {
    local("A", "1");
    local("B", "9");
    local("C", "9");
    game.write("interface\\bf_spy\\info.ini", "[bf_spy]\r\nname=spy\r\n");
    game.write("interfaceUnknown", "a file where the quarantine folder would go");
    appState().unknownPolicy = 1;
    run();
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    EXPECT_EQ(received.back().code, 4u);
    // A's two files arrive and one plug-in stays, so 1 plus 1. The text has to report the finished
    // download and the leftover side by side.
    EXPECT_EQ(received.back().value, 1 + 1);
    EXPECT_EQ(quickUpdateResultText(quickUpdateResult()), "下载更新完成！1个旧文件或插件无法移除！");
}

TEST_F(QuickUpdateTest, ADeletionEntryThatStaysIsNotAFailedDownload) {
    local("A", "9");
    local("B", "9");
    local("C", "9");
    manifest += "[DeleteFile]\r\nnum=1\r\nDelFile1=Old.lua\r\n";
    std::string old = game.write("interface\\Old.lua", "old");
    // Held open without sharing deletion, as the game holds its files.
    HANDLE held = CreateFileA(old.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    run();
    // The handle is closed after the run and before the checks, so the deletion fails during the
    // run while the temporary folder can still be cleaned up afterwards.
    CloseHandle(held);
    // A deletion entry is not a queued file, so neither the log page nor a code 3 appears.
    EXPECT_EQ(codes(), (std::vector<WPARAM>{0, 1, 4}));
    EXPECT_EQ(received.back().value, 1 + 1);  // still a failure of the run
    EXPECT_EQ(quickUpdateResultText(quickUpdateResult()), "没有需要更新的插件，1个旧文件或插件无法移除！");
}

TEST_F(QuickUpdateTest, TemporaryFilesLeftByAKilledRunAreRemoved) {
    local("A", "9");
    local("B", "9");
    local("C", "9");
    // The two names share the .tmp ending and differ in their form, so removing by ending alone
    // would take the plug-in's own file. No download takes place here, which shows that the
    // cleanup does not depend on one.
    std::string left = game.write("interface\\A\\sub\\~vdr00C0FFEE.tmp", "half a file");
    std::string theirs = game.write("interface\\A\\notes.tmp", "the plug-in's own");
    run();
    EXPECT_EQ(fileText(left), "<missing>");
    EXPECT_EQ(fileText(theirs), "the plug-in's own");
}

// A run's logic without any window: its copies of the settings, reports recorded.
// The typed calls of a run, as a window-less caller gets them.
class RecordingReporter : public QuickUpdateReporter {
public:
    void started() override { events.push_back("started"); }
    void manifestFailed() override { events.push_back("manifest failed"); }
    void comparing() override { events.push_back("comparing"); }
    void downloadsBegin(int count) override { events.push_back("downloads " + std::to_string(count)); }
    // The name is the plug-in's display name from the manifest, so a plug-in with two files gives
    // the same text twice. The lock is needed because several connections may report at once.
    void fileStarting(const std::string& name, int, int count) override {
        std::lock_guard lock(mutex);
        events.push_back("starting " + name + " of " + std::to_string(count));
    }
    // Keeps whether the file ended up current, not the exact outcome. The count is that of the
    // latest call and not the highest seen, so tests can require the last call to carry the full
    // number.
    void fileFinished(const DownloadItem& item, FetchOutcome outcome, int finished, int) override {
        std::lock_guard lock(mutex);
        arrivals.push_back({item.localPath, fileIsCurrent(outcome)});
        lastFinished = finished;
    }
    void finished(const QuickUpdateResult& result) override {
        events.push_back("finished " + std::to_string(result.endValue()));
    }
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, bool>> arrivals;
    int lastFinished = 0;
};

TEST_F(QuickUpdateTest, ARunWorksOnItsJobsCopiesWithoutAWindow) {
    TempFolder other;
    // The job is filled before the state is changed below. The run has to work from these copies,
    // since a look at the state would lead it to the other folder or to an edition without
    // addresses.
    QuickUpdateJob job;
    job.gameFolder = game.path();
    job.edition = kEditionFormal;
    job.onlinePaths = appState().onlinePathsFormal;
    job.unList = {"B", "C"};
    // What the settings window may change while the run goes on.
    appState().currentGamePath = other.path();
    appState().edition = kEditionSnda;
    appState().onlinePathsFormal.clear();
    appState().unList.clear();
    RecordingReporter reporter;
    DownloadGuard guard = DownloadGuard::take();
    ASSERT_TRUE(guard);
    // Called on the test thread without a message loop, which works because this reporter sends
    // nothing to a window. The guard is moved in, so the run owns it and releases it at the end.
    QuickUpdateResult result = runQuickUpdate(job, reporter, std::move(guard));
    EXPECT_FALSE(downloadRunning());  // released by the run
    EXPECT_EQ(reporter.events, (std::vector<std::string>{"started", "comparing", "downloads 2", "starting Alpha of 2",
                                                         "starting Alpha of 2", "finished 1"}));
    // The connections finish in no fixed order, so the arrivals are sorted before they are
    // compared.
    std::sort(reporter.arrivals.begin(), reporter.arrivals.end());
    EXPECT_EQ(reporter.arrivals, (std::vector<std::pair<std::string, bool>>{
                                     {game.path() + "interface\\A\\a.lua", true},
                                     {game.path() + "interface\\A\\sub\\deep\\a2.ini", true}}));
    EXPECT_EQ(reporter.lastFinished, 2);
    EXPECT_EQ(result.queued, 2);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    EXPECT_EQ(fileText(other.path() + "interface\\A\\a.lua"), "<missing>");
    EXPECT_EQ(quickUpdateResultText(result), "下载更新完成！");
}

TEST_F(QuickUpdateTest, TheShareCountsFilesFinishedNotQueuePositions) {
    // The first file of the queue is slow and finishes last: the count of
    // finished files must still end at the number queued.
    files["A/a.lua"] = std::string(64 * 1024, 'a');
    slowFile = "A/a.lua";
    RecordingReporter reporter;
    QuickUpdateResult result = runQuickUpdate(quickUpdateJobFromState(), reporter, DownloadGuard::take());
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    // Matches a text that begins with "starting ", as rfind with position 0 looks at the beginning
    // only. The four published files must each start once.
    EXPECT_EQ(std::count_if(reporter.events.begin(), reporter.events.end(),
                            [](const std::string& e) { return e.rfind("starting ", 0) == 0; }),
              4);
    EXPECT_EQ(reporter.lastFinished, 4);
    EXPECT_EQ(reporter.arrivals.size(), 4u);
}

TEST_F(QuickUpdateTest, AStopEndsTheTransferUnderWayAndLeavesEveryFileOldOrNew) {
    game.write("interface\\B\\b.lua", "old b");
    stalledFile = "B/b.lua";
    // Stopped once every other file is done, while the stalled one is being received.
    struct StopWhenOthersAreDone : RecordingReporter {
        void fileFinished(const DownloadItem& item, FetchOutcome outcome, int finished, int count) override {
            RecordingReporter::fileFinished(item, outcome, finished, count);
            // With 4 files this is true when the third becomes current, which leaves just the
            // stalled one. The flag is set from inside the callback, while the half-sent answer is
            // still in its wait.
            if (fileIsCurrent(outcome) && finished == count - 1) stop->store(true);
            if (item.localPath.find("\\B\\") != std::string::npos) stalledOutcome = outcome;
        }
        // The reporter and the job hold the same flag, so setting it here is seen by the run.
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        // Starts as Arrived so that the later check passes only if the run really reported the
        // stalled file as stopped.
        FetchOutcome stalledOutcome = FetchOutcome::Arrived;
    } reporter;
    QuickUpdateJob job = quickUpdateJobFromState();
    job.stop = reporter.stop;
    QuickUpdateResult result = runQuickUpdate(job, reporter, DownloadGuard::take());
    EXPECT_EQ(gameFile("B\\b.lua"), "old b");
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    EXPECT_EQ(gameFile("C\\c.lua"), files["C/c.lua"]);
    EXPECT_EQ(reporter.stalledOutcome, FetchOutcome::Stopped);
    EXPECT_TRUE(result.stopped);
    // The file cut short is counted as failed; the text turns 4 queued and 1 failed into 3 updated
    // and 1 not downloaded.
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(quickUpdateResultText(result), "更新已停止：3个文件已更新，1个文件未下载。");
    // The return value is the number of leftovers removed, so 0 means that the stopped transfer
    // cleared away its own temporary file.
    EXPECT_EQ(removeLeftoverTemporaryFiles(game.path() + "interface\\"), 0);
}

TEST(QuickUpdateText, ResultTexts) {
    // The failed number includes what was left in place, so failed downloads are the difference: 3
    // failed with 1 left gives 2. For a stopped run, 4 queued, 4 failed and 1 left means 3 not
    // downloaded and 1 updated. A failed connection replaces the counts with its own text.
    struct Case {
        int queued, failed, leftInPlace;
        bool connectFailed;
        const char* text;
        bool stopped = false;
    } cases[] = {
        {0, 0, 0, false, "没有需要更新的插件！"},
        {4, 2, 0, true, "连接下载服务器失败！"},
        {4, 0, 0, false, "下载更新完成！"},
        {4, 2, 0, false, "下载更新完成，2个文件下载失败！"},
        // A deletion entry or an unknown plug-in that stayed is no failed download.
        {0, 1, 1, false, "没有需要更新的插件，1个旧文件或插件无法移除！"},
        {4, 2, 2, false, "下载更新完成！2个旧文件或插件无法移除！"},
        {4, 3, 1, false, "下载更新完成，2个文件下载失败！1个旧文件或插件无法移除！"},
        // Stopped: what came and what did not, never "完成".
        {4, 3, 0, false, "更新已停止：1个文件已更新，3个文件未下载。", true},
        {4, 4, 1, false, "更新已停止：1个文件已更新，3个文件未下载。1个旧文件或插件无法移除！", true},
        {0, 0, 0, false, "更新已停止，插件未改动。", true},
    };
    for (const Case& c : cases) {
        QuickUpdateResult result;
        result.queued = c.queued;
        result.failed = c.failed;
        result.leftInPlace = c.leftInPlace;
        result.connectFailed = c.connectFailed;
        result.stopped = c.stopped;
        EXPECT_EQ(quickUpdateResultText(result), c.text);
    }
}

}  // namespace

// The unattended run: what it records and the code a scheduled task gets.
class UnattendedRunTest : public QuickUpdateTest {
protected:
    // Runs the update with a reporter whose callback stores the outcome. This thread joins without
    // pumping messages, so a run that sent the window a message and waited for it would hang here.
    // The callback has to come exactly once; without it the returned code -1 matches no expected
    // one.
    UnattendedOutcome runUnattended() {
        std::optional<UnattendedOutcome> ended;
        int ends = 0;
        auto reporter = std::make_shared<UnattendedReporter>(nullptr, [&](const UnattendedOutcome& outcome) {
            ended = outcome;
            ++ends;
        });
        std::thread worker([&] { runQuickUpdate(quickUpdateJobFromState(), *reporter, DownloadGuard::take()); });
        worker.join();
        EXPECT_EQ(ends, 1);
        return ended.value_or(UnattendedOutcome{-1, "<no end>", {}});
    }
};

TEST_F(UnattendedRunTest, ExitCodesForWhatTheRunFound) {
    struct Case {
        const char* name;
        int manifestStatus;
        const char* missingOnServer;  // a published file the host lacks
        bool alreadyCurrent;
        int exitCode;
        std::vector<std::string> failedFiles;
    } cases[] = {
        {"current folder", 200, "", true, kUnattendedCurrent, {}},
        {"everything fetched", 200, "", false, kUnattendedCurrent, {}},
        {"a file the host lacks", 200, "B/b.lua", false, kUnattendedFilesFailed, {"B\\b.lua（"}},
        {"no manifest", 500, "", false, kUnattendedNotStarted, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one game folder, so the files and versions installed by the case before
        // are removed first; otherwise a later case would find its plug-ins current.
        removeTree(game.path() + "interface");
        if (c.alreadyCurrent) {
            local("A", "1.5");
            local("B", "2.0");
            local("C", "0.3");
        }
        manifestStatus = c.manifestStatus;
        // The erased entry is put back after the run, because the next case expects the host to
        // publish it again.
        std::string kept = files["B/b.lua"];
        if (*c.missingOnServer) files.erase(c.missingOnServer);
        UnattendedOutcome outcome = runUnattended();
        files["B/b.lua"] = kept;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.summary;
        // The third member is the day of the week, so that 5 does not appear in the report. The
        // hour, minute and second have one digit here to show that they are padded to two.
        SYSTEMTIME when{2026, 12, 5, 18, 3, 4, 5, 0};
        std::string report = unattendedReportText(outcome, kEditionFormal, game.path(), when);
        // Position 0 requires the heading to be the very beginning of the report, not merely
        // somewhere in it.
        EXPECT_EQ(report.find("玄枢匣自动更新 2026-12-18 03:04:05\r\n游戏版本：金山正式版\r\n"), 0u) << report;
        EXPECT_NE(report.find("退出代码：" + std::to_string(c.exitCode) + "\r\n"), std::string::npos) << report;
        EXPECT_EQ(outcome.failedFiles.size(), c.failedFiles.size());
        // The expected line begins with the path below the interface folder and the opening
        // bracket after it, which leaves the wording of the reason open.
        for (const std::string& line : c.failedFiles)
            EXPECT_NE(report.find("下载失败的文件：\r\n" + line), std::string::npos) << report;
    }
}

TEST_F(UnattendedRunTest, UnknownPluginsStayWhenThePolicyWouldAsk) {
    appState().unknownPolicy = 0;
    game.write("interface\\bf_foreign\\info.ini", "[bf_foreign]\r\nname=foreign\r\n");
    UnattendedOutcome outcome = runUnattended();
    // A plug-in left in place because nobody could be asked is not a failure, so the exit code is
    // the one for a current folder.
    EXPECT_EQ(outcome.exitCode, kUnattendedCurrent) << outcome.summary;
    EXPECT_TRUE(isFolder(game.path() + "interface\\bf_foreign"));
    EXPECT_FALSE(isFolder(game.path() + "interfaceUnknown\\bf_foreign"));
    EXPECT_EQ(gameFile("A\\a.lua"), files["A/a.lua"]);
    // No window was asked anything.
    const std::vector<WPARAM> sent = codes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), WPARAM(kReportUnknown)), 0);
}

TEST_F(UnattendedRunTest, AFileThatCannotBeWrittenFailsTheRun) {
    // A folder where a file is to go: the rename over it fails.
    ASSERT_TRUE(makeFolders(game.path() + "interface\\C\\c.lua\\"));
    UnattendedOutcome outcome = runUnattended();
    EXPECT_EQ(outcome.exitCode, kUnattendedFilesFailed);
    // Just the blocked file is listed, with its full local path; the files of A and B are not held
    // back by it.
    ASSERT_EQ(outcome.failedFiles.size(), 1u);
    EXPECT_EQ(outcome.failedFiles[0].localPath, game.path() + "interface\\C\\c.lua");
}

TEST(UnattendedReport, ReplacesTheLastOneThroughARename) {
    TempFolder data;
    // The old text is longer than the new one, so writing over it in place without cutting it off
    // would leave a tail and fail the comparison.
    data.write(kUnattendedReportName, "an older report, longer than the new one");
    ASSERT_TRUE(writeUnattendedReport(data.path(), "new\r\n"));
    EXPECT_EQ(fileText(data.path() + kUnattendedReportName), "new\r\n");
    std::map<std::string, std::string> tree = treeOf(data.path());
    EXPECT_EQ(tree.size(), 1u);  // no temporary file left beside it
    EXPECT_FALSE(writeUnattendedReport("", "x"));
    // A folder that does not exist is not created for the report; the call returns false.
    EXPECT_FALSE(writeUnattendedReport(data.path() + "no such folder\\", "x"));
}

TEST(UpdatesWaiting, CountsInstalledPluginsWithANewerVersion) {
    IniText manifest;
    manifest.loadText("[interface]\r\nA=1.5/Alpha/d/x\r\nB=2.0/Beta/d/x\r\nC=0.3/Gamma/d/x\r\nD=1/Delta/d/x\r\n"
                      "E=1.10/Eps/d/x\r\n[A]\r\nnum=0\r\n[B]\r\nnum=0\r\n[C]\r\nnum=0\r\n[D]\r\nnum=0\r\n"
                      "[E]\r\nnum=0\r\n");
    // The state is UpToDate in these records even where the version is older, so the expected
    // counts can come only from comparing versions.
    auto record = [](const std::string& folder, const std::string& version) {
        PluginRecord r;
        r.folder = folder;
        r.name = folder;
        r.version = version;
        r.state = UpToDate;
        return r;
    };
    struct Case {
        const char* name;
        PluginList local;
        std::vector<std::string> unList;
        int count;
    } cases[] = {
        {"nothing installed: nothing to update", {}, {}, 0},
        {"older ones", {record("A", "1.4"), record("B", "1.9")}, {}, 2},
        {"equal and higher are current", {record("A", "1.5"), record("C", "0.31")}, {}, 0},
        {"excluded ones are left alone", {record("A", "1.0"), record("B", "1.0")}, {"B"}, 1},
        {"a plug-in the manifest lacks", {record("Z", "0.1")}, {}, 0},
        {"versions compare as numbers", {record("E", "1.9")}, {}, 0},
    };
    // Just installed plug-ins are counted, so an empty list gives 0 although a full run would
    // fetch everything. For E the manifest's 1.10 is read as the number 1.1, which is below the
    // installed 1.9, so nothing waits.
    for (const Case& c : cases) EXPECT_EQ(countUpdatable(manifest, c.local, c.unList), c.count) << c.name;
    EXPECT_EQ(updatesWaitingText(3), "有3个插件可以更新");
}

TEST_F(QuickUpdateTest, TheBackgroundCheckCountsWithOneRequestAndWritesNothing) {
    local("A", "1.0");
    local("B", "2.0");
    // The job is built on this thread as a copy of the settings, so the worker does not read the
    // shared state for them.
    UpdateCheckJob job = updateCheckJobFromState();
    std::optional<int> count;
    std::thread worker([&] {
        // COM is initialised per thread, so the worker does it for itself and ends it on the same
        // thread.
        CoInitialize(nullptr);
        count = checkForUpdates(job);
        CoUninitialize();
    });
    worker.join();
    // A is older than the manifest's 1.5, B is equal and C is not installed, which leaves 1.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_TRUE(editionManifest(kEditionFormal).isEmpty());  // the shared document is untouched
    EXPECT_EQ(gameFile("A\\a.lua"), "<missing>");
    manifestStatus = 404;
    worker = std::thread([&] {
        CoInitialize(nullptr);
        count = checkForUpdates(job);
        CoUninitialize();
    });
    worker.join();
    // A manifest that can't be fetched gives no count at all instead of 0, so a caller can tell
    // "not known" from "nothing to update".
    EXPECT_EQ(count, std::nullopt);
    job.gameFolder.clear();
    EXPECT_EQ(checkForUpdates(job), std::nullopt);
}
