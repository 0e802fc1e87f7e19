#include "ui/FolderAccessPrompt.h"

#include "app/AppState.h"
#include "game/FolderGrant.h"
#include "game/PriceData.h"
#include "plugins/PluginInstaller.h"
#include "plugins/QuickUpdate.h"
#include "plugins/UpdateBackup.h"
#include "support/TempFolder.h"
#include "ui/RestoreBackupPrompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

// One question and what the user answers, and the probe's answers in turn.
struct PromptCase {
    const char* name;
    FolderWrite first;                     // the probe before anything
    int answer;                            // to the question
    std::optional<unsigned long> elevated;  // the elevated run's status; none: declined
    FolderWrite after;                     // the probe after the elevated run
    bool restarted;                        // the restart as administrator went ahead
    bool writable;                         // the result
    std::vector<std::string> boxes;        // what follows the question: parts of each text
    bool elevatedRun, restartAsked;
};

class FolderAccessQuestion : public testing::TestWithParam<PromptCase> {};

TEST_P(FolderAccessQuestion, IsAskedOnceAndTellsTheTruthAfterEveryAnswer) {
    const PromptCase& c = GetParam();
    const std::string folder = "C:\\Program Files (x86)\\剑网三\\bin\\zhcn\\";
    const std::string grant = "C:\\Program Files (x86)\\剑网三\\";
    std::deque<FolderWrite> probes{c.first, c.after};
    auto probe = [&]() -> UnwritableFolder {
        FolderWrite answer = probes.empty() ? c.after : probes.front();
        if (!probes.empty()) probes.pop_front();
        if (answer == FolderWrite::Writable) return {};
        return {folder, answer};
    };
    std::vector<std::string> texts;
    std::vector<UINT> flags;
    std::vector<std::string> ranWith;
    bool restartAsked = false;
    FolderAccessActions actions;
    actions.prompt = [&](HWND, const std::string& text, const std::string& caption, UINT f) {
        EXPECT_EQ(caption, "提示");
        texts.push_back(text);
        flags.push_back(f);
        return (f & MB_YESNOCANCEL) == MB_YESNOCANCEL ? c.answer : IDOK;
    };
    actions.runElevated = [&](HWND, const std::string& parameters) {
        ranWith.push_back(parameters);
        return c.elevated;
    };
    actions.restartElevated = [&](HWND) {
        restartAsked = true;
        return c.restarted;
    };
    WriteAccess result = offerWriteAccess(nullptr, probe, grant, false, actions);
    EXPECT_EQ(result.writable, c.writable);
    EXPECT_EQ(restartAsked, c.restartAsked);
    if (c.first == FolderWrite::Writable) {
        EXPECT_TRUE(texts.empty());
        return;
    }
    ASSERT_FALSE(texts.empty());
    // The first box names the folder and the cause, whatever follows.
    EXPECT_EQ(texts[0].rfind(cannotWriteText({folder, c.first}), 0), 0u) << texts[0];
    if (!c.writable) {
        EXPECT_EQ(result.text, cannotWriteText({folder, c.first}));
    }
    bool asked = (flags[0] & MB_YESNOCANCEL) == MB_YESNOCANCEL;
    EXPECT_EQ(asked, c.first == FolderWrite::Denied);
    if (c.elevatedRun) {
        ASSERT_EQ(ranWith.size(), 1u);
        std::vector<std::string> words = commandLineWords(ranWith[0]);
        ASSERT_EQ(words.size(), 3u);
        EXPECT_EQ(words[0], "/grant-folder");
        EXPECT_EQ(words[1] + "\\", grant);
        EXPECT_EQ(words[2], currentUserSid());
    } else {
        EXPECT_TRUE(ranWith.empty());
    }
    ASSERT_EQ(texts.size(), 1 + c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) EXPECT_NE(texts[1 + i].find(c.boxes[i]), std::string::npos) << texts[1 + i];
}

