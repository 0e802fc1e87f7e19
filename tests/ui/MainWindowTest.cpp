#include "plugins/PluginWork.h"
#include "app/AppState.h"
#include "app/WindowMessages.h"
#include "net/ProgressDownload.h"
#include "ui/StartupSequence.h"
#include "common/FileIo.h"
#include "support/LoopbackServer.h"
#include "support/RegistryValues.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "plugins/PluginInstaller.h"
#include "plugins/UpdateBackup.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowRun.h"
#include "ui/UpdateResultWindow.h"
#include "ui/MainWindowTray.h"
#include "ui/Shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

// Reads the lines of "更新结果" once it is open and closes it with its button.
std::vector<std::string>* resultLines = nullptr;
void CALLBACK readAndCloseResults(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND results = FindWindowA(kUpdateResultWindowClass, nullptr);
    if (!results || !IsWindowVisible(results)) return;
    KillTimer(nullptr, timer);
    HWND list = GetDlgItem(results, kUpdateResultList);
    for (int i = 0, n = int(SendMessageA(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
        std::string line(size_t(SendMessageA(list, LB_GETTEXTLEN, WPARAM(i), 0)), '\0');
        SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(line.data()));
        resultLines->push_back(line);
    }
    SendMessageA(GetDlgItem(results, kUpdateResultClose), BM_CLICK, 0, 0);
}

// The whole window, created as the program creates it, against a scripted
// server on port 80 and a temporary documents and game folder.
TEST(MainWindow, StartsUpRunsAOneClickUpdateAndHidesToTheTray) {
    TempFolder folder;
    std::map<std::string, std::string> files{{"A/a.lua", "alpha"},
                                             {"A/s/b.ini", "beta"},
                                             {"A/info.ini", "[A]\r\nVuri_version=1.0\r\n"},
                                             {"B/info.ini", "[B]\r\nVuri_version=1.0\r\n"}};
    std::string manifest = "; \xBD\xF5\xBA\xAF\r\n[interface]\r\nA=1.0/Alpha/d/x\r\nB=1.0/Beta/d/x\r\n"
                           "[A]\r\nnum=3\r\nA1=A\\a.lua\r\nA2=A\\s\\b.ini\r\nA3=A\\info.ini\r\n"
                           "[B]\r\nnum=1\r\nB1=B\\info.ini\r\n";
    std::string base;
    std::atomic<bool> stall{false}, stalled{false};
    auto server = LoopbackServer::onPort80([&](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        if (stall && path == "/Plugin/KingSoft/Interface/A/s/b.ini") {
            // Half a reply, then a wait that only a stop cuts short.
            LoopbackServer::Reply reply;
            reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbe", "ta"};
            reply.pauseMs = 3000;
            stalled = true;
            return reply;
        }
        if (path == "/jx3/vandra/SeverList.xml") return LoopbackServer::answer(200, serverList(base));
        if (path == "/Plugin/KingSoft/Config.ini") return LoopbackServer::answer(200, manifest);
        const std::string prefix = "/Plugin/KingSoft/Interface/";
        if (path.compare(0, prefix.size(), prefix) == 0)
            if (auto f = files.find(path.substr(prefix.size())); f != files.end())
                return LoopbackServer::answer(200, f->second);
        return LoopbackServer::answer(404, "");
    });
    ASSERT_TRUE(server);
    base = server->url("");
    std::string game = folder.path() + "game\\bin\\zhcn\\";
    folder.write("game\\bin\\zhcn\\JX3Client.exe", "MZ");
    folder.write("玄枢匣\\Vandra.ini",
                 "[Setting]\r\nToolServerBase=" + base + "\r\nKingsoftUpdateBase=" + base + "\r\nSndaUpdateBase=" +
                     base + "\r\ngamepath_formal=" + game + "\r\nnowgametype=1\r\nifUpDataOnStart=false\r\n"
                     "AssistantTreasure=1\r\n");
    setStartupDocumentsFolder(folder.path());
    // The program copies itself over the installation registered in the
    // prefix: here a file of the test's own, never a program built beside it.
    std::string installed = folder.write("installed\\Vandra.exe", "old");
    RegistryValues registry;
    registry.setText(HKEY_CURRENT_USER, "SOFTWARE\\Dravik\\Vandra", "installPath", installed);

    HWND window = createMainWindow(GetModuleHandleA(nullptr));
    ASSERT_TRUE(window);
    EXPECT_TRUE(IsWindowVisible(window));
    Bytes copied;
    EXPECT_TRUE(readFileBytes(installed, copied) && copied.size() > 2 && copied[0] == 'M' && copied[1] == 'Z');
    EXPECT_EQ(mainTitleCaption(), "岚启玄枢匣 V2.41 [未登录]");
    EXPECT_EQ(selectedEditionItem(), 1);
    EXPECT_EQ(SendMessageA(mainControl(kTreasureCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(mainControl(kUploadButton)));
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_STYLE) & WS_SYSMENU);
    EXPECT_EQ(appState().currentGamePath, game);

    // One click: the launch goes off while it runs (the button is the run's
    // stop) and comes back with the result.
    auto runEnded = [] { return IsWindowEnabled(mainControl(kLaunchButton)) != FALSE; };
    SendMessageA(mainControl(kQuickUpdateButton), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(mainControl(kLaunchButton)));
    EXPECT_TRUE(IsWindowEnabled(mainControl(kQuickUpdateButton)));
    ASSERT_TRUE(pumpUntil(runEnded));
    EXPECT_EQ(progressText(), "下载更新完成！");
    EXPECT_EQ(progressPosition(), 100);
    EXPECT_TRUE(IsWindowEnabled(mainControl(kLaunchButton)));
    Bytes content;
    ASSERT_TRUE(readFileBytes(game + "interface\\A\\s\\b.ini", content));
    EXPECT_EQ(textOf(content), "beta");

    // A second run finds nothing to do.
    SendMessageA(mainControl(kQuickUpdateButton), BM_CLICK, 0, 0);
    ASSERT_TRUE(pumpUntil(runEnded));
    EXPECT_EQ(progressText(), "没有需要更新的插件！");

    // A click on the strip shows what the runs did, the one just ended first;
    // the strip's text stays. The file menu has the same.
    std::vector<std::string> lines;
    resultLines = &lines;
    UINT_PTR reader = SetTimer(nullptr, 0, 50, readAndCloseResults);
    // A click where the system would deliver it: the window under the strip's
    // middle as hit-testing finds it (the bar drawn over the strip lets it
    // through), pressed and released there. Synthesised input would depend
    // on the display's focus and pointer, which differ between hosts.
    RECT strip;
    GetWindowRect(mainControl(kProgressLabel), &strip);
    POINT middle{(strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2};
    HWND hit = WindowFromPoint(middle);
    EXPECT_EQ(hit, mainControl(kProgressLabel));
    ScreenToClient(hit, &middle);
    PostMessageA(hit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(middle.x, middle.y));
    PostMessageA(hit, WM_LBUTTONUP, 0, MAKELPARAM(middle.x, middle.y));
    pumpUntil([&] { return !lines.empty(); }, 10000);
    KillTimer(nullptr, reader);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("一键更新：没有需要更新的插件"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("一键更新：2个插件，下载4个文件"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "    Alpha [A]  未安装 → 1.0，下载3个文件");
    EXPECT_EQ(lines[3], "    Beta [B]  未安装 → 1.0，下载1个文件");
    EXPECT_EQ(progressText(), "没有需要更新的插件！");
    char item[64] = {};
    GetMenuStringA(mainFileMenu(), kMenuResults, item, sizeof item, MF_BYCOMMAND);
    EXPECT_STREQ(item, "查看上次更新结果…");

    // The first run can be undone from the file menu, which is off while a download runs.
    auto restoreItemGreyed = [&] {
        SendMessageA(window, WM_INITMENUPOPUP, WPARAM(mainFileMenu()), 0);
        return (GetMenuState(mainFileMenu(), kMenuRestore, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    DownloadGuard held = DownloadGuard::take();
    ASSERT_TRUE(held);
    EXPECT_TRUE(restoreItemGreyed());
    held.release();
    EXPECT_FALSE(restoreItemGreyed());
    BackupRun lastRun = lastBackupRun(game);
    ASSERT_TRUE(lastRun.exists());
    std::vector<std::string> restoreAsked;
    onRestoreMenuItem([&](HWND, const std::string& text, const std::string&, UINT) {
        restoreAsked.push_back(text);
        return IDOK;
    });
    ASSERT_EQ(restoreAsked.size(), 2u);
    EXPECT_NE(restoreAsked[0].find(backupRunDate(lastRun.name)), std::string::npos);
    EXPECT_NE(restoreAsked[0].find("共涉及4个文件"), std::string::npos);
    EXPECT_EQ(restoreAsked[1], "已恢复上次更新前的插件：放回0个文件，移除4个文件。");
    EXPECT_EQ(progressText(), restoreAsked[1]);
    EXPECT_FALSE(fileExists(game + "interface\\A\\s\\b.ini"));

    // The button stops a run: the file being received stays as it was, the
    // plug-in is not marked current, and the strip says it stopped.
    stall = true;
    SendMessageA(mainControl(kQuickUpdateButton), BM_CLICK, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return stalled.load(); }));
    SendMessageA(mainControl(kQuickUpdateButton), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(mainControl(kQuickUpdateButton)));  // one stop is enough
    ASSERT_TRUE(pumpUntil(runEnded));
    EXPECT_EQ(progressText().rfind("更新已停止：", 0), 0u) << progressText();
    EXPECT_TRUE(IsWindowEnabled(mainControl(kQuickUpdateButton)));
    EXPECT_FALSE(fileExists(game + "interface\\A\\s\\b.ini"));
    EXPECT_FALSE(fileExists(game + "interface\\A\\info.ini"));
    stall = false;

    // The log button switches pages; its caption names the page the next click opens.
    char before[32] = {}, caption[32] = {};
    GetWindowTextA(mainControl(kLogLabel), before, sizeof before);
    SendMessageA(mainControl(kLogButton), BM_CLICK, 0, 0);
    GetWindowTextA(mainControl(kLogLabel), caption, sizeof caption);
    EXPECT_STREQ(caption, std::string(before) == "更新日志" ? "工具首页" : "更新日志");
    SendMessageA(mainControl(kLogButton), BM_CLICK, 0, 0);
    GetWindowTextA(mainControl(kLogLabel), caption, sizeof caption);
    EXPECT_STREQ(caption, before);

    // To the tray and back by a double-click on the icon.
    SendMessageA(mainControl(kMinimiseButton), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(trayIconShown());
    // The word of where it went is taken down after a moment.
    EXPECT_NE(trayBalloonText(), "");
    EXPECT_TRUE(pumpUntil([] { return trayBalloonText().empty(); }, 5000));
    SendMessageA(window, WM_APP + 1, 1, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(trayIconShown());

    // A confirmed login shows the account in the title and enables the transfers.
    appState().userName = "tester";
    showLoggedIn("tester");
    EXPECT_TRUE(IsWindowEnabled(mainControl(kUploadButton)));
    EXPECT_EQ(mainTitleCaption(), appState().titleText + " [tester]");

    // Logout: the button asks first and Cancel keeps the login; the menu does not ask.
    std::vector<std::string> asked;
    int answer = IDCANCEL;
    MessagePrompt prompt = [&](HWND, const std::string& text, const std::string&, UINT) {
        asked.push_back(text);
        return answer;
    };
    appState().authKey = "key";
    logOut(true, prompt);
    EXPECT_EQ(asked, std::vector<std::string>{"您确认要注销登录状态吗？"});
    EXPECT_EQ(appState().authKey, "key");
    EXPECT_TRUE(IsWindowEnabled(mainControl(kUploadButton)));
    answer = IDOK;
    logOut(true, prompt);
    EXPECT_EQ(asked.back(), "登录状态注销成功！");
    EXPECT_EQ(appState().authKey, "");
    EXPECT_FALSE(IsWindowEnabled(mainControl(kUploadButton)));
    EXPECT_FALSE(IsWindowEnabled(mainControl(kDownloadButton)));
    EXPECT_EQ(mainTitleCaption(), appState().titleText + " [未登录]");
    char loginCaption[32] = {};
    GetWindowTextA(mainControl(kLoginLabel), loginCaption, sizeof loginCaption);
    EXPECT_STREQ(loginCaption, "用户登录");
    showLoggedIn("tester");
    asked.clear();
    logOut(false, prompt);
    EXPECT_EQ(asked, std::vector<std::string>{"登录状态注销成功！"});
    EXPECT_EQ(mainTitleCaption(), appState().titleText + " [未登录]");

    // A price archive that cannot be installed (none was fetched here): the
    // worker's end is sent, so the progress codes it posted before are still
    // queued, and after the failure they change nothing. A new refresh shows again.
    const MainWindowMessages& messages = mainWindowMessages();
    SendMessageA(window, messages.pricePlan, kDownloadStarted, 100);
    PostMessageA(window, messages.pricePlan, kDownloadPercent, 100);
    PostMessageA(window, messages.pricePlan, kDownloadFinished, 100);
    SendMessageA(window, messages.priceDone, 0, 0);
    MSG queued;
    while (PeekMessageA(&queued, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&queued);
    EXPECT_EQ(progressText(), "更新价格数据失败！");
    EXPECT_EQ(progressPosition(), 0);
    SendMessageA(window, messages.pricePlan, kDownloadStarted, 100);
    SendMessageA(window, messages.pricePlan, kDownloadFinished, 100);
    EXPECT_EQ(progressText(), "下载更新完成！");

    DestroyWindow(window);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    appState() = AppState{};
        pluginWork() = PluginWork{};
    RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Dravik\\Vandra");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dravik\\Vandra");
}

}  // namespace

namespace {

std::vector<std::string>* destroyed;

LRESULT CALLBACK recordDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        destroyed->push_back(name);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(MainWindow, ShutdownDestroysTheOpenWindowsInOrderTheMainWindowLast) {
    std::vector<std::string> order;
    destroyed = &order;
    const char* classes[] = {"ScWindow_VandraUnknownPlugins", "ScWindow_VandraAbout", "ScWindow_VandraUpdateResult",
                             "ScWindow_VandraPluginManager", "ScWindow_VandraSettings", "ScWindow_VandraMainForTest"};
    for (const char* name : classes) {
        // A window's own class may be registered already by an earlier test.
        UnregisterClassA(name, GetModuleHandleA(nullptr));
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = recordDestroy;
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
    }
    // Opened in a jumbled order; the main window stands in for the real one.
    for (const char* name : classes)
        CreateWindowA(name, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    appState().mainWindow = FindWindowA("ScWindow_VandraMainForTest", nullptr);
    destroyOpenWindows();
    EXPECT_EQ(order, (std::vector<std::string>{"ScWindow_VandraPluginManager", "ScWindow_VandraUpdateResult",
                                               "ScWindow_VandraAbout", "ScWindow_VandraSettings",
                                               "ScWindow_VandraUnknownPlugins", "ScWindow_VandraMainForTest"}));
    EXPECT_EQ(appState().mainWindow, nullptr);
    for (const char* name : classes) UnregisterClassA(name, nullptr);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace
