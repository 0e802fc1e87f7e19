#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Settings.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "ui/GameControls.h"

#include "support/CaseName.h"
#include "support/RegistryValues.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>

namespace {

constexpr char kFormalKey[] = "SOFTWARE\\Kingsoft\\JX3\\zhcn";
constexpr char kExpKey[] = "SOFTWARE\\Kingsoft\\JX3\\zhcn_exp";
constexpr char kSndaKey[] = "SOFTWARE\\snda\\jxqy3";

struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> installPaths;  // registry key -> installPath
    std::vector<std::string> clients;                 // folders under the temp folder holding JX3Client.exe
    std::string formal, exp, snda, current;           // "@" stands for the temp folder
    int edition;
    int selected;  // -1: no item selected
    friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
};

class ReadEnvironment : public testing::TestWithParam<EnvironmentCase> {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().configIniPath = folder.path() + "Vandra.ini";
    }
    void TearDown() override { appState() = AppState{}; }
    std::string expand(std::string text) const {
        if (size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder.path());
        return text;
    }
    TempFolder folder;
};

TEST_P(ReadEnvironment, FindsFoldersAndEdition) {
    const EnvironmentCase& c = GetParam();
    RegistryValues registry;
    for (auto& [key, value] : c.settings) writeSetting(key, expand(value));
    for (auto& [key, value] : c.installPaths) registry.setText(HKEY_LOCAL_MACHINE, key, "installPath", expand(value));
    for (auto& client : c.clients) folder.write(client + "JX3Client.exe", "MZ");

    int selected = -1;
    EnvironmentSteps steps;
    steps.selectEdition = [&](int item) { selected = item; };
    readEnvironment(steps);

    const AppState& state = appState();
    EXPECT_EQ(state.gamePathFormal, expand(c.formal));
    EXPECT_EQ(state.gamePathExp, expand(c.exp));
    EXPECT_EQ(state.gamePathSnda, expand(c.snda));
    EXPECT_EQ(state.currentGamePath, expand(c.current));
    EXPECT_EQ(state.edition, c.edition);
    EXPECT_EQ(selected, c.selected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadEnvironment,
    testing::Values(
        EnvironmentCase{"nothingAnywhere", {}, {}, {}, "", "", "", "", 0, -1},
        EnvironmentCase{"binSettingWinsWithoutRegistryLookUp",
                        {{"gamepath_formal", "D:\\Game\\JX3\\bin\\zhcn"}, {"nowgametype", "1"}},
                        {{kFormalKey, "E:\\Other\\"}}, {},
                        "D:\\Game\\JX3\\bin\\zhcn\\", "", "", "D:\\Game\\JX3\\bin\\zhcn\\", 1, 1},
        EnvironmentCase{"settingWithoutBinReplacedByRegistry",
                        {{"gamepath_formal", "D:\\JX3\\zhcn\\"}}, {{kFormalKey, "E:\\JX3\\bin\\zhcn"}}, {},
                        "E:\\JX3\\bin\\zhcn\\", "", "", "", 0, -1},
        EnvironmentCase{"settingWithoutBinKeptWhenRegistryEmpty",
                        {{"gamepath_formal", "D:\\JX3\\zhcn\\"}}, {}, {}, "D:\\JX3\\zhcn\\", "", "", "", 0, -1},
        EnvironmentCase{"capitalBinCountsAsMissing",
                        {{"gamepath_exp", "D:\\JX3\\BIN\\exp"}}, {{kExpKey, "F:\\exp\\bin\\"}}, {},
                        "", "F:\\exp\\bin\\", "", "", 0, -1},
        EnvironmentCase{"sndaSettingKeptWhateverItHolds",
                        {{"gamepath_snda", "G:\\anything"}}, {{kSndaKey, "H:\\snda\\bin\\"}}, {},
                        "", "", "G:\\anything\\", "", 0, -1},
        EnvironmentCase{"sndaFromRegistryWhenSettingEmpty", {}, {{kSndaKey, "H:\\snda"}}, {},
                        "", "", "H:\\snda\\", "", 0, -1},
        EnvironmentCase{"detectionPrefersFormal", {},
                        {{kFormalKey, "@formal\\bin"}, {kSndaKey, "@snda"}}, {"formal\\bin\\", "snda\\"},
                        "@formal\\bin\\", "", "@snda\\", "@formal\\bin\\", 1, 1},
        EnvironmentCase{"detectionFindsSnda", {}, {{kSndaKey, "@snda"}}, {"snda\\"},
                        "", "", "@snda\\", "@snda\\", 2, 2},
        EnvironmentCase{"detectionNeverChoosesExperience", {}, {{kExpKey, "@exp\\bin"}}, {"exp\\bin\\"},
                        "", "@exp\\bin\\", "", "", 0, -1},
        EnvironmentCase{"chosenExperience",
                        {{"nowgametype", "0"}, {"gamepath_exp", "D:\\bin\\exp"}}, {}, {},
                        "", "D:\\bin\\exp\\", "", "D:\\bin\\exp\\", 0, 0},
        EnvironmentCase{"unknownEditionSelectsNoPath", {{"nowgametype", "7"}}, {}, {}, "", "", "", "", 0, 7}),
    CaseName());

class EnvironmentOptions : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().configIniPath = folder.path() + "Vandra.ini";
    }
    void TearDown() override { appState() = AppState{}; }
    TempFolder folder;
};

