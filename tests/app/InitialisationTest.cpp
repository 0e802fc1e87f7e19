#include "app/AppState.h"
#include "ui/InitWindow.h"
#include "app/Log.h"
#include "app/ServerList.h"
#include "app/Settings.h"
#include "ui/StartupSequence.h"
#include "common/FileIo.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A list as the servers write it: GBK, declared "gb2312", CR LF, tabs.
std::string serverList(const std::string& base) {
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<VandraSerList>\r\n"
           "\t<Client version=\"2.45\"><Server OnlinePath=\"" + base + "/Client/\"/></Client>\r\n"
           "\t<Plugin>\r\n"
           "\t\t<KingSoft><Server OnlinePath=\"" + base + "/Plugin/KingSoft/\"/><Server OnlinePath=\"\"/>"
           "<Mirror OnlinePath=\"" + base + "/m/KingSoft/\"/></KingSoft>\r\n"
           "\t\t<KingSoft_exp><Server OnlinePath=\"" + base + "/Plugin/KingSoft_exp/\"/></KingSoft_exp>\r\n"
           "\t\t<Snda><Server/></Snda>\r\n"
           "\t</Plugin>\r\n"
           "\t<Price><Server OnlinePath=\"" + base + "/price/\"/></Price>\r\n"
           "\t<UserConfig><Server Host=\"cfg.local\" Addr=\"/jx3/vandra/login.php\" Port=\"8080\"/>"
           "<ConfigDownland OnlinePath=\"" + base + "/jx3/vandra/configfile/\"/></UserConfig>\r\n"
           "\t<!-- \xD6\xD0\xCE\xC4 -->\r\n"
           "</VandraSerList>\r\n";
}

TEST(ServerList, ParsesEveryFieldByPosition) {
    CoInitialize(nullptr);
    auto root = parseXml(bytesOf(serverList("http://h")));
    CoUninitialize();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->name, "VandraSerList");
    AppState state;
    parseServerList(*root, state);
    EXPECT_EQ(state.serverVersion, "2.45");
    EXPECT_EQ(state.clientUpdateInfo, std::vector<std::string>{"http://h/Client/"});
    EXPECT_EQ(state.onlinePathsFormal, (std::vector<std::string>{"http://h/Plugin/KingSoft/", "http://h/m/KingSoft/"}));
    EXPECT_EQ(state.onlinePathsExp, std::vector<std::string>{"http://h/Plugin/KingSoft_exp/"});
    EXPECT_TRUE(state.onlinePathsSnda.empty());
    EXPECT_EQ(state.priceInfo, std::vector<std::string>{"http://h/price/"});
    EXPECT_EQ(state.configServerHost, "cfg.local");
    EXPECT_EQ(state.configServerPort, 8080);
    EXPECT_EQ(state.configServerUrl, "http://cfg.local/jx3/vandra/login.php");
    EXPECT_EQ(state.configDownloadBase, "http://h/jx3/vandra/configfile/");
}

TEST(ServerList, MissingPartsLeaveFieldsAndBadPortIsZero) {
    CoInitialize(nullptr);
    auto root = parseXml(bytesOf("<VandraSerList><UserConfig><Server Port=\"eighty\"/></UserConfig></VandraSerList>"));
    CoUninitialize();
    ASSERT_TRUE(root);
    AppState state;
    state.serverVersion = "1.0";
    state.priceInfo = {"keep"};
    state.configServerHost = "kept";
    parseServerList(*root, state);
    EXPECT_EQ(state.serverVersion, "1.0");
    EXPECT_EQ(state.priceInfo, std::vector<std::string>{"keep"});
    EXPECT_EQ(state.configServerPort, 0);
    EXPECT_EQ(state.configServerUrl, "http://kept");
}

