#include "app/AppState.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "game/GameLaunch.h"
#include "game/HelperPackage.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/GameControls.h"
#include "ui/GameLaunchPrompt.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <optional>

namespace {

std::string setting(const char* key) { return readSetting(key, "<absent>"); }

std::string packageEntry(const std::string& ini, int key) {
    char value[256] = {};
    GetPrivateProfileStringA("SO3Client", std::to_string(key).c_str(), "NULL", value, sizeof value, ini.c_str());
    return value;
}

std::vector<std::string> packageList(const std::string& ini) {
    std::vector<std::string> list;
    for (int key = 0; packageEntry(ini, key) != "NULL"; ++key) list.push_back(packageEntry(ini, key));
    return list;
}

// ---- Edition switch ----

struct EditionCase {
    const char* name;
    int from, requested;
    bool folderSet;             // the requested edition's folder is configured
    bool clientInWorkingFolder;  // a JX3Client.exe in the process's working folder
    EditionRule rule;
    bool accepted;
    friend void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.name; }
};

class EditionTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().configIniPath = temp.path() + "Vandra.ini";
        GetCurrentDirectoryA(MAX_PATH, previousFolder);
    }
    void TearDown() override {
        SetCurrentDirectoryA(previousFolder);
        appState() = AppState{};
    }
    TempFolder temp;
    char previousFolder[MAX_PATH] = {};
};

class EditionSwitchTest : public EditionTest, public testing::WithParamInterface<EditionCase> {};

TEST_P(EditionSwitchTest, EditionAndFolderChangeTogether) {
    const EditionCase& c = GetParam();
    AppState& state = appState();
    std::string folders[3] = {temp.path() + "exp\\", temp.path() + "formal\\", temp.path() + "snda\\"};
    if (!c.folderSet) folders[c.requested].clear();
    state.gamePathExp = folders[0];
    state.gamePathFormal = folders[1];
    state.gamePathSnda = folders[2];
    state.edition = std::uint8_t(c.from);
    state.currentGamePath = folders[c.from];
    if (c.clientInWorkingFolder) {
        temp.write("cwd\\JX3Client.exe", "MZ");
        SetCurrentDirectoryA((temp.path() + "cwd").c_str());
    }

    EditionSwitch result = switchEdition(c.requested, c.rule);
    int expected = c.accepted ? c.requested : c.from;
    EXPECT_EQ(result.accepted, c.accepted);
    EXPECT_EQ(result.edition, expected);
    EXPECT_EQ(state.edition, expected);
    EXPECT_EQ(state.currentGamePath, folders[expected]);
    // Written after a refusal too: then with the edition kept.
    EXPECT_EQ(setting("nowgametype"), std::to_string(expected));
}

constexpr auto kSelector = EditionRule::RequireClient;

INSTANTIATE_TEST_SUITE_P(
    Editions, EditionSwitchTest,
    testing::Values(EditionCase{"ExperienceWithFolder", 1, 0, true, false, kSelector, true},
                    EditionCase{"ExperienceWithoutFolder", 1, 0, false, false, kSelector, false},
                    // An empty folder setting tests the working folder.
                    EditionCase{"ExperienceWithClientInWorkingFolder", 1, 0, false, true, kSelector, true},
                    EditionCase{"FormalWithFolder", 2, 1, true, false, kSelector, true},
                    EditionCase{"FormalWithoutFolder", 2, 1, false, false, kSelector, false},
                    EditionCase{"FormalWithClientInWorkingFolder", 0, 1, false, true, kSelector, true},
                    EditionCase{"SndaWithFolder", 1, 2, true, false, kSelector, true},
                    EditionCase{"SndaWithoutFolder", 1, 2, false, false, kSelector, false},
                    // Shanda's rule has no file test.
                    EditionCase{"SndaWithoutFolderClientInWorkingFolder", 0, 2, false, true, kSelector, false},
                    // The settings window's OK takes the selected edition's folder, whatever it is.
                    EditionCase{"SettingsOkSndaWithoutFolder", 2, 2, false, false, EditionRule::Unconditional, true},
                    EditionCase{"SettingsOkRefreshesTheFolder", 1, 1, true, false, EditionRule::Unconditional,
                                true}),
    CaseName());