TEST_F(EnvironmentOptions, DefaultsWhenNothingIsSet) {
    bool treasure = true;
    EnvironmentSteps steps;
    steps.setTreasureChecked = [&](bool checked) { treasure = checked; };
    readEnvironment(steps);
    const AppState& state = appState();
    EXPECT_TRUE(state.autoUpdateOnStart);
    EXPECT_TRUE(state.autoDownloadPrice);
    EXPECT_FALSE(state.autoRunGame);
    EXPECT_EQ(state.unknownPolicy, 0);
    EXPECT_FALSE(treasure);
    EXPECT_TRUE(state.unList.empty());
    EXPECT_EQ(state.voiceClientPath, "");
    EXPECT_EQ(readSetting("UnList", "absent"), "absent");
}

TEST_F(EnvironmentOptions, ReadsTheUsersOptions) {
    writeSetting("ifUpDataOnStart", "TRUE");
    writeSetting("AutoDownloadPriceDate", "1");
    writeSetting("ifAutorunGame", "true");
    writeSetting("DoWithUnKnows", "2");
    writeSetting("AssistantTreasure", "1");
    writeSetting("UnList", "A|B|C");
    RegistryValues registry;
    registry.setText(HKEY_CURRENT_USER, "Software\\zeph", "InstallDir", "C:\\Zeph");
    bool treasure = false;
    EnvironmentSteps steps;
    steps.setTreasureChecked = [&](bool checked) { treasure = checked; };
    readEnvironment(steps);
    const AppState& state = appState();
    EXPECT_TRUE(state.autoUpdateOnStart);
    EXPECT_FALSE(state.autoDownloadPrice);
    EXPECT_TRUE(state.autoRunGame);
    EXPECT_EQ(state.unknownPolicy, 2);
    EXPECT_TRUE(treasure);
    EXPECT_EQ(state.unList, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(state.voiceClientPath, "C:\\Zeph\\Start.exe");
}

TEST_F(EnvironmentOptions, RegistryValueOfTheWrongTypeCountsAsAbsent) {
    RegistryValues registry;
    registry.setNumber(HKEY_LOCAL_MACHINE, kFormalKey, "installPath", 5);
    registry.setNumber(HKEY_CURRENT_USER, "Software\\zeph", "InstallDir", 7);
    readEnvironment({});
    EXPECT_EQ(appState().gamePathFormal, "");
    EXPECT_EQ(appState().voiceClientPath, "");
}

TEST_F(EnvironmentOptions, SelectSettingIsMigratedToTheExclusionList) {
    writeSetting("Select", "old");
    EnvironmentSteps steps;
    steps.onlinePluginsNotInstalled = [] { return std::vector<std::string>{"P1", "P2"}; };
    readEnvironment(steps);
    EXPECT_EQ(appState().unList, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(readSetting("UnList"), "P1|P2");
    EXPECT_EQ(readSetting("Select", "removed"), "removed");
}

TEST_F(EnvironmentOptions, SelectSettingWaitsWhileTheOnlineListIsUnknown) {
    writeSetting("Select", "old");
    EnvironmentSteps steps;
    steps.onlinePluginsNotInstalled = [] { return std::optional<std::vector<std::string>>(); };
    readEnvironment(steps);
    EXPECT_TRUE(appState().unList.empty());
    EXPECT_EQ(readSetting("UnList", "absent"), "absent");
    EXPECT_EQ(readSetting("Select"), "old");
}

// A settings file of an earlier version keeps its exclusions under "Select".
// At start-up no manifest has been downloaded yet: the migration fetches it
// rather than wait for one that would only come after the first one-click
// update had reinstalled the excluded plug-ins.
TEST_F(EnvironmentOptions, AnOldSettingsFileIsMigratedAtTheFirstStart) {
    const std::string manifest =
        "; \xBD\xF5\xBA\xAF\r\n[interface]\r\nP1=1.0/One/d/x\r\nP2=2.0/Two/d/x\r\n[P1]\r\nnum=0\r\n[P2]\r\nnum=0\r\n";
    LoopbackServer server([&](const LoopbackServer::Request& r) {
        if (r.head.find("GET /Plugin/KingSoft/Config.ini ") == 0) return LoopbackServer::answer(200, manifest);
        return LoopbackServer::answer(404, "no");
    });
    const std::string client = folder.path() + "JX3\\bin\\zhcn\\";
    folder.write("JX3\\bin\\zhcn\\JX3Client.exe", "MZ");
    folder.write("Vandra.ini", "[Setting]\r\ngamepath_formal=" + client + "\r\nnowgametype=1\r\nSelect=1|0|1\r\n");
    appState().onlinePathsFormal = {server.url("/Plugin/KingSoft/")};

    readEnvironment(mainWindowEnvironmentSteps());
    EXPECT_EQ(appState().unList, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(readSetting("UnList"), "P1|P2");
    EXPECT_EQ(readSetting("Select", "removed"), "removed");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(EnvironmentOptions, OtherSubsystemsStepsRunInOrder) {
    std::vector<std::string> order;
    EnvironmentSteps steps;
    steps.selectEdition = [&](int) { order.push_back("select"); };
    steps.setTreasureChecked = [&](bool) { order.push_back("treasure"); };
    steps.cleanupObsoleteFiles = [&] { order.push_back("cleanup"); };
    steps.removeHelperPackage = [&] { order.push_back("package"); };
    writeSetting("nowgametype", "1");
    readEnvironment(steps);
    EXPECT_EQ(order, (std::vector<std::string>{"select", "treasure", "cleanup", "package"}));
}

}  // namespace