TEST(ServerList, BadDocumentsGiveNoTreeOrAnotherRoot) {
    CoInitialize(nullptr);
    struct Case {
        const char* name;
        std::string bytes;
        const char* root;  // null: no tree
    } cases[] = {
        {"html", "<html><body>502 Bad Gateway</body></html>", "html"},
        {"truncated", "<VandraSerList><Client version=\"2", nullptr},
        {"notXml", "\x89PNG\r\n\x1a\n binary", nullptr},
        {"empty", "", nullptr},
        {"externalEntity",
         "<?xml version=\"1.0\"?><!DOCTYPE VandraSerList [<!ENTITY x SYSTEM \"file:///c:/windows/win.ini\">]>"
         "<VandraSerList><Client version=\"&x;\"/></VandraSerList>",
         nullptr},
        {"utf8Declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VandraSerList/>", "VandraSerList"},
    };
    for (const Case& c : cases) {
        auto root = parseXml(bytesOf(c.bytes));
        if (c.root) {
            ASSERT_TRUE(root) << c.name;
            EXPECT_EQ(root->name, c.root) << c.name;
        } else {
            EXPECT_FALSE(root) << c.name;
        }
    }
    std::string many = "<VandraSerList><Plugin><KingSoft>";
    for (int i = 0; i < 10000; ++i) many += "<S OnlinePath=\"http://h/" + std::to_string(i) + "/\"/>";
    many += "</KingSoft></Plugin></VandraSerList>";
    auto root = parseXml(bytesOf(many));
    ASSERT_TRUE(root);
    AppState state;
    parseServerList(*root, state);
    EXPECT_EQ(state.onlinePathsFormal.size(), 10000u);
    EXPECT_EQ(state.onlinePathsFormal.back(), "http://h/9999/");
    CoUninitialize();
}

// Each worker makes its first draw on a fresh thread: a random state kept per
// thread would give all of them the same server.
TEST(ServerList, EveryServerOfAListIsPickedFromWorkerThreads) {
    const std::vector<std::string> servers{"http://a/", "http://b/"};
    std::set<std::string> picked;
    for (int i = 0; i < 40; ++i) {
        std::string choice;
        std::thread([&] { choice = pickRandom(servers); }).join();
        picked.insert(choice);
    }
    EXPECT_EQ(picked, (std::set<std::string>{"http://a/", "http://b/"}));
    EXPECT_EQ(pickRandom({}), "");
}

TEST(ServerList, DefaultListIsAServerListWithoutPrice) {
    std::string text = defaultServerList("http://a", "http://b", "cfg.example");
    EXPECT_NE(text.find("\r\n\t<Client version=\"2.37\">"), std::string::npos);
    CoInitialize(nullptr);
    auto root = parseXml(bytesOf(text));
    CoUninitialize();
    ASSERT_TRUE(root);
    AppState state;
    parseServerList(*root, state);
    EXPECT_EQ(state.onlinePathsSnda, (std::vector<std::string>{"http://a/Plugin/Snda/", "http://b/Plugin/Snda/"}));
    EXPECT_TRUE(state.priceInfo.empty());
    EXPECT_EQ(state.configServerPath, "/jx3/vandra/login.php");
    EXPECT_EQ(state.configServerPort, 80);
    EXPECT_EQ(state.configDownloadBase, "http://cfg.example/jx3/vandra/configfile/");
}

// The worker against a scripted server, in a temporary data folder.
class ServerListWorkerTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().configIniPath = folder.path() + "Vandra.ini";
        appState().serverListCachePath = folder.path() + "ServerDat.dll";
        window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        appState().mainWindow = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        registerMainWindowMessages();
        setLogSink([this](const std::string& line) { log += line + "\n"; });
    }
    void TearDown() override {
        setLogSink(nullptr);
        DestroyWindow(window);
        DestroyWindow(appState().mainWindow);
        appState() = AppState{};
    }
    void pointAt(const LoopbackServer& server) {
        std::string base = server.url("");
        for (const SettingKey& key : {setting::toolServerBase, setting::kingsoftUpdateBase, setting::sndaUpdateBase})
            writeSetting(key.name, base);
    }
    bool posted(HWND target, UINT message, WPARAM* wParam = nullptr) {
        MSG m;
        if (!PeekMessageA(&m, target, message, message, PM_REMOVE)) return false;
        if (wParam) *wParam = m.wParam;
        return true;
    }
    TempFolder folder;
    HWND window{};
    std::string log;
};

TEST_F(ServerListWorkerTest, RetriesAfterAnHtmlPageAndCachesTheListByteForByte) {
    std::atomic<int> listRequests{0};
    std::string list;
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        if (path == "/jx3/vandra/SeverList.xml")
            return ++listRequests == 1 ? LoopbackServer::answer(200, "<html>busy</html>") : LoopbackServer::answer(200, list);
        if (path == "/Client/verinfo.txt") return LoopbackServer::answer(200, "2.45 \xB8\xFC\xD0\xC2");
        if (path == "/price/?r=datagetter/GetFileMd5") return LoopbackServer::answer(200, "ABCDEF0123");
        if (path == "/jx3gc/zhcn/autoupdateentry.txt") return LoopbackServer::answer(200, "[version]\r\nLatestVersion=1.0.1");
        if (path == "/jxqy3/zhcn_snda/autoupdateentry.txt") return LoopbackServer::answer(404, "");
        return LoopbackServer::answer(404, "");
    });
    list = serverList(server.url(""));
    pointAt(server);
    serverListWorker(window);

    EXPECT_EQ(listRequests, 2);
    EXPECT_NE(log.find("LoadServerXML...Done"), std::string::npos);
    Bytes cached;
    ASSERT_TRUE(readFileBytes(appState().serverListCachePath, cached));
    EXPECT_EQ(textOf(cached), list);
    const AppState& state = appState();
    EXPECT_EQ(state.serverVersion, "2.45");
    EXPECT_EQ(state.updateLogText, "2.45 \xB8\xFC\xD0\xC2");
    EXPECT_EQ(state.priceMd5, "abcdef0123");
    EXPECT_EQ(state.formalUpdateEntry.get("version", "LatestVersion"), "1.0.1");
    EXPECT_TRUE(state.sndaUpdateEntry.isEmpty());
    WPARAM result = 0;
    EXPECT_TRUE(posted(window, initializeDoneMessage(), &result));
    EXPECT_EQ(result, 1u);
}

TEST_F(ServerListWorkerTest, FiveFailuresFallBackToTheCacheWithoutRewritingIt) {
    std::atomic<int> listRequests{0};
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        if (r.head.find("SeverList.xml") != std::string::npos) ++listRequests;
        return LoopbackServer::answer(503, "down");
    });
    pointAt(server);
    std::string cachedList = serverList("http://cached");
    writeFileBytes(appState().serverListCachePath, bytesOf(cachedList));
    serverListWorker(window);
    EXPECT_EQ(listRequests, 5);
    EXPECT_NE(log.find("LoadLocalXML"), std::string::npos);
    Bytes cached;
    readFileBytes(appState().serverListCachePath, cached);
    EXPECT_EQ(textOf(cached), cachedList);
    EXPECT_EQ(appState().onlinePathsExp, std::vector<std::string>{"http://cached/Plugin/KingSoft_exp/"});
    EXPECT_TRUE(appState().updateLogText.empty());
    EXPECT_TRUE(posted(window, initializeDoneMessage()));
}

TEST_F(ServerListWorkerTest, NoServerAndNoCacheReportsNothing) {
    int port;
    {
        LoopbackServer gone([](const LoopbackServer::Request&) { return LoopbackServer::answer(200, ""); });
        port = gone.port();
    }
    writeSetting(setting::toolServerBase.name, "http://127.0.0.1:" + std::to_string(port));
    serverListWorker(window);
    EXPECT_FALSE(posted(window, initializeDoneMessage()));
}