TEST_F(EditionTest, NoEditionNumberChangesNothing) {
    appState().edition = kEditionFormal;
    appState().currentGamePath = "C:\\formal\\";
    for (int requested : {-1, 3}) {
        EXPECT_FALSE(switchEdition(requested, EditionRule::Unconditional).accepted);
        EXPECT_EQ(appState().edition, kEditionFormal);
        EXPECT_EQ(appState().currentGamePath, "C:\\formal\\");
    }
    // A selector that shows nothing at all does not make an edition stick.
    EXPECT_EQ(setting("nowgametype"), "<absent>");
}

// ---- Version check ----

struct VersionCase {
    const char* name;
    int edition;
    const char* latest;     // the edition's update entry; nullptr: not downloaded
    const char* installed;  // version.cfg; nullptr: no file
    bool outdated;
};

class VersionCheckTest : public testing::TestWithParam<VersionCase> {
protected:
    void TearDown() override { appState() = AppState{}; }
    TempFolder temp;
};

TEST_P(VersionCheckTest, ComparesTheBytes) {
    const VersionCase& c = GetParam();
    appState() = AppState{};
    appState().edition = std::uint8_t(c.edition);
    appState().currentGamePath = temp.path();
    if (c.latest) {
        std::string entry = std::string("[version]\r\nLatestVersion=") + c.latest + "\r\n";
        appState().formalUpdateEntry.loadText(c.edition == kEditionSnda ? "" : entry);
        appState().sndaUpdateEntry.loadText(c.edition == kEditionSnda ? entry : "");
    }
    if (c.installed) temp.write("version.cfg", c.installed);
    EXPECT_EQ(isClientOutdated(), c.outdated);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheckTest,
    testing::Values(
        VersionCase{"DashReadAsDot", 1, "2.0.1.1024", "[Version]\r\nSword3.version=2-0-1-1024\r\n", false},
        VersionCase{"Equal", 2, "2.0.1", "[Version]\r\nSword3.version=2.0.1\r\n", false},
        VersionCase{"OlderAnnounced", 1, "2.0.0", "[Version]\r\nSword3.version=2-0-1\r\n", true},
        VersionCase{"NewerAnnounced", 2, "2.0.2", "[Version]\r\nSword3.version=2.0.1\r\n", true},
        VersionCase{"CaseSensitive", 1, "2.0.1a", "[Version]\r\nSword3.version=2.0.1A\r\n", true},
        VersionCase{"SpacesTrimmed", 1, " 2.0.1 ", "[Version]\r\nSword3.version= 2-0-1 \r\n", false},
        VersionCase{"EmptyEntry", 1, nullptr, "[Version]\r\nSword3.version=2.0.0\r\n", false},
        VersionCase{"EmptyValue", 1, "", "[Version]\r\nSword3.version=2.0.0\r\n", false},
        VersionCase{"MissingVersionCfg", 1, "2.0.1", nullptr, true},
        VersionCase{"MissingKey", 2, "2.0.1", "[Version]\r\nOther=2.0.1\r\n", true},
        // The experience edition has no update entry of its own.
        VersionCase{"ExperienceEdition", 0, "2.0.1", "[Version]\r\nSword3.version=1.0\r\n", false}),
    CaseName());

// ---- Launch ----

struct Record {
    std::string program, arguments, folder;
};

// What the stand-in wrote when it was started, waited for.
std::optional<Record> recordOf(const std::string& program, DWORD limitMs = 20000) {
    std::string path = program + ".launch";
    for (DWORD start = GetTickCount(); GetTickCount() - start < limitMs; Sleep(20)) {
        Bytes bytes;
        if (!readFileBytes(path, bytes)) continue;
        std::vector<std::string> lines;
        std::string text = textOf(bytes);
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        if (lines.size() == 3) return Record{lines[0], lines[1], lines[2]};
    }
    return std::nullopt;
}

