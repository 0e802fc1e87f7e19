#include "app/AppState.h"
#include "plugins/PluginWork.h"
#include "support/LoopbackServer.h"
#include "support/RegistryValues.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowRun.h"
#include "ui/StartupSequence.h"
#include "ui/MainWindowTray.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The start without the update at start: one request for the manifest in the
// background, and the count on the strip; with the update at start, none.
TEST(UpdatesWaiting, TheStartSaysHowManyPluginsCanBeUpdated) {
    for (bool updateAtStart : {false, true}) {
        SCOPED_TRACE(updateAtStart ? "update at start" : "no update at start");
        TempFolder folder;
        std::string base;
        std::atomic<int> manifests{0};
        auto server = LoopbackServer::onPort80([&](const LoopbackServer::Request& r) {
            if (r.head.find("/jx3/vandra/SeverList.xml") != std::string::npos)
                return LoopbackServer::answer(200, serverList(base));
            if (r.head.find("/Plugin/KingSoft/Config.ini") != std::string::npos) {
                ++manifests;
                return LoopbackServer::answer(200, "; \xBD\xF5\xBA\xAF\r\n[interface]\r\nA=1.5/Alpha/d/x\r\n"
                                                   "B=1.0/Beta/d/x\r\nC=2.0/Gamma/d/x\r\n[A]\r\nnum=0\r\n"
                                                   "[B]\r\nnum=0\r\n[C]\r\nnum=0\r\n");
            }
            return LoopbackServer::answer(404, "");
        });
        ASSERT_TRUE(server);
        base = server->url("");
        std::string game = folder.path() + "game\\bin\\zhcn\\";
        folder.write("game\\bin\\zhcn\\JX3Client.exe", "MZ");
        // A and C older than published, B current; C is excluded.
        folder.write("game\\bin\\zhcn\\interface\\A\\info.ini", "[A]\r\nVuri_version=1.0\r\n");
        folder.write("game\\bin\\zhcn\\interface\\B\\info.ini", "[B]\r\nVuri_version=1.0\r\n");
        folder.write("game\\bin\\zhcn\\interface\\C\\info.ini", "[C]\r\nVuri_version=1.0\r\n");
        folder.write("玄枢匣\\Vandra.ini", "[Setting]\r\nToolServerBase=" + base + "\r\nKingsoftUpdateBase=" + base +
                                              "\r\ngamepath_formal=" + game + "\r\nnowgametype=1\r\nUnList=C\r\n" +
                                              "ifUpDataOnStart=" + (updateAtStart ? "true" : "false") + "\r\n");
        RegistryValues registry;
        HWND window = startMainWindowIn(folder, registry, HKEY_CURRENT_USER);
        ASSERT_TRUE(window);
        if (updateAtStart) {
            ASSERT_TRUE(pumpUntil([] { return IsWindowEnabled(mainControl(kQuickUpdateButton)) != FALSE; }));
            pumpUntil([] { return false; }, 500);
            EXPECT_EQ(manifests, 1);  // the update's own
            EXPECT_EQ(progressText(), "没有需要更新的插件！");
        } else {
            ASSERT_TRUE(pumpUntil([] { return progressText() == "有1个插件可以更新"; }, 10000)) << progressText();
            EXPECT_EQ(manifests, 1);
            // Hidden in the tray, it still says so; once an update ran, a count is stale.
            EXPECT_EQ(trayBalloonText(), "");  // shown, the window says it alone
            SendMessageA(mainControl(kMinimiseButton), BM_CLICK, 0, 0);
            showUpdatesWaiting(2);
            EXPECT_EQ(progressText(), "有2个插件可以更新");
            EXPECT_TRUE(trayIconShown());
            EXPECT_EQ(trayBalloonText(), "有2个插件可以更新");
            SendMessageA(window, WM_APP + 1, 1, WM_LBUTTONDBLCLK);
            showUpdatesWaiting(0);
            EXPECT_EQ(progressText(), "有2个插件可以更新");
            SendMessageA(mainControl(kQuickUpdateButton), BM_CLICK, 0, 0);
            ASSERT_TRUE(pumpUntil([] { return IsWindowEnabled(mainControl(kQuickUpdateButton)) != FALSE; }));
            const std::string result = progressText();
            showUpdatesWaiting(3);
            EXPECT_EQ(progressText(), result);
        }

        endMainWindowRun(window);
    }
}

}  // namespace
