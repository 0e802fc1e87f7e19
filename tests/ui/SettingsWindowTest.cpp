#include "ui/SettingsWindow.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "common/Text.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"

#include "net/ProxyRoute.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <vector>

namespace {

constexpr char kAbsent[] = "<absent>";

// Places of the controls the tests work with.
constexpr POINT kEditFormal{71, 28}, kEditExp{71, 56}, kEditSnda{71, 85};
constexpr POINT kBrowseFormal{380, 28}, kBrowseExp{380, 56}, kBrowseSnda{380, 85};
constexpr POINT kCheckUpdate{25, 137}, kCheckPrice{25, 156}, kCheckRunGame{25, 176};
constexpr POINT kRadioIsolate{25, 227}, kRadioKeep{25, 247}, kRadioAsk{25, 268};
constexpr POINT kOk{253, 299}, kCancel{337, 299};

HWND at(HWND window, POINT place) { return controlAt(window, place.x, place.y); }
bool checked(HWND window, POINT place) { return SendMessageA(at(window, place), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void click(HWND window, POINT place) { SendMessageA(at(window, place), BM_CLICK, 0, 0); }

// Thread timers run inside whatever modal loop is current (the window's own,
// a message box's, the folder dialog's); a test acts from one of them. The
// action is tried again until it reports that it has acted.
// After about ten seconds without success the test gives up: it closes every
// settings window of this thread, so a missing window fails the test instead
// of hanging it.
std::function<bool()> timerAction;
UINT_PTR timerId = 0;
int timerTries = 0;
void CALLBACK runTimerAction(HWND, UINT, UINT_PTR, DWORD) {
    bool acted = timerAction && timerAction();
    if (!acted && ++timerTries < 500) return;
    KillTimer(nullptr, timerId);
    timerId = 0;
    if (acted) return;
    ADD_FAILURE() << "the expected window never appeared";
    for (HWND window : threadWindows())
        if (classOf(window) == kSettingsWindowClass) DestroyWindow(window);
}
// The settings window of this thread: other test programs may have their own open.
HWND ownSettingsWindow() { return threadWindowOfClass(kSettingsWindowClass); }

void whenModal(std::function<bool()> action) {
    timerAction = std::move(action);
    timerTries = 0;
    timerId = SetTimer(nullptr, 0, 20, runTimerAction);
}

// The visible "#32770" dialog of this thread other than the given windows.
HWND threadDialog() { return threadWindowOfClass("#32770", true); }

// The texts of every child of a window, joined by "|".
std::string childTexts(HWND window) {
    std::string texts;
    for (HWND child : childWindows(window)) texts += windowTextOf(child) + "|";
    return texts;
}

class SettingsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().configIniPath = temp.path() + "Vandra.ini";
        timerAction = nullptr;
    }
    void TearDown() override {
        if (timerId) KillTimer(nullptr, timerId);
        timerId = 0;
        timerAction = nullptr;
        if (window && IsWindow(window)) DestroyWindow(window);
        if (owner) DestroyWindow(owner);
        if (font) DeleteObject(font);
    }

    HWND open(int selectedEdition = kEditionFormal, FolderChooser chooser = nullptr) {
        window = createSettingsWindow(nullptr, {selectedEdition, std::move(chooser)});
        return window;
    }
    HWND makeOwner() {
        owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        return owner;
    }
    std::string setting(const char* key) { return readSetting(key, kAbsent); }

    TempFolder temp;
    HWND window = nullptr;
    HWND owner = nullptr;
    HFONT font = nullptr;
};

enum Type { Static, Edit, Combo, Group, Push, Check, Radio };

struct Place {
    int x, y, width, height;
    Type type;
    const char* text;
};

TEST_F(SettingsWindowTest, EveryControlAtItsPlaceWithItsTextAndTheProgramFont) {
    font = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "宋体");
    appState().uiFont = font;
    appState().gamePathFormal = "C:\\formal\\";
    appState().gamePathExp = "C:\\exp\\";
    appState().gamePathSnda = "C:\\snda\\";
    ASSERT_TRUE(open());
    EXPECT_EQ(windowTextOf(window), "设置");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 426);
    EXPECT_EQ(client.bottom, 338);

    const Place places[] = {
        {10, 10, 408, 100, Group, "路径设置"},
        {23, 28, 48, 16, Static, "金山版:"},
        {71, 28, 300, 16, Edit, "C:\\formal\\"},
        {380, 28, 20, 16, Push, ".."},
        {23, 56, 48, 16, Static, "体验版:"},
        {71, 56, 300, 16, Edit, "C:\\exp\\"},
        {380, 56, 20, 16, Push, ".."},
        {23, 85, 48, 16, Static, "盛大版:"},
        {71, 85, 300, 16, Edit, "C:\\snda\\"},
        {380, 85, 20, 16, Push, ".."},
        {10, 120, 408, 80, Group, "更新"},
        {25, 137, 376, 16, Check, "软件启动时如发现可更新插件，自动更新"},
        {25, 156, 376, 16, Check, "软件启动时如发现新的价格数据，自动更新"},
        {25, 176, 376, 16, Check, "更新完毕后自动运行剑侠情缘叁"},
        {10, 209, 408, 80, Group, "对不明插件实行"},
        {25, 227, 256, 16, Radio, "总是隔离不明插件"},
        {25, 247, 256, 16, Radio, "总是保留不明插件"},
        {25, 268, 256, 16, Radio, "弹出对话框询问"},
        {12, 308, 34, 16, Static, "代理:"},
        {48, 304, 196, 0, Combo, "系统设置"},
        {253, 299, 80, 32, Push, "确定(&O)"},
        {337, 299, 80, 32, Push, "取消(&Q)"},
    };
    // The window's own controls (a combo box's edit is the box's child).
    std::vector<HWND> all = childWindows(window);
    int children = int(std::count_if(all.begin(), all.end(), [&](HWND c) { return GetParent(c) == window; }));
    EXPECT_EQ(children, int(std::size(places)));
    for (const Place& p : places) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        HWND control = controlAt(window, p.x, p.y);
        ASSERT_TRUE(control);
        RECT rect = placeOf(control);
        EXPECT_EQ(rect.right - rect.left, p.width);
        if (p.type != Combo) EXPECT_EQ(rect.bottom - rect.top, p.height);  // a closed box takes its own height
        EXPECT_EQ(windowTextOf(control), p.text);
        EXPECT_EQ(HFONT(SendMessageA(control, WM_GETFONT, 0, 0)), font);
        LONG_PTR buttonType = GetWindowLongPtrA(control, GWL_STYLE) & BS_TYPEMASK;
        switch (p.type) {
        case Static: EXPECT_TRUE(equalsNoCase(classOf(control), "Static")); break;
        case Edit: EXPECT_TRUE(equalsNoCase(classOf(control), "Edit")); break;
        case Combo: EXPECT_TRUE(equalsNoCase(classOf(control), "ComboBox")); break;
        case Group: EXPECT_EQ(buttonType, BS_GROUPBOX); break;
        case Push: EXPECT_TRUE(buttonType == BS_PUSHBUTTON || buttonType == BS_DEFPUSHBUTTON); break;
        case Check: EXPECT_EQ(buttonType, BS_AUTOCHECKBOX); break;
        case Radio: EXPECT_EQ(buttonType, BS_AUTORADIOBUTTON); break;
        }
        if (p.type >= Group) {
            EXPECT_TRUE(equalsNoCase(classOf(control), "Button"));
        }
    }
}