// A formal client in D:\JX3\bin\zhcn\ with the stand-in as client and updater,
// two packages in its list and the pak folder beside bin.
class LaunchTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().configIniPath = temp.path() + "Vandra.ini";
        client = temp.path() + "JX3\\bin\\zhcn\\";
        makeFolders(client);
        makeFolders(temp.path() + "JX3\\pak\\");
        for (const char* program : {kClientProgram, kUpdaterProgram})
            ASSERT_TRUE(CopyFileA((testProgramFolder() + "recording_client.exe").c_str(), (client + program).c_str(),
                                  FALSE));
        temp.write("JX3\\bin\\zhcn\\package.ini", "[SO3Client]\r\n0=A.pak\r\n1=B.pak\r\n");
        ini = client + "package.ini";
        pak = temp.path() + "JX3\\pak\\Vandra.pak";
        appState().gamePathFormal = appState().gamePathSnda = appState().gamePathExp = client;
        appState().currentGamePath = client;
        appState().edition = kEditionFormal;
    }
    void TearDown() override { appState() = AppState{}; }

    void announce(int edition, const std::string& latest, const std::string& installed) {
        appState().edition = std::uint8_t(edition);
        std::string entry = "[version]\r\nLatestVersion=" + latest + "\r\n";
        appState().formalUpdateEntry.loadText(entry);
        appState().sndaUpdateEntry.loadText(entry);
        temp.write("JX3\\bin\\zhcn\\version.cfg", "[Version]\r\nSword3.version=" + installed + "\r\n");
    }

    // The window's side of a launch, recorded.
    struct Seen {
        std::vector<unsigned> timer;
        int settings = 0, warnings = 0, hidden = 0;
        std::vector<std::string> failures;
        std::vector<std::string> listDuringWait;
        bool packageDuringWait = false;
        unsigned waited = 0;
    };
    LaunchShell shellFor(Seen& seen, bool helper, int edition) {
        LaunchShell shell;
        shell.helperChecked = helper;
        shell.selectedEdition = edition;
        shell.openSettings = [&seen] { ++seen.settings; };
        shell.setPakTimer = [&seen](unsigned period) { seen.timer.push_back(period); };
        shell.warnOutdated = [&seen] { ++seen.warnings; };
        shell.tellStartFailed = [&seen](const std::string& text) { seen.failures.push_back(text); };
        shell.hideToTray = [&seen] { ++seen.hidden; };
        shell.wait = [&seen, this](unsigned ms) {
            seen.waited = ms;
            seen.listDuringWait = packageList(ini);
            seen.packageDuringWait = fileExists(pak);
        };
        return shell;
    }

    TempFolder temp;
    std::string client, ini, pak;
};

struct LaunchCase {
    const char* name;
    bool helper;
    int edition;
    const char* latest;
    const char* installed;
    LaunchOutcome outcome;
    const char* program;
    const char* arguments;
    bool helperDuringWait;
};

class LaunchPathTest : public LaunchTest, public testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchPathTest, StartsTheRightProgram) {
    const LaunchCase& c = GetParam();
    announce(c.edition, c.latest, c.installed);
    Seen seen;
    EXPECT_EQ(launchGame(shellFor(seen, c.helper, c.edition)), c.outcome);

    std::optional<Record> record = recordOf(client + c.program);
    ASSERT_TRUE(record) << c.program << " was not started";
    EXPECT_EQ(record->arguments, c.arguments);
    EXPECT_TRUE(equalsNoCase(withTrailingBackslash(record->folder), client)) << record->folder;
    const char* other = std::string(c.program) == kClientProgram ? kUpdaterProgram : kClientProgram;
    EXPECT_FALSE(fileExists(client + other + ".launch"));
    EXPECT_TRUE(seen.failures.empty());

