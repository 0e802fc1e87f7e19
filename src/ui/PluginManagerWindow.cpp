#include "ui/PluginManagerWindow.h"

#include "app/WorkerGuard.h"
#include "app/AppState.h"
#include "app/Log.h"
#include "app/ProcessObjects.h"
#include "app/ServerList.h"
#include "app/WindowMessages.h"
#include "net/Machine.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManagerWork.h"
#include "plugins/PluginManifest.h"
#include "plugins/PluginWork.h"
#include "ui/CommonControls.h"
#include "ui/FolderAccessPrompt.h"
#include "ui/SettingsWindow.h"
#include "ui/WindowFrame.h"

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kClientWidth = 604, kClientHeight = 530;
constexpr UINT_PTR kDownloadTimer = 1;  // 插件下载时钟
constexpr UINT kDownloadPeriodMs = 100;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kNotInstalledText = 0x0000FF;  // red
constexpr COLORREF kOutdatedText = 0xFF0000;      // blue
constexpr int kColumnCount = 6;

// The registered number of "Vandra_Get_UIConfig".
UINT reportMessage = 0;

struct CellColour {
    COLORREF text, back;
    bool operator==(const CellColour&) const = default;
};

// The coloured cells of one list: a cell drawn in the list's own colours has
// no entry; setting a cell again replaces its entry.
class CellColours {
public:
    void set(int row, int column, CellColour colour, CellColour listColour) {
        if (colour == listColour) cells_.erase({row, column});
        else cells_[{row, column}] = colour;
    }
    const CellColour* find(int row, int column) const {
        auto found = cells_.find({row, column});
        return found == cells_.end() ? nullptr : &found->second;
    }
    void clear() { cells_.clear(); }

private:
    std::map<std::pair<int, int>, CellColour> cells_;
};

struct ColumnLayout {
    const char* title;
    int width;
    int format;
};

constexpr ColumnLayout kColumns[kColumnCount] = {
    {"", 25, LVCFMT_LEFT},        {"插件名称", 120, LVCFMT_LEFT}, {"描述", 205, LVCFMT_LEFT},
    {"版本", 40, LVCFMT_CENTER}, {"作者", 115, LVCFMT_CENTER},   {"状态", 58, LVCFMT_CENTER},
};

// Per window: what the caller passed in, the lists of the last refresh (row r
// of the list view shows online[r]) and the runs in progress.
struct WindowData : FrameWindow {
    PluginManagerInputs inputs;
    std::uint8_t edition = 0;
    PluginList localPlugins, onlinePlugins;
    bool listWorkerRunning = false;
    // The window's shares of the download guard for the list run and the
    // manager download; null when the window holds none.
    std::shared_ptr<SharedDownloadGuard> listGuard, installGuard;
    CellColours colours;
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }

HWND control(HWND window, int id) { return GetDlgItem(window, id); }

void setHint(HWND window, const std::string& text) { SetWindowTextA(control(window, kManagerHint), text.c_str()); }

// The radio buttons are one group, from 全选 to the next WS_GROUP (安装/更新).
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
constexpr ControlLayout kControls[] = {
    {"STATIC", SS_ICON, 8, 8, 16, 16, "", kManagerIcon},
    {"STATIC", SS_LEFT | SS_NOPREFIX, 28, 8, 568, 16, manager_text::kWelcome, kManagerHint},
    {WC_LISTVIEWA, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 7, 33, 590, 447, "", kManagerList},
    {"BUTTON", kRadio | WS_GROUP | WS_TABSTOP, 8, 487, 56, 14, "全选", kManagerSelectAll},
    {"BUTTON", kRadio, 75, 487, 56, 14, "反选", kManagerInvert},
    {"BUTTON", kRadio, 142, 487, 56, 14, "已安装", kManagerInstalled},
    {"BUTTON", kRadio, 209, 487, 56, 14, "未安装", kManagerNotInstalled},
    {"BUTTON", kRadio, 278, 487, 56, 14, "需更新", kManagerOutdated},
    {"BUTTON", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 349, 485, 120, 40, "安装/更新(&D)", kManagerInstall},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 477, 485, 120, 40, "卸载(&U)", kManagerUninstall},
    // Drawn without a border: no WS_BORDER and no client edge.
    {PROGRESS_CLASSA, PBS_SMOOTH, 8, 504, 325, 19, "", kManagerProgress},
};

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr WindowLayout kFrame{kPluginManagerWindowClass, "插件管理", kClientWidth, kClientHeight, windowProcedure,
                           kControls, false, false, WS_CLIPCHILDREN};