TEST_F(ServerListWorkerTest, StoredKeyIsCheckedAndConfirmedAnywhereInTheReply) {
    struct Case {
        std::string key, reply;
        bool confirmed;
        std::string body;  // the key check's form
    } cases[] = {{"k+1 z", "{\"x\":1} verify OK", true, "action=check&mac=00-11-22-33-44-55&authkey=k%2B1 z"},
                 {"k2", "verify failed", false, "action=check&mac=00-11-22-33-44-55&authkey=k2"},
                 {"", "verify OK", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<std::string> checks;
        LoopbackServer server([&](const LoopbackServer::Request& r) {
            if (r.head.find("SeverList.xml") != std::string::npos) return LoopbackServer::answer(200, serverList("x"));
            if (r.head.find("POST /jx3/vandra/login.php") == 0) return LoopbackServer::answer(200, c.reply);
            return LoopbackServer::answer(404, "");
        });
        pointAt(server);
        appState().authKey = c.key;
        appState().macAddress = "00-11-22-33-44-55";
        serverListWorker(window);
        std::vector<LoopbackServer::Request> posts;
        for (const auto& r : server.requests())
            if (r.head.find("POST") == 0) posts.push_back(r);
        if (c.key.empty()) {
            EXPECT_TRUE(posts.empty());
        } else {
            ASSERT_EQ(posts.size(), 1u);
            EXPECT_EQ(textOf(posts[0].body), c.body);
            EXPECT_NE(posts[0].head.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
        }
        EXPECT_EQ(posted(appState().mainWindow, mainWindowMessages().userCheck), c.confirmed);
        EXPECT_EQ(appState().authKey.empty(), !c.confirmed);
        posted(window, initializeDoneMessage());
    }
}

}  // namespace

namespace {

// The splash as a whole: modal, with its time-out, in a temporary documents folder.
class InitWindowTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        dataFolder = folder.path() + "\xD0\xFE\xCA\xE0\xCF\xBB\\";  // 玄枢匣
    }
    void TearDown() override {
        DestroyWindow(owner);
        appState() = AppState{};
        // The start-up records the running program here; a test program must not stay recorded.
        RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Dravik\\Vandra");
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dravik\\Vandra");
    }
    void writeSettings(const std::string& lines) { folder.write("\xD0\xFE\xCA\xE0\xCF\xBB\\Vandra.ini", "[Setting]\r\n" + lines); }

    TempFolder folder;
    std::string dataFolder;
    HWND owner{};
};

TEST_F(InitWindowTest, SilentServerAndNoCacheEndInTheFailurePathAfterTheTimeOut) {
    LoopbackServer silent([](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        reply.neverAnswer = true;
        return reply;
    });
    writeSettings("InitTimeoutSeconds=1\r\nToolServerBase=" + silent.url("") + "\r\n");
    // A folder where the cache would be: no copy can be read or written.
    folder.write("\xD0\xFE\xCA\xE0\xCF\xBB\\ServerDat.dll\\blocked", "");
    bool failed = false;
    InitOptions options;
    options.documentsFolder = folder.path();
    options.onFailure = [&] { failed = true; };
    DWORD start = GetTickCount();
    runInitWindow(owner, options);
    EXPECT_TRUE(failed);
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_EQ(appState().configIniPath, dataFolder + "Vandra.ini");
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(InitWindowTest, SilentServerFallsBackToTheCacheWithinTheTimeOut) {
    // A server that accepts and never answers took five attempts of 37 s each:
    // the program ended although a good cache was there.
    LoopbackServer silent([](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        reply.neverAnswer = true;
        return reply;
    });
    std::string base = silent.url("");
    writeSettings("InitTimeoutSeconds=4\r\nToolServerBase=" + base + "\r\nDistServerA=" + base + "\r\nDistServerB=" +
                  base + "\r\nKingsoftUpdateBase=" + base + "\r\nSndaUpdateBase=" + base + "\r\nConfigServerHost=127.0.0.1\r\n");
    bool failed = false;
    InitOptions options;
    options.documentsFolder = folder.path();
    options.onFailure = [&] { failed = true; };
    DWORD start = GetTickCount();
    runInitWindow(owner, options);
    EXPECT_FALSE(failed);
    EXPECT_LT(GetTickCount() - start, 4000u);
    // The built-in list was written for this start and read from the cache.
    Bytes cached;
    ASSERT_TRUE(readFileBytes(dataFolder + "ServerDat.dll", cached));
    EXPECT_NE(textOf(cached).find("<VandraSerList>"), std::string::npos);
    EXPECT_FALSE(appState().onlinePathsFormal.empty());
    EXPECT_TRUE(IsWindowEnabled(owner));
}

LRESULT CALLBACK refuseEveryWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_NCCREATE ? FALSE : DefWindowProcA(window, message, wParam, lParam);
}