    bool outdated = c.outcome == LaunchOutcome::UpdaterForOutdatedClient;
    EXPECT_EQ(seen.warnings, outdated ? 1 : 0);
    // After the warning the window stays and the package check stays stopped.
    EXPECT_EQ(seen.hidden, outdated ? 0 : 1);
    EXPECT_EQ(seen.timer, (outdated ? std::vector<unsigned>{0} : std::vector<unsigned>{0, 5000}));
    if (!outdated) {
        EXPECT_EQ(seen.waited, 5000u);
        EXPECT_EQ(seen.packageDuringWait, c.helperDuringWait);
        std::vector<std::string> during{"A.pak", "B.pak"};
        if (c.helperDuringWait) during.push_back("Vandra.pak");
        EXPECT_EQ(seen.listDuringWait, during);
    }
    // Both gone once the launch is over.
    EXPECT_EQ(packageList(ini), (std::vector<std::string>{"A.pak", "B.pak"}));
    EXPECT_FALSE(fileExists(pak));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LaunchPathTest,
    testing::Values(
        // The version would count as outdated, but it is not examined.
        LaunchCase{"HelperOff", false, 1, "2.0.2", "2.0.1", LaunchOutcome::Started, kUpdaterProgram, "", false},
        LaunchCase{"HelperOnExperience", true, 0, "2.0.2", "2.0.1", LaunchOutcome::Started, kUpdaterProgram, "",
                   false},
        LaunchCase{"HelperOnOutdated", true, 1, "2.0.2", "2-0-1", LaunchOutcome::UpdaterForOutdatedClient,
                   kUpdaterProgram, "", false},
        LaunchCase{"HelperOnCurrent", true, 1, "2.0.1", "2-0-1", LaunchOutcome::Started, kClientProgram,
                   kClientParameter, true},
        LaunchCase{"HelperOnSndaWithoutEntry", true, 2, "", "2.0.1", LaunchOutcome::Started, kClientProgram,
                   kClientParameter, true}),
    CaseName());

TEST_F(LaunchTest, WithoutAClientTheSettingsOpenInstead) {
    for (bool emptyFolder : {true, false}) {
        SCOPED_TRACE(emptyFolder ? "no folder" : "no JX3Client.exe");
        if (emptyFolder) appState().currentGamePath.clear();
        else {
            appState().currentGamePath = client;
            DeleteFileA((client + kClientProgram).c_str());
        }
        Seen seen;
        EXPECT_EQ(launchGame(shellFor(seen, true, 1)), LaunchOutcome::NoClient);
        EXPECT_EQ(seen.settings, 1);
        EXPECT_TRUE(seen.timer.empty());
        EXPECT_EQ(seen.hidden, 0);
    }
    EXPECT_FALSE(fileExists(client + kUpdaterProgram + ".launch"));
}

TEST_F(LaunchTest, APackageLeftFromAnEarlierStartIsRemovedFirst) {
    temp.write("JX3\\bin\\zhcn\\package.ini", "[SO3Client]\r\n0=Vandra.pak\r\n1=A.pak\r\n2=B.pak\r\n");
    temp.write("JX3\\pak\\Vandra.pak", "left over");
    Seen seen;
    launchGame(shellFor(seen, false, 1));
    EXPECT_EQ(seen.listDuringWait, (std::vector<std::string>{"A.pak", "B.pak"}));
    EXPECT_FALSE(seen.packageDuringWait);
}

