#include "ui/UnknownPluginsWindow.h"
#include "plugins/PluginWork.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>

namespace {

constexpr char kAbsent[] = "<absent>";

constexpr POINT kDetails{8, 80}, kRemember{87, 85}, kIsolate{196, 80}, kKeep{274, 80}, kList{8, 112};

HWND at(HWND window, POINT place) { return controlAt(window, place.x, place.y); }
void click(HWND window, POINT place) { SendMessageA(at(window, place), BM_CLICK, 0, 0); }

int clientHeight(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return client.bottom;
}

std::string cellText(HWND list, int row, int column) {
    char text[256] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Two unknown plug-ins in a temporary game folder, a settings file beside them.
class UnknownPluginsWindowTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        pluginWork() = PluginWork{};
        appState().currentGamePath = game.path();
        appState().configIniPath = game.path() + "Vandra.ini";
        game.write("interface\\bf_甲\\info.ini", "[bf_甲]\r\nname=甲插件\r\n");
        game.write("interface\\bf_beta\\main.lua", "-- beta");
        game.write("interface\\Known\\info.ini", "[Known]\r\n");
        request = {game.path(), {{"甲插件", "1.0", "", "", "bf_甲", 0}, {"Beta", "2.0", "", "", "bf_beta", 0}}};
    }
    void TearDown() override {
        if (window && IsWindow(window)) DestroyWindow(window);
        if (owner) DestroyWindow(owner);
        appState() = AppState{};
        pluginWork() = PluginWork{};
    }
    HWND open() { return window = createUnknownPluginsWindow(nullptr, request, &answer); }
    bool inInterface(const std::string& folder) { return isFolder(game.path() + "interface\\" + folder); }
    bool inQuarantine(const std::string& folder) { return isFolder(game.path() + "interfaceUnknown\\" + folder); }

    TempFolder game;
    UnknownPluginsRequest request;
    UnknownPluginsAnswer answer;
    HWND window = nullptr;
    HWND owner = nullptr;
};