// A splash that cannot be made (here its class refuses every window) ends in
// the failure path, not in an uninitialised main window.
TEST_F(InitWindowTest, NoSplashEndsInTheFailurePath) {
    const char* splashClass = "ScWindow_VandraInit";
    UnregisterClassA(splashClass, GetModuleHandleA(nullptr));
    WNDCLASSEXA refusing{};
    refusing.cbSize = sizeof refusing;
    refusing.lpfnWndProc = refuseEveryWindow;
    refusing.hInstance = GetModuleHandleA(nullptr);
    refusing.lpszClassName = splashClass;
    ASSERT_TRUE(RegisterClassExA(&refusing));
    bool failed = false;
    InitOptions options;
    options.documentsFolder = folder.path();
    options.onFailure = [&] { failed = true; };
    runInitWindow(owner, options);
    UnregisterClassA(splashClass, GetModuleHandleA(nullptr));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// Asked to quit while the splash shows: the splash goes with its run, the
// quit is passed on, and its timer never starts an initialisation afterwards
// (which would read the settings of the user's own documents folder).
TEST_F(InitWindowTest, AQuitEndsTheSplashWithItsRun) {
    InitOptions options;
    options.documentsFolder = folder.path();
    options.onFailure = [] {};
    PostQuitMessage(0);
    runInitWindow(owner, options);
    EXPECT_EQ(threadWindowOfClass(kInitWindowClass), nullptr);
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(appState().configIniPath, "");
}

TEST_F(InitWindowTest, SuccessReadsTheEnvironmentAndCloses) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        if (r.head.find("SeverList.xml") != std::string::npos) return LoopbackServer::answer(200, serverList("http://s"));
        return LoopbackServer::answer(404, "");
    });
    writeSettings("ToolServerBase=" + server.url("") + "\r\nnowgametype=2\r\ngamepath_snda=E:\\snda\r\n");
    bool failed = false;
    int selected = -1;
    InitOptions options;
    options.documentsFolder = folder.path();
    options.onFailure = [&] { failed = true; };
    options.environmentSteps.selectEdition = [&](int item) { selected = item; };
    runInitWindow(owner, options);
    EXPECT_FALSE(failed);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(appState().currentGamePath, "E:\\snda\\");
    EXPECT_EQ(appState().serverVersion, "2.45");
    EXPECT_FALSE(appState().macAddress.empty());
}

// The work done while the worker fetches runs once and before the environment
// is read, also when the result comes in during that work (the work pumps the
// messages, as creating some controls does).
TEST_F(InitWindowTest, WorkWhileFetchingRunsOnceBeforeTheEnvironment) {
    LoopbackServer server([](const LoopbackServer::Request& r) {
        if (r.head.find("SeverList.xml") != std::string::npos) return LoopbackServer::answer(200, serverList("http://s"));
        return LoopbackServer::answer(404, "");
    });
    writeSettings("ToolServerBase=" + server.url("") + "\r\nnowgametype=2\r\ngamepath_snda=E:\\snda\r\n");
    struct Case {
        const char* name;
        DWORD pumpMs;  // how long the work hands out messages itself
    } cases[] = {{"quick work", 0}, {"work outlasting the fetch", 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        bool failed = false;
        InitOptions options;
        options.documentsFolder = folder.path();
        options.onFailure = [&] { failed = true; };
        options.environmentSteps.selectEdition = [&](int) { steps.push_back("environment"); };
        options.whileFetching = [&] {
            steps.push_back("work");
            DWORD start = GetTickCount();
            MSG m;
            while (GetTickCount() - start < c.pumpMs) {
                while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
                Sleep(5);
            }
            steps.push_back("work done");
        };
        runInitWindow(owner, options);
        EXPECT_FALSE(failed);
        EXPECT_EQ(steps, (std::vector<std::string>{"work", "work done", "environment"}));
        EXPECT_EQ(appState().serverVersion, "2.45");
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

}  // namespace