// A client folder the user may not write: asked once, the helper is left out
// entirely (no list entry, no file) and the client starts without it.
TEST_F(LaunchTest, AHelperThatCannotBeWrittenIsLeftOutAndTheClientStartsWithoutIt) {
    announce(kEditionFormal, "2.0.1", "2.0.1");
    Seen seen;
    LaunchShell shell = shellFor(seen, true, kEditionFormal);
    int asked = 0;
    shell.helperFoldersWritable = [&] {
        ++asked;
        return false;
    };
    EXPECT_EQ(launchGame(shell), LaunchOutcome::Started);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(recordOf(client + kClientProgram));
    EXPECT_EQ(seen.listDuringWait, (std::vector<std::string>{"A.pak", "B.pak"}));
    EXPECT_FALSE(seen.packageDuringWait);
    // Not asked when there is no helper to add.
    launchGame(shellFor(seen, false, kEditionFormal));
    EXPECT_EQ(asked, 1);
}

TEST_F(LaunchTest, AFailedStartIsToldAndTakesTheHelperOutAgain) {
    struct {
        const char* name;
        bool helper;
        const char* broken;  // the program that cannot start
    } cases[] = {{"updater missing", false, kUpdaterProgram}, {"client not a program", true, kClientProgram}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        announce(kEditionFormal, "2.0.1", "2.0.1");
        if (std::string(c.broken) == kUpdaterProgram) DeleteFileA((client + kUpdaterProgram).c_str());
        else temp.write(std::string("JX3\\bin\\zhcn\\") + kClientProgram, "not a program");
        Seen seen;
        EXPECT_EQ(launchGame(shellFor(seen, c.helper, kEditionFormal)), LaunchOutcome::StartFailed);
        ASSERT_EQ(seen.failures.size(), 1u);
        EXPECT_EQ(seen.failures[0].rfind("启动游戏失败！\r\n", 0), 0u) << seen.failures[0];
        EXPECT_NE(seen.failures[0].find(client + c.broken), std::string::npos) << seen.failures[0];
        EXPECT_EQ(seen.hidden, 0);
        EXPECT_EQ(seen.timer, (std::vector<unsigned>{0, 5000}));
        EXPECT_EQ(packageList(ini), (std::vector<std::string>{"A.pak", "B.pak"}));
        EXPECT_FALSE(fileExists(pak));
    }
}

TEST(StartFailureReason, NamesTheCommonCauses) {
    EXPECT_EQ(startFailureReason(ERROR_FILE_NOT_FOUND), "找不到文件");
    EXPECT_EQ(startFailureReason(SE_ERR_ACCESSDENIED), "拒绝访问");
    EXPECT_EQ(startFailureReason(ERROR_BAD_FORMAT), "不是有效的程序文件");
    EXPECT_EQ(startFailureReason(17), "错误代码 17");
}

// ---- The main window's controls ----

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden stand-in of the main window with the selector and the helper box.
class GameControlsTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = plainProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VandraGameControlsTest";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "VandraGameControlsTest", "", WS_POPUP, 0, 0, 620, 540, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 200, window, nullptr,
                                nullptr, nullptr);
        for (const char* item : {"金山体验版", "金山正式版", "盛大版"}) SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(item));
        check = CreateWindowExA(0, "BUTTON", "", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 15, 15, window, nullptr, nullptr,
                                nullptr);
        GameControlsHost host;
        host.window = window;
        host.editionCombo = combo;
        host.helperCheck = check;
        host.openSettings = [this] { ++settingsOpened; };
        host.hideToTray = [this] { ++hidden; };
        host.launchWaitMs = 200;
        attachGameControls(host);
    }
    void TearDown() override {
        DestroyWindow(window);
        LaunchTest::TearDown();
    }
    int selected() const { return int(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }
    bool checked() const { return SendMessageA(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }

    HWND window = nullptr, combo = nullptr, check = nullptr;
    int settingsOpened = 0, hidden = 0;
};

TEST_F(GameControlsTest, ARefusedSelectionPutsTheSelectorBackAndOpensTheSettings) {
    mainWindowEnvironmentSteps().selectEdition(kEditionFormal);
    EXPECT_EQ(selected(), kEditionFormal);
    appState().gamePathSnda.clear();
    SendMessageA(combo, CB_SETCURSEL, kEditionSnda, 0);
    onEditionSelected();
    EXPECT_EQ(selected(), kEditionFormal);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(appState().edition, kEditionFormal);
    EXPECT_EQ(appState().currentGamePath, client);
    EXPECT_EQ(setting("nowgametype"), "1");

    SendMessageA(combo, CB_SETCURSEL, kEditionExperience, 0);
    onEditionSelected();
    EXPECT_EQ(selected(), kEditionExperience);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(appState().edition, kEditionExperience);
    EXPECT_EQ(setting("nowgametype"), "0");
}

TEST_F(GameControlsTest, TheLabelActsAsPartOfTheBox) {
    mainWindowEnvironmentSteps().setTreasureChecked(true);
    onHelperLabelReleased();
    EXPECT_FALSE(checked());
    EXPECT_EQ(setting("AssistantTreasure"), "0");
    onHelperLabelReleased();
    EXPECT_TRUE(checked());
    EXPECT_EQ(setting("AssistantTreasure"), "1");
    SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0);
    onHelperBoxClicked();
    EXPECT_EQ(setting("AssistantTreasure"), "0");
}

