#include "app/AppState.h"
#include "common/FileIo.h"
#include "game/SelfUpdate.h"
#include "game/SigningFixture.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/OnlineUpgradeWindow.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A message box runs its own loop: a thread timer acts in it.
std::function<bool()> timerAction;
UINT_PTR timerId = 0;
int timerTries = 0;
void CALLBACK runTimerAction(HWND, UINT, UINT_PTR, DWORD) {
    if ((timerAction && timerAction()) || ++timerTries > 500) {
        KillTimer(nullptr, timerId);
        timerId = 0;
    }
}

class OnlineUpgradeWindowTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        ASSERT_EQ(testPublisherSha256().size(), 64u) << "the signing fixture has not run";
        server = std::make_unique<LoopbackServer>([this](const LoopbackServer::Request&) {
            if (status != 200) return LoopbackServer::answer(status, "not here");
            return LoopbackServer::answer(200, body);
        });
        options.logText = "玄枢匣 V2.42 更新说明\n1. 第一条\n";
        options.url = server->url("/dl1/Client/updata/2.42/Vandra.exe");
        options.programDir = program.path();
        options.programFileName = "Vandra.exe";
        options.publisherSha256 = testPublisherSha256();
        options.announcedVersion = "2.42";
        options.finish = [this] { ++finished; };
    }
    void TearDown() override {
        if (timerId) KillTimer(nullptr, timerId);
        timerId = 0;
        if (window && IsWindow(window)) DestroyWindow(window);
    }
    HWND item(OnlineUpgradeControl id) { return GetDlgItem(window, id); }
    std::string caption() { return windowTextOf(item(kUpgradeButton)); }
    std::string label() { return windowTextOf(item(kUpgradeLabel)); }
    int position() { return int(SendMessageA(item(kUpgradeProgress), PBM_GETPOS, 0, 0)); }
    // Opens the window and waits until the download has ended one way or another.
    void openAndWait(const std::function<bool()>& ended) {
        window = createOnlineUpgradeWindow(options);
        ASSERT_TRUE(window);
        EXPECT_TRUE(pumpUntil(ended));
    }

    // Opens the window on a failing download and answers the box.
    void expectFailureBox(const std::string& expectedText);

    TrustedTestRoot root;
    TempFolder program;
    std::unique_ptr<LoopbackServer> server;
    std::string body;
    int status = 200;
    UpgradeWindowOptions options;
    HWND window = nullptr;
    int finished = 0;
};

TEST_F(OnlineUpgradeWindowTest, ControlsAtTheirPlacesWithTheLog) {
    status = 404;  // the window closes by itself after the box; here only the layout is read
    body.clear();
    window = createOnlineUpgradeWindow(options);
    ASSERT_TRUE(window);
    EXPECT_EQ(windowTextOf(window), "玄枢匣在线升级");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 412);
    EXPECT_EQ(client.bottom, 290);
    const struct {
        OnlineUpgradeControl id;
        RECT place;
        const char* cls;
    } places[] = {
        {kUpgradeProgress, {6, 9, 406, 41}, "msctls_progress32"},
        {kUpgradeLabel, {162, 20, 250, 32}, "Static"},
        {kUpgradeLog, {6, 48, 406, 248}, "Edit"},
        {kUpgradeButton, {326, 253, 406, 284}, "Button"},
    };
    for (const auto& p : places) {
        RECT r = placeOf(item(p.id));
        EXPECT_EQ(r.left, p.place.left) << p.id;
        EXPECT_EQ(r.top, p.place.top) << p.id;
        EXPECT_EQ(r.right, p.place.right) << p.id;
        EXPECT_EQ(r.bottom, p.place.bottom) << p.id;
        EXPECT_EQ(lowerAscii(classOf(item(p.id))), lowerAscii(p.cls)) << p.id;
    }
    EXPECT_EQ(windowTextOf(item(kUpgradeLog)), "玄枢匣 V2.42 更新说明\r\n1. 第一条\r\n");
    EXPECT_EQ(caption(), "取消(&E)");
    DestroyWindow(window);
}

TEST_F(OnlineUpgradeWindowTest, AnAcceptedFileOffersFinish) {
    body = signingFileContent("good.exe");
    openAndWait([this] { return caption() == "完成(&E)"; });
    EXPECT_EQ(position(), 100);
    EXPECT_EQ(label(), "更新进度：100%");
    EXPECT_TRUE(fileExists(upgradeTemporaryPath(program.path())));
    EXPECT_EQ(GetWindowLongPtrA(item(kUpgradeButton), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    SendMessageA(item(kUpgradeButton), BM_CLICK, 0, 0);
    EXPECT_EQ(finished, 1);
}

// However far the download got, a file that fails the check never offers "完成".
TEST_F(OnlineUpgradeWindowTest, ARejectedFileOffersOnlyClosing) {
    for (const char* file :
         {"other.exe", "selfsigned.exe", "tampered.exe", "unsigned.exe", "small.exe", "older.exe", "otherproduct.exe"}) {
        SCOPED_TRACE(file);
        body = signingFileContent(file);
        bool sawFinish = false;
        openAndWait([&] {
            sawFinish = sawFinish || caption() == "完成(&E)";
            return label() == "更新文件校验失败！";
        });
        EXPECT_FALSE(sawFinish);
        EXPECT_EQ(caption(), "取消(&E)");
        EXPECT_FALSE(fileExists(upgradeTemporaryPath(program.path())));
        SendMessageA(item(kUpgradeButton), BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindow(window)) << "the button closes the window";
        EXPECT_EQ(finished, 0);
    }
}

void OnlineUpgradeWindowTest::expectFailureBox(const std::string& expectedText) {
    std::string boxText, boxCaption;
    timerAction = [&] {
        HWND box = threadWindowOfClass("#32770", true);
        if (!box) return false;
        boxCaption = windowTextOf(box);
        boxText = windowTextOf(GetDlgItem(box, 0xFFFF));
        SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        return true;
    };
    timerTries = 0;
    timerId = SetTimer(nullptr, 0, 20, runTimerAction);
    openAndWait([this] { return !IsWindow(window); });
    EXPECT_EQ(boxText, expectedText);
    EXPECT_EQ(boxCaption, "信息：");
    EXPECT_FALSE(fileExists(upgradeTemporaryPath(program.path())));
    EXPECT_EQ(finished, 0);
}

// An empty reply is no program: it fails like a broken read, never leaving
// the window at 100 %.
TEST_F(OnlineUpgradeWindowTest, FailedDownloadShowsTheBoxWithItsCodeAndCloses) {
    const struct {
        int status;
        const char* text;
    } cases[] = {{404, "更新下载失败，请稍后重试！ErrorCode: 2"}, {200, "更新下载失败，请稍后重试！ErrorCode: 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        body.clear();
        expectFailureBox(c.text);
    }
}

}  // namespace
