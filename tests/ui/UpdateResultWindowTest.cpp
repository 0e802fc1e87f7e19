#include "common/FileIo.h"
#include "plugins/DownloadGuard.h"
#include "plugins/UpdateResult.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/UpdateResultWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::vector<std::string> listLines(HWND window) {
    HWND list = GetDlgItem(window, kUpdateResultList);
    std::vector<std::string> lines;
    for (int i = 0, n = int(SendMessageA(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
        std::string line(size_t(SendMessageA(list, LB_GETTEXTLEN, WPARAM(i), 0)), '\0');
        SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(line.data()));
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

void click(HWND window, int id) { SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0); }

// A one-click run in which B's two files failed: b.lua was not on the host,
// its info.ini waited for it.
UpdateRunResult failedRun(const std::string& base) {
    UpdateRunResult run;
    run.when = "2026-12-18 05:00:00";
    run.plugins = {{"A", "Alpha", "1.0", "2.0", 2, 0, {}, false, false},
                   {"B", "Beta", "1.0", "1.0", 1, 0,
                    {{"B\\b.lua", base + "/Interface/B/b.lua", FetchOutcome::NotOnServer},
                     {"B\\info.ini", base + "/Interface/B/info.ini", FetchOutcome::NotAsked}},
                    false, false}};
    return run;
}

class UpdateResultWindowTest : public testing::Test {
protected:
    void TearDown() override { destroyAndDrain(window); }
    TempFolder game;
    HWND window = nullptr;
};

TEST_F(UpdateResultWindowTest, ListsTheStoredRunsNewestFirstWithTheOneJustEndedInItsPlace) {
    UpdateRunResult older = failedRun("http://127.0.0.1");
    older.when = "2026-12-17 20:00:00";
    UpdateRunResult newer;
    newer.kind = UpdateRunKind::Uninstall;
    newer.when = "2026-12-18 01:00:00";
    newer.plugins = {{"C", "Gamma", "0.3", "", 0, 0, {}, true, false}};
    UpdateResultStore store(game.path());
    ASSERT_GT(store.add(older), 0);
    ASSERT_GT(store.add(newer), 0);
    // The run that just ended and found nothing to do was not stored; it is
    // shown by its time, here before the uninstall made since.
    UpdateRunResult nothing;
    nothing.when = "2026-12-18 00:30:00";
    window = createUpdateResultWindow(nullptr, {game.path(), nothing});
    ASSERT_TRUE(window);
    EXPECT_EQ(windowTextOf(window), "更新结果");
    EXPECT_EQ(listLines(window), joined({updateRunLines(newer), updateRunLines(nothing), updateRunLines(older)}));
    EXPECT_EQ(listLines(window)[1], "    Gamma [C]  已卸载（原版本 0.3）");
    EXPECT_EQ(listLines(window)[2], "2026-12-18 00:30:00  一键更新：没有需要更新的插件");
    EXPECT_EQ(listLines(window).back(), "        失败：B\\info.ini（同一插件的其他文件失败，暂未下载）");
    // The newest run has nothing to retry; the older one has.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kUpdateResultRetry)));
    HWND list = GetDlgItem(window, kUpdateResultList);
    SendMessageA(list, LB_SETCURSEL, WPARAM(listLines(window).size() - 1), 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(kUpdateResultList, LBN_SELCHANGE), LPARAM(list));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kUpdateResultRetry)));
}

TEST_F(UpdateResultWindowTest, WithoutRecordsItSaysSo) {
    window = createUpdateResultWindow(nullptr, {game.path(), {}});
    ASSERT_TRUE(window);
    EXPECT_EQ(listLines(window), std::vector<std::string>{"还没有更新的记录。"});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kUpdateResultRetry)));
}

TEST_F(UpdateResultWindowTest, TheRetryButtonFetchesTheFailedFilesAndListsTheRetry) {
    std::vector<std::string> asked;
    std::mutex mutex;
    auto server = LoopbackServer::onPort80([&](const LoopbackServer::Request& r) {
        std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
        std::lock_guard lock(mutex);
        asked.push_back(path);
        if (path == "/Interface/B/b.lua") return LoopbackServer::answer(200, "beta 2");
        if (path == "/Interface/B/info.ini") return LoopbackServer::answer(200, "[B]\r\nvuri_version=2.0\r\n");
        return LoopbackServer::answer(404, "");
    });
    ASSERT_TRUE(server);
    UpdateRunResult run = failedRun(server->url(""));
    game.write("interface\\B\\info.ini", "[B]\r\nvuri_version=1.0\r\n");
    ASSERT_GT(UpdateResultStore(game.path()).add(run), 0);
    window = createUpdateResultWindow(nullptr, {game.path(), {}});
    ASSERT_TRUE(window);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(window, kUpdateResultRetry)));

    {
        // Refused while another download runs: nothing is asked for.
        DownloadGuard other = DownloadGuard::take();
        ASSERT_TRUE(other);
        click(window, kUpdateResultRetry);
        EXPECT_EQ(windowTextOf(GetDlgItem(window, kUpdateResultStatus)), "插件正在下载中，请稍候再试。");
    }
    click(window, kUpdateResultRetry);
    ASSERT_TRUE(pumpUntil([&] {
        return windowTextOf(GetDlgItem(window, kUpdateResultStatus)).rfind("重试完成", 0) == 0;
    }));
    EXPECT_EQ(windowTextOf(GetDlgItem(window, kUpdateResultStatus)), "重试完成，2个文件都已下载。");
    {
        std::lock_guard lock(mutex);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"/Interface/B/b.lua", "/Interface/B/info.ini"}));
    }
    Bytes content;
    ASSERT_TRUE(readFileBytes(game.path() + "interface\\B\\b.lua", content));
    EXPECT_EQ(textOf(content), "beta 2");
    std::vector<std::string> lines = listLines(window);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("重试失败的文件：1个插件，下载2个文件"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "    Beta [B]  1.0 → 2.0，下载2个文件");
    // The retry fetched everything: its own line has nothing more to retry.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kUpdateResultRetry)));
}

}  // namespace
