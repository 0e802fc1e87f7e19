#include "ui/PluginManagerWindow.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManagerWork.h"
#include "plugins/PluginManifest.h"
#include "plugins/PluginWork.h"
#include "plugins/QuickUpdate.h"
#include "support/FrameLayout.h"
#include "support/LoopbackServer.h"
#include "support/GameState.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/CommonControls.h"
#include "ui/DisplayScale.h"
#include "ui/SettingsWindow.h"
#include "ui/WindowFrame.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace {

constexpr char kMarker[] = "; \xBD\xF5\xBA\xAF\r\n";  // the manifest's marker word
constexpr char kFetched[] = "插件列表已更新，您可以在这里安装或卸载剑三插件。";

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

void pumpFor(DWORD milliseconds) {
    DWORD start = GetTickCount();
    pumpUntil([&] { return GetTickCount() - start >= milliseconds; }, milliseconds + 1000);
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

int rows(HWND list) { return int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

bool checked(HWND list, int row) {
    return (UINT(SendMessageA(list, LVM_GETITEMSTATE, WPARAM(row), LVIS_STATEIMAGEMASK)) >> 12) == 2;
}

void setChecked(HWND list, int row, bool on) {
    LVITEMA item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

LPARAM itemValue(HWND list, int row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam;
}

// The names of the rows (column 1), top to bottom, and of the checked ones.
std::vector<std::string> names(HWND list) {
    std::vector<std::string> out;
    for (int r = 0; r < rows(list); ++r) out.push_back(cellText(list, r, 1));
    return out;
}
std::set<std::string> checkedNames(HWND list) {
    std::set<std::string> out;
    for (int r = 0; r < rows(list); ++r)
        if (checked(list, r)) out.insert(cellText(list, r, 1));
    return out;
}

// The list's columns: titles, widths at 96 DPI, alignments.
struct Column {
    const char* title;
    int width, format;
};
constexpr Column kColumns[] = {{"", 25, LVCFMT_LEFT},           {"插件名称", 120, LVCFMT_LEFT},
                               {"描述", 141, LVCFMT_LEFT},      {"本地版本", 64, LVCFMT_CENTER},
                               {"版本", 40, LVCFMT_CENTER},    {"作者", 115, LVCFMT_CENTER},
                               {"状态", 58, LVCFMT_CENTER}};

int columnWidth(HWND list, int column) { return int(SendMessageA(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0)); }

struct Drawn {
    COLORREF text, back;
    LRESULT result;
};

// What the window's custom drawing answers for one stage of a cell.
Drawn drawCell(HWND window, int row, int column, DWORD stage = CDDS_ITEMPREPAINT | CDDS_SUBITEM) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = GetDlgItem(window, kManagerList);
    draw.nmcd.hdr.idFrom = kManagerList;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = stage;
    draw.nmcd.dwItemSpec = DWORD_PTR(row);
    draw.iSubItem = column;
    draw.clrText = 0x010203;
    draw.clrTextBk = 0x040506;
    LRESULT result = SendMessageA(window, WM_NOTIFY, kManagerList, reinterpret_cast<LPARAM>(&draw));
    return {draw.clrText, draw.clrTextBk, result};
}

// A click of the list as the list reports it, at x of its client area.
void notifyClick(HWND window, int row, int x) {
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = GetDlgItem(window, kManagerList);
    click.hdr.idFrom = kManagerList;
    click.hdr.code = NM_CLICK;
    click.iItem = row;
    click.ptAction = {x, 5};
    SendMessageA(window, WM_NOTIFY, kManagerList, reinterpret_cast<LPARAM>(&click));
}

// Answers the next message box with that caption with its OK or Cancel button.
UINT answerId = IDOK;
const char* answerCaption = nullptr;
std::atomic<int> boxesAnswered{0};
void CALLBACK answerBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowA("#32770", answerCaption);
    if (!box) return;
    KillTimer(nullptr, timer);
    ++boxesAnswered;
    PostMessageA(box, WM_COMMAND, answerId, 0);
}

// A published area with a manifest and its files, and a temporary game
// folder and settings file. The manifest (and any file) can be held back
// until the test lets it go.
class PluginManagerWindowTest : public testing::Test {
protected:
    void SetUp() override {
        useGameFolder(game);
        // A up to date, B not installed, C installed in a higher version, D not installed.
        published = {{"A", "1.0"}, {"B", "1.0"}, {"C", "2.0"}, {"D", "1.0"}};
        local("A", "1.0");
        local("C", "2.5");
        server = std::make_unique<LoopbackServer>([this](const LoopbackServer::Request& r) {
            std::string path = r.head.substr(4, r.head.find(' ', 4) - 4);
            while (held(path)) Sleep(10);
            if (path == "/Plugin/KingSoft/Config.ini") return LoopbackServer::answer(manifestStatus, manifest());
            const std::string prefix = "/Plugin/KingSoft/Interface/";
            if (path.compare(0, prefix.size(), prefix) == 0)
                if (auto f = files.find(path.substr(prefix.size())); f != files.end())
                    return LoopbackServer::answer(200, f->second);
            return LoopbackServer::answer(404, "not here");
        });
        appState().onlinePathsFormal = {server->url("/Plugin/KingSoft/")};
        setLogSink([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        });
    }
    void TearDown() override {
        setLogSink(nullptr);
        releaseAll();
        if (window && IsWindow(window)) DestroyWindow(window);
        for (const char* windowClass : {kPluginManagerWindowClass, kSettingsWindowClass})
            while (HWND w = threadWindowOfClass(windowClass)) DestroyWindow(w);
        // Workers of this test give the download guard back before the next one.
        pumpUntil([] { return !downloadRunning(); });
        server.reset();
        appState() = AppState{};
        pluginWork() = PluginWork{};
    }

    void local(const std::string& folder, const std::string& version) {
        game.write("interface\\" + folder + "\\info.ini",
                   "[" + folder + "]\r\nname=" + folder + "\r\nVuri_version=" + version + "\r\n");
    }
    // Each published plug-in X is named "Plugin X" (described "About X", by
    // "Author X", unless given) and has two files: X\X.lua and its descriptor
    // X\info.ini.
    struct Published {
        std::string folder, version;
        std::string name = {}, description = {}, author = {};
    };
    std::string manifest() const {
        std::string text = std::string(kMarker) + "[interface]\r\n";
        for (const Published& p : published) {
            const std::string& f = p.folder;
            text += f + "=" + p.version + "/" + (p.name.empty() ? "Plugin " + f : p.name) + "/" +
                    (p.description.empty() ? "About " + f : p.description) + "/" +
                    (p.author.empty() ? "Author " + f : p.author) + "\r\n";
        }
        for (const Published& p : published) {
            const std::string& f = p.folder;
            text += "[" + f + "]\r\nnum=2\r\n" + f + "1=" + f + "\\" + f + ".lua\r\n" + f + "2=" + f + "\\info.ini\r\n";
        }
        return text;
    }
    void serveFiles() {
        for (const Published& p : published) {
            files[p.folder + "/" + p.folder + ".lua"] = "-- " + p.folder;
            files[p.folder + "/info.ini"] =
                "[" + p.folder + "]\r\nname=" + p.folder + "\r\nVuri_version=" + p.version + "\r\n";
        }
    }

    bool held(const std::string& path) {
        std::lock_guard lock(holdMutex);
        return holding.count(path) != 0;
    }
    void hold(const std::string& path) {
        std::lock_guard lock(holdMutex);
        holding.insert(path);
    }
    void releaseAll() {
        std::lock_guard lock(holdMutex);
        holding.clear();
    }

    HWND open() { return window = createPluginManagerWindow(nullptr); }
    HWND item(int id) const { return GetDlgItem(window, id); }
    HWND list() const { return item(kManagerList); }
    std::string hint() const { return windowTextOf(item(kManagerHint)); }
    // Opens the window and waits for the list worker's report.
    void openAndWait() {
        ASSERT_TRUE(open());
        ASSERT_TRUE(pumpUntil([this] { return hint() != "正在从服务器更新最新插件列表……"; })) << hint();
    }
    void click(int id) { SendMessageA(item(id), BM_CLICK, 0, 0); }
    // As typed into the search box: the box reports each change.
    void search(const std::string& text) { SetWindowTextA(item(kManagerSearch), text.c_str()); }
    bool downloadDone() const { return IsWindowEnabled(item(kManagerInstall)) != FALSE; }
    std::string gameFile(const std::string& relative) const { return fileText(game.path() + "interface\\" + relative); }
    std::vector<std::string> logged() {
        std::lock_guard lock(logMutex);
        return logLines;
    }

    TempFolder game;
    std::vector<Published> published;
    std::map<std::string, std::string> files;
    int manifestStatus = 200;
    std::unique_ptr<LoopbackServer> server;
    std::mutex holdMutex;
    std::set<std::string> holding;
    std::mutex logMutex;
    std::vector<std::string> logLines;
    HWND window = nullptr;
};

TEST_F(PluginManagerWindowTest, WithoutAGameFolderTheSettingsWindowOpensInstead) {
    appState().currentGamePath.clear();
    HWND settings = nullptr;
    PluginManagerInputs inputs;
    inputs.openSettings = [&] { settings = createSettingsWindow(nullptr, {}); };
    EXPECT_EQ(createPluginManagerWindow(nullptr, inputs), nullptr);
    EXPECT_EQ(threadWindowOfClass(kPluginManagerWindowClass), nullptr);
    ASSERT_TRUE(settings);
    EXPECT_EQ(classOf(settings), kSettingsWindowClass);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(PluginManagerWindowTest, ShowsEveryControlInItsPlace) {
    ASSERT_TRUE(open());
    EXPECT_EQ(windowTextOf(window), "插件管理");
    EXPECT_EQ(hint(), "正在从服务器更新最新插件列表……");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 604);
    EXPECT_EQ(client.bottom, 530);
    struct Place {
        int id, x, y, width, height;
        const char* className;
        const char* text;
    };
    const Place places[] = {
        {kManagerIcon, 8, 8, 16, 16, "Static", nullptr},
        {kManagerHint, 28, 8, 380, 16, "Static", nullptr},
        {kManagerSearchLabel, 416, 10, 36, 14, "Static", "搜索："},
        {kManagerSearch, 454, 6, 143, 20, "Edit", ""},
        {kManagerList, 7, 33, 590, 447, "SysListView32", ""},
        {kManagerSelectAll, 8, 487, 56, 14, "Button", "全选"},
        {kManagerInvert, 75, 487, 56, 14, "Button", "反选"},
        {kManagerInstalled, 142, 487, 56, 14, "Button", "已安装"},
        {kManagerNotInstalled, 209, 487, 56, 14, "Button", "未安装"},
        {kManagerOutdated, 278, 487, 56, 14, "Button", "需更新"},
        {kManagerInstall, 349, 485, 120, 40, "Button", "安装/更新(&D)"},
        {kManagerUninstall, 477, 485, 120, 40, "Button", "卸载(&U)"},
        {kManagerProgress, 8, 504, 325, 19, "msctls_progress32", ""},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.id);
        HWND c = item(p.id);
        ASSERT_TRUE(c);
        RECT r = placeOf(c);
        EXPECT_EQ(r.left, p.x);
        EXPECT_EQ(r.top, p.y);
        EXPECT_EQ(r.right - r.left, p.width);
        EXPECT_EQ(r.bottom - r.top, p.height);
        EXPECT_STRCASEEQ(classOf(c).c_str(), p.className);
        if (p.text) {
            EXPECT_EQ(windowTextOf(c), p.text);
        }
    }
    EXPECT_TRUE(SendMessageA(item(kManagerIcon), STM_GETICON, 0, 0));
    LONG_PTR radio = GetWindowLongPtrA(item(kManagerInvert), GWL_STYLE) & BS_TYPEMASK;
    EXPECT_EQ(radio, BS_AUTORADIOBUTTON);
    // The progress bar has no border, and its range is 0 to 100.
    EXPECT_FALSE(GetWindowLongPtrA(item(kManagerProgress), GWL_STYLE) & WS_BORDER);
    EXPECT_FALSE(GetWindowLongPtrA(item(kManagerProgress), GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    EXPECT_EQ(SendMessageA(item(kManagerProgress), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_TRUE(GetWindowLongPtrA(list(), GWL_STYLE) & LVS_REPORT);
    EXPECT_TRUE(SendMessageA(list(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES);

    const auto& columns = kColumns;
    EXPECT_EQ(SendMessageA(HWND(SendMessageA(list(), LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        char title[64] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        ASSERT_TRUE(SendMessageA(list(), LVM_GETCOLUMNA, WPARAM(i), reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, columns[i].title);
        EXPECT_EQ(column.cx, columns[i].width);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, columns[i].format);
    }
    ASSERT_TRUE(pumpUntil([this] { return hint() == kFetched; }));
}

// The list's columns fit beside its scroll bar, each title whole within the
// header's margins; the hint's longest text fits in the room the search
// leaves, and no control overlaps another.
void expectFitsWithoutOverlap(HWND window) {
    HWND list = GetDlgItem(window, kManagerList);
    HWND header = HWND(SendMessageA(list, LVM_GETHEADER, 0, 0));
    const int margin = int(SendMessageA(header, HDM_GETBITMAPMARGIN, 0, 0));
    int total = 0;
    for (int i = 0; i < int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)); ++i) {
        char title[64] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        SendMessageA(list, LVM_GETCOLUMNA, WPARAM(i), reinterpret_cast<LPARAM>(&column));
        // Beside the margins, the header's etched edge takes two pixels.
        EXPECT_LE(textWidthIn(header, title) + 2 * margin + 2, column.cx) << "cut: " << title;
        total += column.cx;
    }
    RECT client{};
    GetClientRect(list, &client);
    // The scroll bar at the window's scale (the system's metric is the screen's).
    EXPECT_LE(total, client.right - MulDiv(GetSystemMetrics(SM_CXVSCROLL), frameDpi(window), systemDpi()));
    HWND hint = GetDlgItem(window, kManagerHint);
    RECT room{};
    GetClientRect(hint, &room);
    EXPECT_LE(textWidthIn(hint, manager_text::kOldList), room.right);
    // No control overlaps another, the search box and its label included.
    std::vector<HWND> controls;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) controls.push_back(c);
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT a = placeOf(controls[i]), b = placeOf(controls[j]), both;
            EXPECT_FALSE(IntersectRect(&both, &a, &b))
                << GetDlgCtrlID(controls[i]) << " overlaps " << GetDlgCtrlID(controls[j]);
        }
}

// At the screen's scale (the suite runs again at other DPIs), and moved to
// monitors of other scales with its list filled: the search box and its label
// are in the window's table, and checked with the rest.
TEST_F(PluginManagerWindowTest, LaidOutAtTheDisplayScale) {
    openAndWait();
    const int dpi = systemDpi();
    expectLaidOutAt(window, dpi);
    expectFitsWithoutOverlap(window);
    expectFollowsChangesOfScale(window, [this](int) { expectFitsWithoutOverlap(window); });
    // Back at its scale, each column is as wide as it was made: no rounding adds up.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(columnWidth(list(), i), scaled(kColumns[i].width, dpi)) << i;

    // A column the user widened keeps its width, at the other scale too.
    SendMessageA(list(), LVM_SETCOLUMNWIDTH, 2, scaled(300, dpi));
    RECT now{};
    GetWindowRect(window, &now);
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi), LPARAM(&now));
    EXPECT_EQ(columnWidth(list(), 2), 2 * scaled(300, dpi));
    EXPECT_EQ(columnWidth(list(), 1), scaled(120, 2 * dpi));
    SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&now));
    EXPECT_EQ(columnWidth(list(), 2), scaled(300, dpi));
}

TEST_F(PluginManagerWindowTest, ListsPublishedPluginsNotInstalledFirstWithBothVersionsAndTheirColours) {
    local("Z", "1.0");        // not published: not listed
    local("bf_foreign", "1"); // unknown: not listed
    openAndWait();
    EXPECT_EQ(hint(), kFetched);
    // A up, B not, C up, D not: grouped by state, each group in name order.
    ASSERT_EQ(names(list()), (std::vector<std::string>{"Plugin B", "Plugin D", "Plugin A", "Plugin C"}));
    struct Row {
        const char* description;
        const char* installed;  // the local catalogue's version, empty when not installed
        const char* published;
        const char* author;
        const char* state;
        LPARAM value;
    };
    const Row expected[] = {
        {"About B", "", "1.0", "Author B", "未安装", NotInstalled},
        {"About D", "", "1.0", "Author D", "未安装", NotInstalled},
        {"About A", "1.0", "1.0", "Author A", "已安装", UpToDate},
        {"About C", "2.5", "2.0", "Author C", "已安装", UpToDate},  // higher locally: up to date
    };
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const Row& e = expected[r];
        EXPECT_EQ(cellText(list(), r, 0), "");
        EXPECT_EQ(cellText(list(), r, 2), e.description);
        EXPECT_EQ(cellText(list(), r, 3), e.installed);
        EXPECT_EQ(cellText(list(), r, 4), e.published);
        EXPECT_EQ(cellText(list(), r, 5), e.author);
        EXPECT_EQ(cellText(list(), r, 6), e.state);
        EXPECT_EQ(itemValue(list(), r), e.value);
        EXPECT_FALSE(checked(list(), r));
    }

    // Not installed: red on white in every column; up to date (C's local
    // version is even higher): the list's own colours.
    const COLORREF ownText = COLORREF(SendMessageA(list(), LVM_GETTEXTCOLOR, 0, 0));
    const COLORREF ownBack = COLORREF(SendMessageA(list(), LVM_GETTEXTBKCOLOR, 0, 0));
    for (int column = 0; column < 7; ++column) {
        Drawn red = drawCell(window, 1, column);
        EXPECT_EQ(red.text, 0x0000FFu) << column;
        EXPECT_EQ(red.back, 0xFFFFFFu) << column;
        EXPECT_EQ(red.result, CDRF_DODEFAULT);
        Drawn normal = drawCell(window, 3, column);
        EXPECT_EQ(normal.text, ownText) << column;
        EXPECT_EQ(normal.back, ownBack) << column;
    }
    EXPECT_EQ(drawCell(window, 0, 0, CDDS_PREPAINT).result, 0x20);
    EXPECT_EQ(drawCell(window, 0, 0, CDDS_ITEMPREPAINT).result, 0x20);

    // 函数_刷新列表 logs its steps in order.
    const std::vector<std::string> steps = {"函数_刷新列表 - ",
                                            "函数_刷新列表 - 取得本地插件列表 - ",
                                            "函数_刷新列表 - 取得网络插件列表 - ",
                                            "函数_刷新列表 - 取列表差异 - ",
                                            "函数_刷新列表 - 插件列表排序 - ",
                                            "超级列表初始化完毕，开始填充数据 - ",
                                            "填充数据完毕，允许重画 - "};
    std::vector<std::string> lines = logged();
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < steps.size() && line.rfind("Vandra:" + steps[at], 0) == 0) ++at;
    EXPECT_EQ(at, steps.size());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("Vandra:获取插件列表成功", 0) == 0; }),
              lines.end());
}