constexpr auto W = FolderWrite::Writable, D = FolderWrite::Denied, P = FolderWrite::WriteProtected;
INSTANTIATE_TEST_SUITE_P(
    Answers, FolderAccessQuestion,
    testing::Values(
        PromptCase{"Writable", W, IDCANCEL, {}, W, false, true, {}, false, false},
        PromptCase{"Cancelled", D, IDCANCEL, {}, D, false, false, {}, false, false},
        PromptCase{"Fixed", D, IDYES, kGrantDone, W, false, true, {}, true, false},
        PromptCase{"ElevationDeclined", D, IDYES, std::nullopt, D, false, false, {"没有得到管理员确认，目录权限未修复。"}, true, false},
        PromptCase{"GrantedButStillClosed", D, IDYES, kGrantDone, D, false, false, {"目录权限未能修复。"}, true, false},
        PromptCase{"SwitchRefused", D, IDYES, kGrantRefused, D, false, false, {"目录权限未能修复。"}, true, false},
        PromptCase{"Restarted", D, IDNO, {}, D, true, false, {}, false, true},
        PromptCase{"RestartDeclined", D, IDNO, {}, D, false, false, {"玄枢匣未重新启动"}, false, true},
        PromptCase{"ReadOnlyVolumeOnlyTold", P, IDYES, {}, P, false, false, {}, false, false}),
    [](const testing::TestParamInfo<PromptCase>& p) { return std::string(p.param.name); });

TEST(FolderAccessQuestionText, ExplainsTheThreeAnswers) {
    std::string text = folderAccessQuestion({"C:\\Program Files\\玄枢匣\\", FolderWrite::Denied}, true);
    EXPECT_EQ(text.rfind("无法写入程序目录：C:\\Program Files\\玄枢匣\\（没有写入权限）", 0), 0u);
    for (const char* part : {"是：修复此目录的权限", "否：以管理员身份重新启动玄枢匣", "取消：暂不处理"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace

namespace {

// A game folder on a read-only mount, made by tests/e2e/read-only-game.sh
// (Wine as root writes wherever the file permissions say no): every writer is
// stopped before its first write and says which folder, never how many files
// failed. The script checks afterwards that nothing in the folder changed.
TEST(ReadOnlyGameFolder, EveryWriterNamesTheFolderBeforeWriting) {
    char value[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("VANDRA_READONLY_GAME", value, sizeof value))
        GTEST_SKIP() << "run by tests/e2e/read-only-game.sh";
    const std::string game = value;  // ends with "\"
    TempFolder data;
    AppState& state = appState();
    state = AppState{};
    state.currentGamePath = game;
    state.configIniPath = data.path() + "Vandra.ini";
    state.priceZipPath = data.path() + "Price.Zip";
    state.priceMd5 = std::string(32, 'a');

    UnwritableFolder found = unwritableGameFolder(game);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.folder, game);
    std::printf("read-only-game: probe: %s\n", found.reason == FolderWrite::WriteProtected ? "write-protected" : "denied");

    EXPECT_EQ(startQuickUpdate(std::make_shared<QuickUpdateReporter>()), QuickUpdateStart::CannotWrite);
    EXPECT_FALSE(downloadRunning());
    EXPECT_EQ(refreshPriceData(), PriceRefreshStart::CannotWrite);
    EXPECT_FALSE(priceRefreshRunning());

    std::vector<std::string> told;
    FolderAccessActions actions;
    actions.prompt = [&](HWND, const std::string& text, const std::string&, UINT flags) {
        told.push_back(text);
        return (flags & MB_YESNOCANCEL) == MB_YESNOCANCEL ? IDCANCEL : IDOK;
    };
    actions.runElevated = [](HWND, const std::string&) -> std::optional<unsigned long> {
        ADD_FAILURE() << "no elevated run without a yes";
        return std::nullopt;
    };
    for (const WriteAccess& access : {ensureGameFolderWritable(nullptr, game, actions),
                                      ensureHelperFoldersWritable(nullptr, game, actions),
                                      ensureUserdataWritable(nullptr, game, actions),
                                      ensureProgramFolderWritable(nullptr, game, actions)}) {
        EXPECT_FALSE(access.writable);
        EXPECT_NE(access.text.find(game), std::string::npos) << access.text;
    }
    ASSERT_EQ(told.size(), 4u);
    for (const std::string& text : told) {
        EXPECT_NE(text.find(game), std::string::npos) << text;
        EXPECT_EQ(text.find("个文件下载失败"), std::string::npos) << text;
    }
    EXPECT_EQ(told[3].rfind("无法写入程序目录：", 0), 0u);
    // The undo of the run the script left is asked about only once the folder can take it.
    ASSERT_TRUE(lastBackupRun(game).exists());
    EXPECT_FALSE(askAndRestoreLastUpdate(nullptr, game, actions.prompt));
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[4].rfind(cannotWriteText(found), 0), 0u) << told[4];
    state = AppState{};
}

}  // namespace
