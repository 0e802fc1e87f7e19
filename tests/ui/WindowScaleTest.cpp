// The dialog windows at the display scale: made at the system's DPI (the
// suite runs again at 120, 144 and 192 DPI, see at-each-scale.sh) and moved
// to a monitor of another scale. Every window is checked against its own table.
// The plug-in manager, which needs a server, is checked with its own tests.
#include "support/FrameLayout.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/DownloadConfigWindow.h"
#include "ui/LoginWindow.h"
#include "ui/OnlineUpgradeWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UnknownPluginsWindow.h"
#include "ui/UpdateResultWindow.h"
#include "ui/UploadConfigWindow.h"
#include "ui/WindowFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Nothing answers on this port: the windows' workers fail at once.
constexpr char kNowhere[] = "127.0.0.1:9";

struct WindowMaker {
    const char* name;
    std::function<HWND(const std::string& folder)> make;
};

const WindowMaker kWindows[] = {
    {"settings", [](const std::string&) { return createSettingsWindow(nullptr, {}); }},
    {"unknownPlugins", [](const std::string&) { return createUnknownPluginsWindow(nullptr, {}, nullptr); }},
    {"updateResults", [](const std::string& folder) { return createUpdateResultWindow(nullptr, {folder, {}}); }},
    {"login", [](const std::string&) { return createLoginWindow(nullptr, {}); }},
    {"upload",
     [](const std::string& folder) {
         UploadWindowInputs inputs;
         inputs.gamePath = folder;
         return createUploadConfigWindow(nullptr, inputs);
     }},
    {"download",
     [](const std::string& folder) {
         DownloadWindowInputs inputs;
         inputs.gamePath = folder;
         inputs.serverUrl = std::string("http://") + kNowhere + "/login.php";
         inputs.backupRoot = folder + "backup\\";
         return createDownloadConfigWindow(nullptr, inputs);
     }},
    {"upgrade",
     [](const std::string& folder) {
         UpgradeWindowOptions options;
         options.url = std::string("http://") + kNowhere + "/Vandra.exe";
         options.programDir = folder;
         options.programFileName = "Vandra.exe";
         options.finish = [] {};
         return createOnlineUpgradeWindow(options);
     }},
};

class WindowScaleTest : public ::testing::TestWithParam<WindowMaker> {
protected:
    void TearDown() override { destroyAndDrain(window); }
    TempFolder folder;
    HWND window = nullptr;
};

TEST_P(WindowScaleTest, MadeAtTheSystemsScale) {
    window = GetParam().make(folder.path());
    ASSERT_TRUE(window);
    expectLaidOutAt(window, systemDpi());
}

// Moved to a monitor of another scale: the suggested rectangle taken, the
// layout, fonts and list columns made again at the new scale, and back.
// Moved to a monitor of another scale and back.
TEST_P(WindowScaleTest, LaidOutAgainOnAChangeOfScale) {
    window = GetParam().make(folder.path());
    ASSERT_TRUE(window);
    expectFollowsChangesOfScale(window);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowScaleTest, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowMaker>& info) { return std::string(info.param.name); });

}  // namespace