TEST_F(SettingsWindowTest, WithoutTheProgramFontTheControlsStillGetOne) {
    ASSERT_TRUE(open());
    EXPECT_TRUE(SendMessageA(at(window, kCheckUpdate), WM_GETFONT, 0, 0));
    EXPECT_TRUE(SendMessageA(at(window, kOk), WM_GETFONT, 0, 0));
}

struct PolicyCase {
    const char* name;
    std::uint8_t policy;
    POINT radio;            // the one checked on opening
    const char* written;    // DoWithUnKnows after OK without change
    std::uint8_t afterOk;
};

class SettingsWindowPolicyTest : public SettingsWindowTest, public testing::WithParamInterface<PolicyCase> {};

TEST_P(SettingsWindowPolicyTest, OpensWithThePolicysRadioAndOkWritesItBack) {
    const PolicyCase& c = GetParam();
    appState().unknownPolicy = c.policy;
    ASSERT_TRUE(open());
    for (POINT radio : {kRadioIsolate, kRadioKeep, kRadioAsk})
        EXPECT_EQ(checked(window, radio), radio.y == c.radio.y) << radio.y;
    click(window, kOk);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(setting("DoWithUnKnows"), c.written);
    EXPECT_EQ(appState().unknownPolicy, c.afterOk);
}