void setUpControls(HWND window) {
    HWND list = GetDlgItem(window, kManagerList);
    DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    for (int i = 0; i < kColumnCount; ++i)
        addFrameColumn(window, list, i, kColumns[i].title, kColumns[i].width, kColumns[i].format);
    HWND progress = GetDlgItem(window, kManagerProgress);
    removeEdge(progress);
    SendMessageA(progress, PBM_SETRANGE32, 0, 100);
}

HWND listOf(HWND window) { return control(window, kManagerList); }

int rowCount(HWND list) { return int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

bool isRowChecked(HWND list, int row) {
    auto state = UINT(SendMessageA(list, LVM_GETITEMSTATE, WPARAM(row), LVIS_STATEIMAGEMASK));
    return (state >> 12) == 2;
}

void setRowChecked(HWND list, int row, bool checked) {
    LVITEMA item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// The number stored with a row: its PluginState.
std::uint8_t itemValue(HWND list, int row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return std::uint8_t(item.lParam);
}

CellColour listColours(HWND list) {
    return {COLORREF(SendMessageA(list, LVM_GETTEXTCOLOR, 0, 0)), COLORREF(SendMessageA(list, LVM_GETTEXTBKCOLOR, 0, 0))};
}

// Sets the colours of every column of a row.
void colourRow(HWND window, int row, COLORREF text, COLORREF back) {
    HWND list = listOf(window);
    CellColour own = listColours(list);
    for (int column = 0; column < kColumnCount; ++column) dataOf(window)->colours.set(row, column, {text, back}, own);
    InvalidateRect(list, nullptr, FALSE);
}

void clearRowColours(HWND window) { dataOf(window)->colours.clear(); }

void setCell(HWND list, int row, int column, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// 函数_刷新列表: rebuilds both lists from disk and the edition's manifest and refills the list view.
void refreshList(HWND window) {
    WindowData* data = dataOf(window);
    refreshManagerLists(appState().currentGamePath, editionManifest(data->edition), data->localPlugins,
                        data->onlinePlugins);
    HWND list = listOf(window);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    clearRowColours(window);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    logLine("超级列表初始化完毕，开始填充数据");
    int row = 0;
    for (const PluginRecord& plugin : data->onlinePlugins) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = row;
        item.pszText = const_cast<char*>("");
        item.lParam = plugin.state;
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(1);
        int at = int(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        setCell(list, at, 1, plugin.name);
        setCell(list, at, 2, plugin.description);
        setCell(list, at, 3, plugin.version);
        setCell(list, at, 4, plugin.author);
        setCell(list, at, 5, stateText(plugin.state));
        if (plugin.state == Outdated) colourRow(window, at, kOutdatedText, kWhite);
        else if (plugin.state == NotInstalled) colourRow(window, at, kNotInstalledText, kWhite);
        ++row;
    }
    logLine("填充数据完毕，允许重画");
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// The rows as the engine takes them: row r is online record r with the row's
// item value as its state and the row's check box.
std::vector<PluginRow> readRows(HWND window) {
    const WindowData* data = dataOf(window);
    HWND list = listOf(window);
    std::vector<PluginRow> rows;
    int count = std::min(rowCount(list), int(data->onlinePlugins.size()));
    for (int row = 0; row < count; ++row) {
        PluginRow entry{data->onlinePlugins[size_t(row)], isRowChecked(list, row)};
        entry.plugin.state = itemValue(list, row);
        rows.push_back(std::move(entry));
    }
    return rows;
}

class WindowListReporter : public ManagerListReporter {
public:
    explicit WindowListReporter(HWND window) : window_(window) {}
    // Sent: the worker waits while the window refreshes from the document.
    void listFetched(bool ok) override { SendMessageA(window_, reportMessage, ok ? 1 : 0, 0); }

private:
    HWND window_;
};

void startListing(HWND window) {
    WindowData* data = dataOf(window);
    ManagerListJob job = managerListJobFromState();
    data->edition = job.edition;
    // The one-click update reloads the same document and queue: one at a time.
    job.guard = SharedDownloadGuard::take(2);
    if (!job.guard) {
        setHint(window, manager_text::kBusy);
        return;
    }
    setHint(window, manager_text::kFetching);
    logLine("建立信息获取线程");
    data->listGuard = job.guard;
    data->listWorkerRunning = true;
    if (!startWorker([job, window] {
            WindowListReporter reporter(window);
            managerListWorker(job, reporter);
        })) {
        data->listWorkerRunning = false;
        data->listGuard.reset();
        job.guard->release();
        job.guard->release();
        setHint(window, manager_text::kFailed);
    }
}

// onManagerReport's part for "Vandra_Get_UIConfig".
void onListReport(HWND window, WPARAM fetched) {
    WindowData* data = dataOf(window);
    if (!data || !data->listWorkerRunning) return;
    data->listWorkerRunning = false;
    if (fetched == 1) {
        setHint(window, manager_text::kFetched);
        refreshList(window);
    } else if (!editionManifest(data->edition).isEmpty()) {
        setHint(window, manager_text::kOldList);
        refreshList(window);
    } else {
        setHint(window, manager_text::kFailed);
    }
    if (auto guard = std::exchange(data->listGuard, nullptr)) guard->release();
}

LRESULT onManagerReportUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == reportMessage && reportMessage) onListReport(window, wParam);
    return processObjects().pluginManagerHook.callPrevious(window, message, wParam, lParam);
}

LRESULT CALLBACK onManagerReport(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("onManagerReport", window, message, wParam, lParam, [&] { return onManagerReportUnguarded(window, message, wParam, lParam); });
}

void onListClicked(HWND window, const NMITEMACTIVATE& click) {
    HWND list = listOf(window);
    int selected = int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    if (selected < 0) return;
    // Inside the check-box column the check box toggles itself.
    int checkColumn = int(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
    if (click.ptAction.x > checkColumn) setRowChecked(list, selected, !isRowChecked(list, selected));
}

void applyFilter(HWND window, RowFilter filter) {
    HWND list = listOf(window);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    int count = rowCount(list);
    for (int row = 0; row < count; ++row)
        setRowChecked(list, row, filteredCheck(filter, isRowChecked(list, row), itemValue(list, row)));
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// Asked before anything is queued or removed; the status line keeps the cause.
bool gameFolderWritable(HWND window) {
    WriteAccess access = ensureGameFolderWritable(window, appState().currentGamePath);
    if (!access.writable) setHint(window, access.text);
    return access.writable;
}

void onInstallClicked(HWND window) {
    WindowData* data = dataOf(window);
    PluginWork& work = pluginWork();
    if (!work.downloadQueue.empty()) return;  // ours still runs
    std::vector<PluginRow> rows = readRows(window);
    if (std::none_of(rows.begin(), rows.end(), [](const PluginRow& r) { return r.checked && r.plugin.state != UpToDate; }))
        return;
    if (!gameFolderWritable(window)) return;
    auto guard = SharedDownloadGuard::take(2);
    if (!guard) {
        setHint(window, manager_text::kBusy);
        return;
    }
    std::string base = pickRandom(editionOnlinePaths(data->edition)) + "Interface/";
    work.queuedPluginCount = buildInstallQueue(rows, base, work.downloadQueue);
    if (work.downloadQueue.empty()) {
        guard->release();
        guard->release();
        return;
    }
    // Set before the worker starts so that the timer never sees the last run's end.
    work.downloadCount = int(work.downloadQueue.size());
    work.downloadIndex = 0;
    work.downloadFailed = 0;
    work.downloadCurrentName = std::string();
    EnableWindow(control(window, kManagerInstall), FALSE);
    InstallJob job{work.downloadQueue, appState().currentGamePath};
    if (!startWorker([job, guard] {
            CounterInstallReporter reporter;
            runInstall(job, reporter);
            guard->release();
        })) {
        work.downloadQueue.clear();
        guard->release();
        guard->release();
        EnableWindow(control(window, kManagerInstall), TRUE);
        return;
    }
    data->installGuard = guard;
    SetTimer(window, kDownloadTimer, kDownloadPeriodMs, nullptr);
}

void onDownloadTimer(HWND window) {
    WindowData* data = dataOf(window);
    PluginWork& work = pluginWork();
    HWND progress = control(window, kManagerProgress);
    SendMessageA(progress, PBM_SETPOS, WPARAM(downloadPercent(work.downloadIndex, work.downloadCount)), 0);
    setHint(window, downloadingText(work.downloadCurrentName));
    if (SendMessageA(progress, PBM_GETPOS, 0, 0) != 100) return;
    // The worker has finished with its last item, exclusion list included.
    work.downloadQueue.clear();
    saveUnList();
    refreshList(window);
    KillTimer(window, kDownloadTimer);
    EnableWindow(control(window, kManagerInstall), TRUE);
    setHint(window, installCompletionText(work.queuedPluginCount, work.downloadFailed));
    if (auto guard = std::exchange(data->installGuard, nullptr)) guard->release();
}

void onUninstallClicked(HWND window) {
    std::vector<PluginRow> rows = readRows(window);
    if (std::none_of(rows.begin(), rows.end(), [](const PluginRow& r) { return r.checked; })) {
        setHint(window, nothingCheckedText());
        return;
    }
    if (MessageBoxA(window, manager_text::kConfirm, manager_text::kConfirmCaption, MB_OKCANCEL | MB_TASKMODAL) != IDOK)
        return;
    if (!gameFolderWritable(window)) return;
    auto guard = SharedDownloadGuard::take(1);
    if (!guard) {
        setHint(window, manager_text::kBusy);
        return;
    }
    HWND hint = control(window, kManagerHint);
    UninstallResult result = uninstallPlugins(rows, [window, hint](const PluginRecord& plugin) {
        setHint(window, uninstallingText(plugin.name));
        UpdateWindow(hint);
    });
    refreshList(window);
    setHint(window, result.text);
    guard->release();
}

// canManagerClose: refused while the list worker or a download runs.
bool canManagerClose(HWND window) {
    if (!pluginWork().downloadQueue.empty() || dataOf(window)->listWorkerRunning) return false;
    saveUnList();
    return true;
}

// The owner is enabled before the window goes so that activation returns to it.
void finish(HWND window) {
    releaseFrameOwner(window);
    DestroyWindow(window);
}

void requestClose(HWND window) {
    if (canManagerClose(window)) finish(window);
}

void onCommand(HWND window, int id) {
    switch (id) {
    case kManagerSelectAll: applyFilter(window, RowFilter::All); break;
    case kManagerInvert: applyFilter(window, RowFilter::Invert); break;
    case kManagerInstalled: applyFilter(window, RowFilter::Installed); break;
    case kManagerNotInstalled: applyFilter(window, RowFilter::NotInstalled); break;
    case kManagerOutdated: applyFilter(window, RowFilter::Outdated); break;
    case kManagerInstall: onInstallClicked(window); break;
    case kManagerUninstall: onUninstallClicked(window); break;
    case IDCANCEL: requestClose(window); break;  // Escape
    }
}

LRESULT onCustomDraw(HWND window, NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const CellColour* cell = dataOf(window)->colours.find(int(draw.nmcd.dwItemSpec), draw.iSubItem);
        CellColour colour = cell ? *cell : listColours(draw.nmcd.hdr.hwndFrom);
        draw.clrText = colour.text;
        draw.clrTextBk = colour.back;
        break;
    }
    }
    return CDRF_DODEFAULT;
}

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        logLine("插件窗口创建完毕");
        reportMessage = RegisterWindowMessageA(msg::kGetUiConfig);
        setUpControls(window);
        processObjects().pluginManagerHook.hook(window, onManagerReport);
        return 0;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->idFrom != UINT_PTR(kManagerList)) break;
        if (header->code == NM_CUSTOMDRAW) return onCustomDraw(window, *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        if (header->code == NM_CLICK) onListClicked(window, *reinterpret_cast<NMITEMACTIVATE*>(lParam));
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) onCommand(window, LOWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kDownloadTimer) onDownloadTimer(window);
        return 0;
    case WM_CLOSE:
        requestClose(window);
        return 0;
    case WM_DESTROY:
        if (WindowData* data = dataOf(window)) {
            KillTimer(window, kDownloadTimer);
            data->colours.clear();
            // Destroyed while a run goes on (the program ends): the window's
            // shares go now, the worker's when it is done.
            if (data->installGuard) pluginWork().downloadQueue.clear();
            if (auto guard = std::exchange(data->installGuard, nullptr)) guard->release();
            if (auto guard = std::exchange(data->listGuard, nullptr)) guard->release();
            data->listWorkerRunning = false;
        }
        if (processObjects().pluginManagerHook.window() == window) processObjects().pluginManagerHook.unhook();
        return 0;
    }
    return std::nullopt;
}

void openSettingsInstead(HWND owner, const PluginManagerInputs& inputs) {
    if (inputs.openSettings) inputs.openSettings();
    else runSettingsWindow(owner, {int(appState().edition), nullptr});
}

}  // namespace

HWND createPluginManagerWindow(HWND owner, const PluginManagerInputs& inputs) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    startCommonControls(controls);
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    HWND window = createFrameWindow(kFrame, owner, std::move(data));
    if (!window) {
        logLine("插件窗口创建失败");
        return nullptr;
    }
    if (appState().currentGamePath.empty()) {
        DestroyWindow(window);
        openSettingsInstead(owner, inputs);
        return nullptr;
    }
    startListing(window);
    return window;
}

void runPluginManagerWindow(HWND owner, const PluginManagerInputs& inputs) {
    HWND window = createPluginManagerWindow(owner, inputs);
    // An owner that was already disabled (by an outer modal window) stays so.
    if (window) runFrameModal(window, control(window, kManagerList));
}