TEST_F(UnknownPluginsWindowTest, ShowsItsControlsAndListsThePluginsFolderFirst) {
    ASSERT_TRUE(open());
    EXPECT_EQ(windowTextOf(window), "发现不明插件");
    struct Place {
        int x, y, width, height;
        const char* className;
        const char* text;
    };
    const Place places[] = {
        {9, 8, 336, 40, "Static",
         "在您的系统里检测到不明插件，这些不明插件可能对游戏稳定性造成影响。\r\n"
         "选择隔离会把这些不明插件放入[interfaceUnknown]文件夹中。"},
        {77, 53, 260, 24, "Static", "为了保证游戏质量，您是否要隔离这些未知插件？"},
        {8, 80, 74, 24, "Button", "查看详细(&D)"},
        {87, 85, 104, 16, "Button", "以后都照此操作"},
        {196, 80, 72, 24, "Button", "隔离(&Q)"},
        {274, 80, 72, 24, "Button", "保留(&H)"},
        {8, 112, 338, 160, "SysListView32", ""},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        HWND control = controlAt(window, p.x, p.y);
        ASSERT_TRUE(control);
        RECT rect = placeOf(control);
        EXPECT_EQ(rect.right - rect.left, p.width);
        EXPECT_EQ(rect.bottom - rect.top, p.height);
        EXPECT_TRUE(equalsNoCase(classOf(control), p.className)) << classOf(control);
        EXPECT_EQ(windowTextOf(control), p.text);
    }
    EXPECT_EQ(GetWindowLongPtrA(at(window, kRemember), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(SendMessageA(at(window, kRemember), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    HWND list = at(window, kList);
    EXPECT_EQ(GetWindowLongPtrA(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
    const char* titles[] = {"目录", "名称"};
    for (int column = 0; column < 2; ++column) {
        char title[32] = {};
        LVCOLUMNA info{};
        info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        info.pszText = title;
        info.cchTextMax = sizeof title;
        ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, WPARAM(column), reinterpret_cast<LPARAM>(&info)));
        EXPECT_STREQ(title, titles[column]);
        EXPECT_EQ(info.cx, 150);
        EXPECT_EQ(info.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(cellText(list, 0, 0), "bf_甲");
    EXPECT_EQ(cellText(list, 0, 1), "甲插件");
    EXPECT_EQ(cellText(list, 1, 0), "bf_beta");
    EXPECT_EQ(cellText(list, 1, 1), "Beta");
}

TEST_F(UnknownPluginsWindowTest, TheListIsHiddenUntilDetailsAreAskedFor) {
    ASSERT_TRUE(open());
    RECT before;
    GetWindowRect(window, &before);
    EXPECT_EQ(clientHeight(window), 110);
    EXPECT_LT(110, placeOf(at(window, kList)).top);

    click(window, kDetails);
    EXPECT_EQ(clientHeight(window), 280);
    EXPECT_GE(280, placeOf(at(window, kList)).bottom);
    EXPECT_EQ(windowTextOf(at(window, kDetails)), "隐藏详细(&D)");

    click(window, kDetails);
    EXPECT_EQ(clientHeight(window), 110);
    EXPECT_EQ(windowTextOf(at(window, kDetails)), "查看详细(&D)");
    RECT after;
    GetWindowRect(window, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

struct AnswerCase {
    const char* name;
    POINT button;
    bool remember;
    const char* written;  // DoWithUnKnows afterwards
    std::uint8_t policy;
    bool isolated;
};

class UnknownPluginsAnswerTest : public UnknownPluginsWindowTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(UnknownPluginsAnswerTest, TheAnswerBecomesThePolicyOnlyWithTheCheckBox) {
    const AnswerCase& c = GetParam();
    ASSERT_TRUE(open());
    if (c.remember) click(window, kRemember);
    click(window, c.button);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(readSetting("DoWithUnKnows", kAbsent), c.written);
    EXPECT_EQ(appState().unknownPolicy, c.policy);
    for (const char* folder : {"bf_甲", "bf_beta"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(inInterface(folder), !c.isolated);
        EXPECT_EQ(inQuarantine(folder), c.isolated);
    }
    EXPECT_TRUE(inInterface("Known"));
    EXPECT_EQ(answer.choice, c.isolated ? UnknownPluginsChoice::Isolated : UnknownPluginsChoice::Kept);
    EXPECT_EQ(answer.moved.size(), c.isolated ? 2u : 0u);
    if (c.isolated) {
        Bytes moved;
        EXPECT_TRUE(readFileBytes(game.path() + "interfaceUnknown\\bf_beta\\main.lua", moved));
        EXPECT_EQ(textOf(moved), "-- beta");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, UnknownPluginsAnswerTest,
                         testing::Values(AnswerCase{"IsolateOnce", kIsolate, false, kAbsent, 0, true},
                                         AnswerCase{"IsolateAlways", kIsolate, true, "1", 1, true},
                                         // The dialog comes again at the next update.
                                         AnswerCase{"KeepOnce", kKeep, false, kAbsent, 0, false},
                                         AnswerCase{"KeepAlways", kKeep, true, "2", 2, false}),
                         CaseName());

TEST_F(UnknownPluginsWindowTest, ClosingOtherThanByTheButtonsIsRefused) {
    ASSERT_TRUE(open());
    click(window, kRemember);
    struct Attempt {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    for (Attempt attempt : {Attempt{"close box", WM_CLOSE, 0}, Attempt{"system close", WM_SYSCOMMAND, SC_CLOSE},
                            Attempt{"escape", WM_COMMAND, IDCANCEL}, Attempt{"enter", WM_COMMAND, IDOK}}) {
        SCOPED_TRACE(attempt.name);
        SendMessageA(window, attempt.message, attempt.wParam, 0);
        EXPECT_TRUE(IsWindow(window));
    }
    EXPECT_EQ(readSetting("DoWithUnKnows", kAbsent), kAbsent);
    EXPECT_TRUE(inInterface("bf_beta"));
}

TEST_F(UnknownPluginsWindowTest, WithoutUnknownPluginsTheListIsEmpty) {
    request.unknown.clear();
    ASSERT_TRUE(open());
    EXPECT_EQ(SendMessageA(at(window, kList), LVM_GETITEMCOUNT, 0, 0), 0);
    click(window, kIsolate);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(inInterface("bf_beta"));
}

// The modal opening from the main window: a thread timer acts inside its loop.
std::function<bool()> timerAction;
UINT_PTR timerId = 0;
void CALLBACK runTimerAction(HWND, UINT, UINT_PTR, DWORD) {
    if (timerAction && timerAction()) {
        KillTimer(nullptr, timerId);
        timerId = 0;
    }
}

TEST_F(UnknownPluginsWindowTest, RunsModallyOverItsOwnerUntilAnswered) {
    owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    bool ownerEnabled = true, visible = false, survivedClose = false;
    timerAction = [&] {
        HWND open = FindWindowA(kUnknownPluginsWindowClass, "发现不明插件");
        if (!open) return false;
        ownerEnabled = IsWindowEnabled(owner);
        visible = IsWindowVisible(open);
        EXPECT_EQ(GetWindow(open, GW_OWNER), owner);
        SendMessageA(open, WM_CLOSE, 0, 0);
        survivedClose = IsWindow(open);
        click(open, kIsolate);
        return true;
    };
    timerId = SetTimer(nullptr, 0, 20, runTimerAction);
    EXPECT_EQ(runUnknownPluginsWindow(owner, request).choice, UnknownPluginsChoice::Isolated);
    if (timerId) KillTimer(nullptr, timerId);
    timerAction = nullptr;
    EXPECT_TRUE(visible);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(survivedClose);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(inQuarantine("bf_beta"));
}

}  // namespace