INSTANTIATE_TEST_SUITE_P(Policies, SettingsWindowPolicyTest,
                         testing::Values(PolicyCase{"Ask", 0, kRadioAsk, "0", 0},
                                         PolicyCase{"Isolate", 1, kRadioIsolate, "1", 1},
                                         PolicyCase{"Keep", 2, kRadioKeep, "2", 2},
                                         // Anything unknown counts as keeping.
                                         PolicyCase{"OutOfRange", 7, kRadioKeep, "2", 2}),
                         CaseName());

TEST_F(SettingsWindowTest, TheRadioButtonsAreOneGroupAndOkWritesTheClickedOne) {
    appState().unknownPolicy = 2;
    ASSERT_TRUE(open());
    click(window, kRadioIsolate);
    EXPECT_TRUE(checked(window, kRadioIsolate));
    EXPECT_FALSE(checked(window, kRadioKeep));
    EXPECT_FALSE(checked(window, kRadioAsk));
    click(window, kRadioAsk);
    EXPECT_FALSE(checked(window, kRadioIsolate));
    click(window, kOk);
    EXPECT_EQ(setting("DoWithUnKnows"), "0");
    EXPECT_EQ(appState().unknownPolicy, 0);
}

TEST_F(SettingsWindowTest, CheckBoxesShowTheOptionsAndOkWritesEachToItsOwnKey) {
    // Different values everywhere, so that a mixed-up box shows.
    appState().autoUpdateOnStart = true;
    appState().autoDownloadPrice = false;
    appState().autoRunGame = true;
    ASSERT_TRUE(open());
    EXPECT_TRUE(checked(window, kCheckUpdate));
    EXPECT_FALSE(checked(window, kCheckPrice));
    EXPECT_TRUE(checked(window, kCheckRunGame));
    click(window, kCheckUpdate);
    click(window, kCheckPrice);
    click(window, kOk);
    EXPECT_EQ(setting("ifUpDataOnStart"), "false");
    EXPECT_EQ(setting("AutoDownloadPriceDate"), "true");
    EXPECT_EQ(setting("ifAutorunGame"), "true");
    EXPECT_FALSE(appState().autoUpdateOnStart);
    EXPECT_TRUE(appState().autoDownloadPrice);
    EXPECT_TRUE(appState().autoRunGame);
}