TEST_F(GameControlsTest, TheSelectMigrationWaitsForTheOnlineList) {
    auto notInstalled = mainWindowEnvironmentSteps().onlinePluginsNotInstalled;
    EXPECT_FALSE(notInstalled());
    appState().onlineListFormal.loadText("[interface]\r\nA=1.0/Alpha/d/x\r\nB=1.0/Beta/d/x\r\n"
                                         "[A]\r\nnum=0\r\n[B]\r\nnum=0\r\n");
    temp.write("JX3\\bin\\zhcn\\interface\\A\\info.ini", "[A]\r\nVuri_version=1.0\r\n");
    EXPECT_EQ(notInstalled(), std::optional(std::vector<std::string>{"B"}));
}

// Finds the warning box from inside its own modal loop, reads its button and closes it.
std::string okButtonText;
bool warningSeen = false;

BOOL CALLBACK findWarning(HWND candidate, LPARAM found) {
    if (classOf(candidate) == "#32770" && windowTextOf(candidate) == kOutdatedWarningCaption) {
        *reinterpret_cast<HWND*>(found) = candidate;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK answerWarning(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findWarning, LPARAM(&box));
    if (!box) return;
    KillTimer(nullptr, timer);
    warningSeen = true;
    okButtonText = windowTextOf(GetDlgItem(box, IDOK));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

TEST_F(GameControlsTest, AnOutdatedClientGetsTheUpgradeButtonAndTheUpdater) {
    announce(kEditionFormal, "2.0.2", "2.0.1");
    mainWindowEnvironmentSteps().selectEdition(kEditionFormal);
    mainWindowEnvironmentSteps().setTreasureChecked(true);
    okButtonText.clear();
    warningSeen = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, answerWarning);
    onLaunchClicked();
    KillTimer(nullptr, timer);
    EXPECT_TRUE(warningSeen);
    EXPECT_EQ(okButtonText, kUpgradeButtonText);
    std::optional<Record> record = recordOf(client + kUpdaterProgram);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments, "");
    EXPECT_EQ(hidden, 0);
    EXPECT_FALSE(fileExists(client + kClientProgram + ".launch"));
}

TEST_F(GameControlsTest, ACurrentClientStartsWithTheHelperAndHidesTheWindow) {
    announce(kEditionFormal, "2.0.1", "2-0-1");
    mainWindowEnvironmentSteps().selectEdition(kEditionFormal);
    mainWindowEnvironmentSteps().setTreasureChecked(true);
    onLaunchClicked();
    std::optional<Record> record = recordOf(client + kClientProgram);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments, kClientParameter);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(packageList(ini), (std::vector<std::string>{"A.pak", "B.pak"}));
    EXPECT_FALSE(fileExists(pak));
}

}  // namespace