TEST_F(PluginManagerWindowTest, OutdatedRowsAreBlueAndTheFiltersReadTheItemValues) {
    published.push_back({"E", "1.5"});
    local("E", "1.2");
    openAndWait();
    // B, D not installed (0); E outdated (1); A, C up to date (2).
    ASSERT_EQ(names(list()), (std::vector<std::string>{"Plugin B", "Plugin D", "Plugin E", "Plugin A", "Plugin C"}));
    EXPECT_EQ(cellText(list(), 2, 3), "1.2");
    EXPECT_EQ(cellText(list(), 2, 4), "1.5");
    EXPECT_EQ(cellText(list(), 2, 6), "需更新");
    EXPECT_EQ(drawCell(window, 2, 3).text, 0xFF0000u);
    EXPECT_EQ(drawCell(window, 2, 3).back, 0xFFFFFFu);

    struct Case {
        int button;
        std::set<std::string> before, after;
    };
    const Case cases[] = {
        {kManagerSelectAll, {}, {"Plugin A", "Plugin B", "Plugin C", "Plugin D", "Plugin E"}},
        {kManagerInvert, {"Plugin B", "Plugin A"}, {"Plugin C", "Plugin D", "Plugin E"}},
        {kManagerInstalled, {"Plugin B"}, {"Plugin A", "Plugin C", "Plugin E"}},
        {kManagerNotInstalled, {"Plugin C"}, {"Plugin B", "Plugin D"}},
        {kManagerOutdated, {"Plugin B", "Plugin D"}, {"Plugin E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (int r = 0; r < rows(list()); ++r) setChecked(list(), r, c.before.count(cellText(list(), r, 1)) != 0);
        click(c.button);
        EXPECT_EQ(checkedNames(list()), c.after);
    }
}

// As the user types, the rows left are those whose name, folder or author
// contains the text: ASCII letters in either case, a two-byte character only
// whole (the trail byte of 風, EF 4C, is the letter "L").
TEST_F(PluginManagerWindowTest, TheSearchNarrowsTheRowsByNameFolderOrAuthor) {
    published.push_back({"Wind", "1.0", "風雲榜", "排行", "天涯客"});
    openAndWait();
    const std::vector<std::string> all = {"Plugin B", "Plugin D", "風雲榜", "Plugin A", "Plugin C"};
    ASSERT_EQ(names(list()), all);
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"l", {"Plugin B", "Plugin D", "Plugin A", "Plugin C"}},
        {"L", {"Plugin B", "Plugin D", "Plugin A", "Plugin C"}},
        {"PLUGIN b", {"Plugin B"}},
        {"wIND", {"風雲榜"}},     // the folder
        {"風", {"風雲榜"}},
        {"天涯", {"風雲榜"}},     // the author
        {"author c", {"Plugin C"}},
        {"  d ", {"Plugin D", "風雲榜"}},  // D's name, folder and author; the folder Wind
        {"About", {}},           // descriptions are not searched
        {"排行", {}},
        {"", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        search(c.typed);
        EXPECT_EQ(names(list()), c.rows);
    }
    // Each row shows its own record, with its state and colours.
    search("wind");
    ASSERT_EQ(rows(list()), 1);
    EXPECT_EQ(cellText(list(), 0, 2), "排行");
    EXPECT_EQ(cellText(list(), 0, 5), "天涯客");
    EXPECT_EQ(itemValue(list(), 0), NotInstalled);
    EXPECT_EQ(drawCell(window, 0, 1).text, 0x0000FFu);
    search("plugin c");
    EXPECT_EQ(cellText(list(), 0, 3), "2.5");
    EXPECT_EQ(itemValue(list(), 0), UpToDate);
    EXPECT_EQ(drawCell(window, 0, 1).text, COLORREF(SendMessageA(list(), LVM_GETTEXTCOLOR, 0, 0)));
}

// The filters and both buttons act on the rows shown, so that nothing out of
// sight is installed or removed; a hidden row keeps its check box.
TEST_F(PluginManagerWindowTest, TheButtonsActOnTheRowsShownAndHiddenRowsKeepTheirChecks) {
    serveFiles();
    openAndWait();
    ASSERT_EQ(names(list()), (std::vector<std::string>{"Plugin B", "Plugin D", "Plugin A", "Plugin C"}));
    setChecked(list(), 0, true);  // B
    search("Plugin D");
    ASSERT_EQ(names(list()), std::vector<std::string>{"Plugin D"});
    EXPECT_FALSE(checked(list(), 0));
    click(kManagerSelectAll);
    search("");
    EXPECT_EQ(checkedNames(list()), (std::set<std::string>{"Plugin B", "Plugin D"}));
    search("author");
    click(kManagerInvert);
    EXPECT_EQ(checkedNames(list()), (std::set<std::string>{"Plugin A", "Plugin C"}));
    search("plugin a");
    click(kManagerNotInstalled);  // A is installed
    search("");
    EXPECT_EQ(checkedNames(list()), (std::set<std::string>{"Plugin C"}));

    // B checked but hidden: only D, the row shown, is fetched.
    setChecked(list(), 0, true);
    search("Plugin D");
    setChecked(list(), 0, true);
    click(kManagerInstall);
    ASSERT_TRUE(pumpUntil([this] { return downloadDone(); }));
    EXPECT_EQ(hint(), "插件下载完成，共计更新插件1个！");
    EXPECT_EQ(gameFile("D\\D.lua"), "-- D");
    EXPECT_EQ(gameFile("B\\B.lua"), "<missing>");
    // Refreshed under the same search; every check box cleared.
    EXPECT_EQ(names(list()), std::vector<std::string>{"Plugin D"});
    EXPECT_EQ(cellText(list(), 0, 6), "已安装");
    search("");
    EXPECT_EQ(names(list()), (std::vector<std::string>{"Plugin B", "Plugin D", "Plugin A", "Plugin C"}));
    EXPECT_EQ(checkedNames(list()), std::set<std::string>{});

    // C checked but hidden: only A is removed.
    setChecked(list(), 3, true);
    search("Plugin A");
    setChecked(list(), 0, true);
    answerCaption = "卸载确认";
    answerId = IDOK;
    SetTimer(nullptr, 0, 100, answerBox);
    click(kManagerUninstall);
    EXPECT_EQ(hint(), "插件卸载完成！共计卸载1个插件。");
    EXPECT_FALSE(isFolder(game.path() + "interface\\A"));
    EXPECT_TRUE(isFolder(game.path() + "interface\\C"));
}

TEST_F(PluginManagerWindowTest, AClickOutsideTheCheckBoxColumnTogglesTheSelectedRow) {
    openAndWait();
    ASSERT_EQ(rows(list()), 4);
    // Nothing selected: a click does nothing.
    notifyClick(window, 1, 60);
    EXPECT_EQ(checkedNames(list()), std::set<std::string>{});

    // A real click on the name of the second row selects and checks it; a second click unchecks it.
    RECT cell{};
    cell.top = 1;
    cell.left = LVIR_BOUNDS;
    SendMessageA(list(), LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell));
    LPARAM onName = MAKELPARAM(cell.left + 10, (cell.top + cell.bottom) / 2);
    auto realClick = [this](LPARAM at) {
        PostMessageA(list(), WM_LBUTTONUP, 0, at);
        SendMessageA(list(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        pumpFor(50);
    };
    realClick(onName);
    EXPECT_EQ(SendMessageA(list(), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(checkedNames(list()), std::set<std::string>{"Plugin D"});
    realClick(onName);
    EXPECT_EQ(checkedNames(list()), std::set<std::string>{});

    // On the check box the list toggles it by itself, once.
    int boxX = -1;
    for (int x = 1; x < 25 && boxX < 0; ++x) {
        LVHITTESTINFO hit{};
        hit.pt = {x, (cell.top + cell.bottom) / 2};
        SendMessageA(list(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.iItem == 1 && (hit.flags & LVHT_ONITEMSTATEICON)) boxX = x + 2;
    }
    ASSERT_GE(boxX, 0);
    realClick(MAKELPARAM(boxX, (cell.top + cell.bottom) / 2));
    EXPECT_EQ(checkedNames(list()), std::set<std::string>{"Plugin D"});
    // Whatever the list does itself, the window adds nothing inside column 0.
    std::set<std::string> before = checkedNames(list());
    notifyClick(window, 1, 20);
    EXPECT_EQ(checkedNames(list()), before);
    notifyClick(window, 1, 26);
    EXPECT_NE(checkedNames(list()), before);
}

TEST_F(PluginManagerWindowTest, InstallsTheCheckedRowsAndRefreshes) {
    serveFiles();
    appState().unList = {"B", "X", "D"};
    game.write("JX3Client.exe", "MZ");
    openAndWait();
    const std::vector<std::string> order = {"Plugin B", "Plugin D", "Plugin A", "Plugin C"};
    ASSERT_EQ(names(list()), order);
    setChecked(list(), 0, true);  // B
    setChecked(list(), 1, true);  // D
    setChecked(list(), 2, true);  // A is up to date: not fetched
    hold("/Plugin/KingSoft/Interface/D/D.lua");
    click(kManagerInstall);
    EXPECT_FALSE(IsWindowEnabled(item(kManagerInstall)));
    // B's two files arrive beside the held one (B's info.ini last, so the
    // hint names B again); D's info.ini waits for it.
    ASSERT_TRUE(pumpUntil([this] {
        return hint() == "正在下载：Plugin B……" && SendMessageA(item(kManagerProgress), PBM_GETPOS, 0, 0) == 50;
    })) << hint();
    EXPECT_EQ(gameFile("D\\info.ini"), "<missing>");

    // While it runs: the window stays, and the one-click update is refused.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(startQuickUpdate(std::make_shared<QuickUpdateReporter>()), QuickUpdateStart::Busy);

    releaseAll();
    ASSERT_TRUE(pumpUntil([this] { return downloadDone(); }));
    EXPECT_EQ(hint(), "插件下载完成，共计更新插件2个！");
    EXPECT_EQ(SendMessageA(item(kManagerProgress), PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(gameFile("B\\B.lua"), "-- B");
    EXPECT_EQ(gameFile("D\\D.lua"), "-- D");
    EXPECT_EQ(gameFile("A\\A.lua"), "<missing>");
    EXPECT_EQ(readSetting("UnList"), "X");
    EXPECT_TRUE(pluginWork().downloadQueue.empty());
    // Refreshed from disk: B and D are installed now, in the rows they had,
    // and every check box starts cleared.
    EXPECT_EQ(names(list()), order);
    for (int r : {0, 1}) {
        EXPECT_EQ(cellText(list(), r, 3), "1.0") << r;
        EXPECT_EQ(cellText(list(), r, 6), "已安装") << r;
        EXPECT_EQ(itemValue(list(), r), UpToDate) << r;
    }
    EXPECT_EQ(checkedNames(list()), std::set<std::string>{});

    // Idle again: the window closes and writes the exclusion list.
    appState().unList = {"X", "Y"};
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(readSetting("UnList"), "X|Y");
}

TEST_F(PluginManagerWindowTest, FilesThatDidNotArriveAreCountedNotReportedAsDone) {
    serveFiles();
    files.erase("D/D.lua");
    openAndWait();
    setChecked(list(), 0, true);  // B
    setChecked(list(), 1, true);  // D
    click(kManagerInstall);
    ASSERT_TRUE(pumpUntil([this] { return downloadDone(); }));
    // D.lua, and D's info.ini, never fetched without it: D stays not installed.
    EXPECT_EQ(hint(), "插件下载完成，2个文件下载失败！");
    EXPECT_EQ(gameFile("B\\B.lua"), "-- B");
    EXPECT_EQ(gameFile("D\\D.lua"), "<missing>");
    EXPECT_EQ(gameFile("D\\info.ini"), "<missing>");
}

TEST_F(PluginManagerWindowTest, UninstallsTheCheckedRowsAndCountsFailures) {
    game.write("interface\\A\\A.lua", "-- A");
    game.write("interface\\C\\C.lua", "-- C");
    // C's descriptor is held open (readable, not deletable): its folder stays.
    std::string locked = game.path() + "interface\\C\\info.ini";
    openAndWait();
    const std::vector<std::string> order = {"Plugin B", "Plugin D", "Plugin A", "Plugin C"};
    ASSERT_EQ(names(list()), order);
    setChecked(list(), 0, true);  // B: not installed
    setChecked(list(), 3, true);  // C: a file held open
    setChecked(list(), 2, true);  // A
    HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    // Cancelled: nothing happens.
    answerCaption = "卸载确认";
    answerId = IDCANCEL;
    boxesAnswered = 0;
    SetTimer(nullptr, 0, 100, answerBox);
    click(kManagerUninstall);
    EXPECT_EQ(boxesAnswered, 1);
    EXPECT_TRUE(isFolder(game.path() + "interface\\A"));
    EXPECT_EQ(hint(), kFetched);

    answerId = IDOK;
    SetTimer(nullptr, 0, 100, answerBox);
    click(kManagerUninstall);
    CloseHandle(holder);
    EXPECT_EQ(boxesAnswered, 2);
    EXPECT_EQ(hint(), "成功卸载1个插件，2个插件卸载失败！");
    EXPECT_FALSE(isFolder(game.path() + "interface\\A"));
    EXPECT_TRUE(isFolder(game.path() + "interface\\C"));
    EXPECT_EQ(appState().unList, std::vector<std::string>{"A"});
    EXPECT_EQ(readSetting("UnList"), "A");
    // Refreshed: A is now not installed, in its row, and C still installed.
    EXPECT_EQ(names(list()), order);
    EXPECT_EQ(cellText(list(), 2, 3), "");
    EXPECT_EQ(cellText(list(), 2, 6), "未安装");
    EXPECT_EQ(drawCell(window, 2, 1).text, 0x0000FFu);
    EXPECT_EQ(cellText(list(), 3, 6), "已安装");
}

TEST_F(PluginManagerWindowTest, AFailedManifestUsesTheEarlierOneWhenThereIsOne) {
    manifestStatus = 404;
    openAndWait();
    EXPECT_EQ(hint(), "插件列表更新失败。");
    EXPECT_EQ(rows(list()), 0);
    SendMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(window));

    editionManifest(kEditionFormal).loadText(manifest());
    openAndWait();
    EXPECT_EQ(hint(), "列表更新失败，正在使用旧列表，您可以在这里安装或卸载剑三插件。");
    EXPECT_EQ(names(list()), (std::vector<std::string>{"Plugin B", "Plugin D", "Plugin A", "Plugin C"}));
}

TEST_F(PluginManagerWindowTest, ClosingIsRefusedWhileTheListIsFetched) {
    appState().unList = {"Q"};
    hold("/Plugin/KingSoft/Config.ini");
    ASSERT_TRUE(open());
    pumpFor(100);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(readSetting("UnList"), "");
    releaseAll();
    ASSERT_TRUE(pumpUntil([this] { return hint() == kFetched; }));
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(readSetting("UnList"), "Q");
}

TEST_F(PluginManagerWindowTest, AnotherDownloadRunningRefusesTheListAndTheInstall) {
    // The one-click update holds the queue and reloads the manifest: the window does not start its own.
    DownloadGuard held = DownloadGuard::take();
    ASSERT_TRUE(held);
    ASSERT_TRUE(open());
    EXPECT_EQ(hint(), "插件正在下载中，请稍候再试。");
    pumpFor(100);
    EXPECT_TRUE(server->requests().empty());
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    held.release();

    serveFiles();
    openAndWait();
    setChecked(list(), 0, true);
    held = DownloadGuard::take();
    ASSERT_TRUE(held);
    click(kManagerInstall);
    EXPECT_EQ(hint(), "插件正在下载中，请稍候再试。");
    EXPECT_TRUE(IsWindowEnabled(item(kManagerInstall)));
    EXPECT_TRUE(pluginWork().downloadQueue.empty());
    answerCaption = "卸载确认";
    answerId = IDOK;
    SetTimer(nullptr, 0, 100, answerBox);
    setChecked(list(), 2, true);  // A
    click(kManagerUninstall);
    EXPECT_EQ(hint(), "插件正在下载中，请稍候再试。");
    EXPECT_TRUE(isFolder(game.path() + "interface\\A"));
}

TEST_F(PluginManagerWindowTest, AnEmptyManifestLeavesNothingToDo) {
    published.clear();
    openAndWait();
    EXPECT_EQ(hint(), kFetched);
    EXPECT_EQ(rows(list()), 0);
    for (int id : {kManagerSelectAll, kManagerInvert, kManagerInstalled, kManagerNotInstalled, kManagerOutdated}) click(id);
    EXPECT_EQ(rows(list()), 0);
    click(kManagerInstall);
    EXPECT_EQ(hint(), kFetched);
    EXPECT_TRUE(IsWindowEnabled(item(kManagerInstall)));
    // No question is asked: the click only says what to do.
    click(kManagerUninstall);
    EXPECT_EQ(hint(), "请先勾选需要卸载的插件。");
}

// The tip the list asks for when the pointer rests on a row, into a buffer of
// size bytes.
std::string infoTip(HWND window, int row, int size = INFOTIPSIZE) {
    std::string buffer(size_t(size), 'x');
    NMLVGETINFOTIPA tip{};
    tip.hdr.hwndFrom = GetDlgItem(window, kManagerList);
    tip.hdr.idFrom = kManagerList;
    tip.hdr.code = LVN_GETINFOTIPA;
    tip.pszText = buffer.data();
    tip.cchTextMax = size;
    tip.iItem = row;
    SendMessageA(window, WM_NOTIFY, kManagerList, reinterpret_cast<LPARAM>(&tip));
    return buffer.substr(0, buffer.find('\0'));
}

// A description its column cuts shows whole in the row's tip; one that fits shows none.
TEST_F(PluginManagerWindowTest, ACutDescriptionShowsWholeInTheRowsTip) {
    const std::string whole = "一段很长的插件描述，描述栏放不下它的全部文字，鼠标停在行上时看得到";
    published[2].description = whole;  // C
    openAndWait();
    EXPECT_TRUE(SendMessageA(list(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_INFOTIP);
    ASSERT_EQ(names(list()), (std::vector<std::string>{"Plugin B", "Plugin D", "Plugin A", "Plugin C"}));
    EXPECT_EQ(cellText(list(), 3, 2), whole);
    EXPECT_EQ(infoTip(window, 3), whole);
    EXPECT_EQ(infoTip(window, 2), "");  // "About A" fits
    EXPECT_EQ(infoTip(window, 4), "");  // no such row
    // Under a search the row shows C still.
    search("Plugin C");
    EXPECT_EQ(infoTip(window, 0), whole);
    // As much as a small buffer holds, never half a character: three of them in 8 bytes.
    EXPECT_EQ(infoTip(window, 0, 8), "一段很");
    // Widened by the user until it fits: no tip.
    SendMessageA(list(), LVM_SETCOLUMNWIDTH, 2, 1000);
    EXPECT_EQ(infoTip(window, 0), "");
}

// Rows keep the places of the last refresh; a record the list did not have
// comes after them, grouped by state; one that went is gone.
TEST(ManagerRows, KeepTheirPlacesAcrossRefreshes) {
    auto folders = [](const PluginList& list) {
        std::vector<std::string> out;
        for (const PluginRecord& r : list) out.push_back(r.folder);
        return out;
    };
    auto record = [](const char* folder, std::uint8_t state) { return PluginRecord{"", "", "", "", folder, state}; };
    // In name order: A up to date, B not installed, C outdated, D not installed.
    PluginList list = {record("A", UpToDate), record("B", NotInstalled), record("C", Outdated),
                       record("D", NotInstalled)};
    sortByState(list);
    EXPECT_EQ(folders(list), (std::vector<std::string>{"B", "D", "C", "A"}));
    // B installed since, E new, D gone.
    PluginList next = {record("A", UpToDate), record("B", UpToDate), record("C", Outdated),
                       record("E", UpToDate), record("F", NotInstalled)};
    sortByState(next);
    keepPlaces(next, folders(list));
    EXPECT_EQ(folders(next), (std::vector<std::string>{"B", "C", "A", "F", "E"}));
}

TEST(ManagerProgress, PercentIsComputedInDoubleAndTruncated) {
    struct Case {
        int index, count, percent;
    };
    for (const Case& c : {Case{57, 100, 56}, Case{1, 3, 33}, Case{2, 3, 66}, Case{3, 3, 100}, Case{0, 0, 0}})
        EXPECT_EQ(downloadPercent(c.index, c.count), c.percent) << c.index << "/" << c.count;
}

}  // namespace