// The way to the servers: the box shows the setting and OK writes what it
// shows back, as the setting's reader takes it; the transports follow at once.
TEST_F(SettingsWindowTest, TheProxyBoxShowsTheSettingAndOkWritesIt) {
    struct Case {
        const char* stored;
        const char* shown;
        const char* typed;
        const char* written;
        ProxyMode::Kind mode;
    } cases[] = {
        {nullptr, "系统设置", nullptr, "system", ProxyMode::System},
        {"none", "不使用代理", nullptr, "none", ProxyMode::None},
        {"system", "系统设置", "不使用代理", "none", ProxyMode::None},
        {"none", "不使用代理", " proxy.school.cn:3128 ", "proxy.school.cn:3128", ProxyMode::Given},
        {"proxy:8080", "proxy:8080", "系统设置", "system", ProxyMode::System},
        {"system", "系统设置", "no such proxy", "system", ProxyMode::System},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.stored) writeSetting("ProxyMode", c.stored);
        else writeSetting("ProxyMode");
        ASSERT_TRUE(open());
        HWND box = controlAt(window, 48, 304);
        EXPECT_EQ(windowTextOf(box), c.shown);
        if (c.typed) SetWindowTextA(box, c.typed);
        click(window, kOk);
        EXPECT_EQ(setting("ProxyMode"), c.written);
        EXPECT_EQ(proxyMode().kind, c.mode);
    }
    setProxyMode({});
}

TEST_F(SettingsWindowTest, ATypedExistingFolderIsSavedAsTypedAndKeptWithABackslash) {
    std::string typed = temp.path() + "游戏\\bin\\zhcn";
    temp.write("游戏\\bin\\zhcn\\readme.txt", "");  // no Lua5.dll: OK does not look for it
    appState().gamePathFormal = "C:\\old formal\\";
    appState().gamePathExp = "C:\\old exp\\";
    appState().gamePathSnda = "C:\\old snda\\";
    writeSetting("gamepath_exp", "C:\\old exp\\");
    ASSERT_TRUE(open(kEditionFormal));
    SetWindowTextA(at(window, kEditFormal), typed.c_str());
    SetWindowTextA(at(window, kEditExp), "");                                       // emptied
    SetWindowTextA(at(window, kEditSnda), (temp.path() + "no such folder").c_str());  // not there
    click(window, kOk);
    EXPECT_EQ(setting("gamepath_formal"), typed);
    EXPECT_EQ(appState().gamePathFormal, typed + "\\");
    EXPECT_EQ(appState().currentGamePath, typed + "\\");
    EXPECT_EQ(setting("gamepath_exp"), "C:\\old exp\\");
    EXPECT_EQ(appState().gamePathExp, "C:\\old exp\\");
    EXPECT_EQ(setting("gamepath_snda"), kAbsent);
    EXPECT_EQ(appState().gamePathSnda, "C:\\old snda\\");
}

TEST_F(SettingsWindowTest, CancelAndClosingWriteNothing) {
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "close" : "cancel");
        appState().autoUpdateOnStart = false;
        appState().unknownPolicy = 0;
        appState().gamePathFormal = "C:\\old\\";
        appState().currentGamePath = "C:\\current\\";
        ASSERT_TRUE(open());
        click(window, kCheckUpdate);
        click(window, kRadioIsolate);
        SetWindowTextA(at(window, kEditFormal), temp.path().c_str());
        if (viaClose) SendMessageA(window, WM_CLOSE, 0, 0);
        else click(window, kCancel);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(GetFileAttributesA(appState().configIniPath.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(appState().autoUpdateOnStart);
        EXPECT_EQ(appState().unknownPolicy, 0);
        EXPECT_EQ(appState().gamePathFormal, "C:\\old\\");
        EXPECT_EQ(appState().currentGamePath, "C:\\current\\");
    }
}

TEST_F(SettingsWindowTest, EachOpeningStartsFromTheCurrentState) {
    appState().gamePathExp = "C:\\first\\";
    ASSERT_TRUE(open());
    SetWindowTextA(at(window, kEditExp), "C:\\edited");
    click(window, kCancel);
    ASSERT_TRUE(open());
    EXPECT_EQ(windowTextOf(at(window, kEditExp)), "C:\\first\\");
}

// The folder rules of OK, over plain data.
struct EditionCase {
    const char* name;
    int selected;
    bool sndaEmpty;
    const char* current;  // which folder currentGamePath becomes: "exp", "formal", "snda", "" or "before"
    int edition;          // the edition afterwards
};

class ApplySettingsEditionTest : public SettingsWindowTest, public testing::WithParamInterface<EditionCase> {};

TEST_P(ApplySettingsEditionTest, CurrentGamePathFollowsTheSelectedEdition) {
    const EditionCase& c = GetParam();
    appState().edition = kEditionFormal;
    appState().currentGamePath = "C:\\before\\";
    SettingsForm form;
    form.pathFormal = temp.path() + "formal";
    form.pathExp = temp.path() + "exp\\";
    form.pathSnda = c.sndaEmpty ? "" : temp.path() + "snda";
    for (const char* folder : {"formal", "exp", "snda"}) temp.write(std::string(folder) + "\\x", "");
    applySettingsForm(form, c.selected);
    // Each box goes to its own key, as typed.
    EXPECT_EQ(setting("gamepath_formal"), form.pathFormal);
    EXPECT_EQ(setting("gamepath_exp"), form.pathExp);
    EXPECT_EQ(setting("gamepath_snda"), c.sndaEmpty ? kAbsent : form.pathSnda);
    std::string current = c.current;
    EXPECT_EQ(appState().currentGamePath, current == "before" ? "C:\\before\\"
                                          : current.empty()   ? ""
                                                              : temp.path() + current + "\\");
    // The edition follows its folder: the next one-click update works in the edition's own folder.
    EXPECT_EQ(appState().edition, c.edition);
    EXPECT_EQ(setting("nowgametype"), c.selected == c.edition ? std::to_string(c.edition) : kAbsent);
}

INSTANTIATE_TEST_SUITE_P(Editions, ApplySettingsEditionTest,
                         testing::Values(EditionCase{"Experience", 0, false, "exp", 0},
                                         EditionCase{"Formal", 1, false, "formal", 1},
                                         EditionCase{"Snda", 2, false, "snda", 2},
                                         // A selector showing no edition changes neither.
                                         EditionCase{"NoEditionSelected", -1, false, "before", 1},
                                         // The next feature that needs a folder asks again.
                                         EditionCase{"SndaWithoutFolder", 2, true, "", 2}),
                         CaseName());

// The ".." buttons, with the folder dialog replaced.
struct BrowseCase {
    const char* name;
    POINT button, edit;
    const char* prompt;
};

class SettingsBrowseTest : public SettingsWindowTest, public testing::WithParamInterface<BrowseCase> {};

TEST_P(SettingsBrowseTest, AGameFolderChosenGoesIntoItsBoxWithABackslash) {
    const BrowseCase& c = GetParam();
    temp.write("client\\Lua5.dll", "");
    std::vector<std::string> prompts;
    ASSERT_TRUE(open(kEditionFormal, [&](HWND dialogOwner, const std::string& prompt) {
        EXPECT_EQ(dialogOwner, window);
        prompts.push_back(prompt);
        return temp.path() + "client";
    }));
    click(window, c.button);
    EXPECT_EQ(prompts, std::vector<std::string>{c.prompt});
    EXPECT_EQ(windowTextOf(at(window, c.edit)), temp.path() + "client\\");
    // Only that box.
    for (POINT edit : {kEditFormal, kEditExp, kEditSnda})
        if (edit.y != c.edit.y) {
            EXPECT_EQ(windowTextOf(at(window, edit)), "");
        }
}

INSTANTIATE_TEST_SUITE_P(Buttons, SettingsBrowseTest,
                         testing::Values(BrowseCase{"Formal", kBrowseFormal, kEditFormal,
                                                    "请选择金山版剑叁安装目录下的bin\\zhcn目录"},
                                         BrowseCase{"Experience", kBrowseExp, kEditExp,
                                                    "请选择金山版剑叁安装目录下的bin\\zhcn_exp目录"},
                                         BrowseCase{"Snda", kBrowseSnda, kEditSnda, "请选择盛大版剑叁安装目录下"}),
                         CaseName());

TEST_F(SettingsWindowTest, CancellingTheFolderChoiceLeavesTheBox) {
    appState().gamePathFormal = "C:\\kept\\";
    ASSERT_TRUE(open(kEditionFormal, [](HWND, const std::string&) { return std::string(); }));
    click(window, kBrowseFormal);  // a message box here would block the test
    EXPECT_EQ(windowTextOf(at(window, kEditFormal)), "C:\\kept\\");
}

TEST_F(SettingsWindowTest, AFolderWithoutLua5IsRefusedWithAMessage) {
    appState().gamePathSnda = "C:\\kept\\";
    temp.write("other\\JX3Client.exe", "");
    ASSERT_TRUE(open(kEditionFormal, [&](HWND, const std::string&) { return temp.path() + "other"; }));
    std::string caption = "<no box>", texts;
    whenModal([&] {
        HWND box = threadDialog();
        if (!box) return false;
        caption = windowTextOf(box);
        texts = childTexts(box);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return true;
    });
    click(window, kBrowseSnda);
    EXPECT_EQ(caption, "提示");
    EXPECT_NE(texts.find("您选择的并不是剑叁目录！"), std::string::npos) << texts;
    EXPECT_EQ(windowTextOf(at(window, kEditSnda)), "C:\\kept\\");
}

TEST_F(SettingsWindowTest, TheSystemFolderDialogShowsThePromptAndCancelChangesNothing) {
    appState().gamePathExp = "C:\\kept\\";
    ASSERT_TRUE(open());
    std::string texts = "<no dialog>";
    whenModal([&] {
        HWND dialog = threadDialog();
        if (!dialog) return false;
        texts = childTexts(dialog);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    click(window, kBrowseExp);
    EXPECT_NE(texts.find("请选择金山版剑叁安装目录下的bin\\zhcn_exp目录"), std::string::npos) << texts;
    EXPECT_EQ(windowTextOf(at(window, kEditExp)), "C:\\kept\\");
}

// The modal opening: the owner is disabled while the window is open.
struct ModalCase {
    const char* name;
    POINT button;  // {0,0}: the title bar's close
    bool accepted;
};

class SettingsModalTest : public SettingsWindowTest, public testing::WithParamInterface<ModalCase> {};

TEST_P(SettingsModalTest, RunsUntilClosedWithTheOwnerDisabled) {
    const ModalCase& c = GetParam();
    makeOwner();
    appState().autoRunGame = true;
    bool sawWindow = false, ownerEnabled = true, visible = false;
    whenModal([&] {
        HWND open = ownSettingsWindow();
        if (!open) return false;
        sawWindow = true;
        ownerEnabled = IsWindowEnabled(owner);
        visible = IsWindowVisible(open);
        EXPECT_EQ(GetWindow(open, GW_OWNER), owner);
        if (c.button.x) click(open, c.button);
        else PostMessageA(open, WM_CLOSE, 0, 0);
        return true;
    });
    EXPECT_EQ(runSettingsWindow(owner, {kEditionFormal, nullptr}), c.accepted);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(ownSettingsWindow());
    EXPECT_EQ(setting("ifAutorunGame"), c.accepted ? "true" : kAbsent);
}

INSTANTIATE_TEST_SUITE_P(Endings, SettingsModalTest,
                         testing::Values(ModalCase{"Ok", kOk, true}, ModalCase{"Cancel", kCancel, false},
                                         ModalCase{"Close", {0, 0}, false}),
                         CaseName());

TEST_F(SettingsWindowTest, AnOwnerDisabledBeforeOpeningStaysDisabled) {
    makeOwner();
    EnableWindow(owner, FALSE);  // as under an outer modal window
    whenModal([] {
        HWND open = ownSettingsWindow();
        if (open) click(open, kCancel);
        return open != nullptr;
    });
    EXPECT_FALSE(runSettingsWindow(owner, {}));
    EXPECT_FALSE(IsWindowEnabled(owner));
}

}  // namespace
