#include "ui/PluginManagerWindow.h"

#include "app/WorkerGuard.h"
#include "app/AppState.h"
#include "app/Log.h"
#include "app/ProcessObjects.h"
#include "app/ServerList.h"
#include "app/WindowMessages.h"
#include "core/Gbk.h"
#include "net/Workers.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManagerWork.h"
#include "plugins/PluginManifest.h"
#include "plugins/PluginWork.h"
#include "ui/CommonControls.h"
#include "ui/FolderAccessPrompt.h"
#include "ui/PictureControls.h"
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
constexpr int kColumnCount = 7;
constexpr int kDescriptionColumn = 2;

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

// The installed version's column takes its width from the description's: the
// columns still fit the list beside its scroll bar. A description cut short
// shows whole in the row's tip.
constexpr ColumnLayout kColumns[kColumnCount] = {
    {"", 25, LVCFMT_LEFT},           {"插件名称", 120, LVCFMT_LEFT}, {"描述", 141, LVCFMT_LEFT},
    {"本地版本", 64, LVCFMT_CENTER}, {"版本", 40, LVCFMT_CENTER},    {"作者", 115, LVCFMT_CENTER},
    {"状态", 58, LVCFMT_CENTER},
};

// Per window: what the caller passed in, the lists of the last refresh, the
// rows the search leaves (row r of the list view shows onlinePlugins[shown[r]])
// and the runs in progress.
struct WindowData : FrameWindow {
    PluginManagerInputs inputs;
    std::uint8_t edition = 0;
    PluginList localPlugins, onlinePlugins;
    std::vector<std::string> installedVersions;  // beside onlinePlugins
    // Beside onlinePlugins: the check boxes, kept for the rows the search hides.
    std::vector<bool> checks;
    std::vector<size_t> shown;
    std::string search;
    bool listWorkerRunning = false;
    // The window's shares of the download guard for the list run and the
    // manager download; null when the window holds none.
    SharedDownload listGuard, installGuard;
    CellColours colours;
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }

HWND control(HWND window, int id) { return GetDlgItem(window, id); }

void setHint(HWND window, const std::string& text) { SetWindowTextA(control(window, kManagerHint), text.c_str()); }

// The radio buttons are one group, from 全选 to the next WS_GROUP (安装/更新).
constexpr DWORD kRadio = BS_AUTORADIOBUTTON;
constexpr ControlLayout kControls[] = {
    {"STATIC", SS_ICON, 8, 8, 16, 16, "", kManagerIcon},
    // The hint leaves the row's right end to the search; its longest text
    // ("列表更新失败，…") still fits.
    {"STATIC", SS_LEFT | SS_NOPREFIX, 28, 8, 380, 16, manager_text::kWelcome, kManagerHint},
    {"STATIC", SS_LEFT | SS_NOPREFIX, 416, 10, 36, 14, "搜索：", kManagerSearchLabel},
    {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, 454, 6, 143, 20, "", kManagerSearch},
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
    DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    for (int i = 0; i < kColumnCount; ++i)
        addFrameColumn(window, list, i, kColumns[i].title, kColumns[i].width, kColumns[i].format);
    HWND progress = GetDlgItem(window, kManagerProgress);
    removeEdge(progress);
    SendMessageA(progress, PBM_SETRANGE32, 0, 100);
    SendMessageA(GetDlgItem(window, kManagerSearch), EM_LIMITTEXT, 64, 0);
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

// The rows of the records the search leaves, with their kept check boxes.
void fillRows(HWND window) {
    WindowData* data = dataOf(window);
    HWND list = listOf(window);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    clearRowColours(window);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    data->shown = matchingRecords(data->onlinePlugins, data->search);
    for (size_t row = 0; row < data->shown.size(); ++row) {
        const size_t at = data->shown[row];
        const PluginRecord& plugin = data->onlinePlugins[at];
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = int(row);
        item.pszText = const_cast<char*>("");
        item.lParam = plugin.state;
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(1);
        int r = int(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        // Set apart: a check box given with the new row is not kept everywhere.
        if (data->checks[at]) setRowChecked(list, r, true);
        setCell(list, r, 1, plugin.name);
        setCell(list, r, 2, plugin.description);
        setCell(list, r, 3, data->installedVersions[at]);
        setCell(list, r, 4, plugin.version);
        setCell(list, r, 5, plugin.author);
        setCell(list, r, 6, stateText(plugin.state));
        if (plugin.state == Outdated) colourRow(window, r, kOutdatedText, kWhite);
        else if (plugin.state == NotInstalled) colourRow(window, r, kNotInstalledText, kWhite);
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

// The check boxes of the rows shown, into the records they show.
void keepChecks(HWND window) {
    WindowData* data = dataOf(window);
    HWND list = listOf(window);
    int count = std::min(rowCount(list), int(data->shown.size()));
    for (int row = 0; row < count; ++row) data->checks[data->shown[size_t(row)]] = isRowChecked(list, row);
}

// 函数_刷新列表: rebuilds both lists from disk and the edition's manifest and
// refills the list view, every check box cleared. Rows keep the places they
// had, so that a row whose state changed is found where it was.
void refreshList(HWND window) {
    WindowData* data = dataOf(window);
    std::vector<std::string> shownBefore;
    for (const PluginRecord& plugin : data->onlinePlugins) shownBefore.push_back(plugin.folder);
    refreshManagerLists(appState().currentGamePath, editionManifest(data->edition), data->localPlugins,
                        data->onlinePlugins, shownBefore);
    data->installedVersions.clear();
    for (const PluginRecord& plugin : data->onlinePlugins)
        data->installedVersions.push_back(installedVersion(data->localPlugins, plugin.folder));
    data->checks.assign(data->onlinePlugins.size(), false);
    logLine("超级列表初始化完毕，开始填充数据");
    fillRows(window);
    logLine("填充数据完毕，允许重画");
}

// As the user types: the rows shown follow the search, the hidden ones keep their check boxes.
void onSearchChanged(HWND window) {
    WindowData* data = dataOf(window);
    keepChecks(window);
    data->search = windowText(control(window, kManagerSearch));
    fillRows(window);
}

// The row's tip: the whole description when its column cuts it, else none.
void onInfoTip(HWND window, NMLVGETINFOTIPA& tip) {
    const WindowData* data = dataOf(window);
    if (!tip.pszText || tip.cchTextMax <= 0) return;
    tip.pszText[0] = 0;
    if (tip.iItem < 0 || size_t(tip.iItem) >= data->shown.size()) return;
    const std::string& text = data->onlinePlugins[data->shown[size_t(tip.iItem)]].description;
    HWND list = listOf(window);
    // The list keeps a margin on either side of a cell's text.
    int room = int(SendMessageA(list, LVM_GETCOLUMNWIDTH, kDescriptionColumn, 0)) - frameScaled(window, 12);
    if (textWidthIn(list, text) <= room) return;
    // As much as the buffer holds, never half a two-byte character.
    size_t length = 0;
    while (length < text.size() && length + gbkCharacterWidth(text, length) < size_t(tip.cchTextMax))
        length += gbkCharacterWidth(text, length);
    text.copy(tip.pszText, length);
    tip.pszText[length] = 0;
}

// The rows shown as the engine takes them: row r is the record it shows, with
// the row's item value as its state and the row's check box. The rows the
// search hides take no part: what is installed or removed is in view.
std::vector<PluginRow> readRows(HWND window) {
    const WindowData* data = dataOf(window);
    HWND list = listOf(window);
    std::vector<PluginRow> rows;
    int count = std::min(rowCount(list), int(data->shown.size()));
    for (int row = 0; row < count; ++row) {
        PluginRow entry{data->onlinePlugins[data->shown[size_t(row)]], isRowChecked(list, row)};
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
    job.guard = takeSharedDownload();
    if (!job.guard) {
        setHint(window, manager_text::kBusy);
        return;
    }
    setHint(window, manager_text::kFetching);
    logLine("建立信息获取线程");
    data->listGuard = job.guard;
    data->listWorkerRunning = true;
    if (!startWorker([job, window]() mutable {
            WindowListReporter reporter(window);
            managerListWorker(std::move(job), reporter);
        })) {
        data->listWorkerRunning = false;
        data->listGuard.reset();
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
    data->listGuard.reset();
}

LRESULT onManagerReportUnguarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == reportMessage && reportMessage) onListReport(window, wParam);
    return processObjects().pluginManagerHook.callPrevious(window, message, wParam, lParam);
}

LRESULT CALLBACK onManagerReport(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return handledAtBoundary("onManagerReport", window, message, wParam, lParam,
                             [&] { return onManagerReportUnguarded(window, message, wParam, lParam); });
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
    SharedDownload guard = takeSharedDownload();
    if (!guard) {
        setHint(window, manager_text::kBusy);
        return;
    }
    std::string base = pickRandom(editionOnlinePaths(data->edition)) + "Interface/";
    work.queuedPluginCount = buildInstallQueue(rows, base, work.downloadQueue);
    if (work.downloadQueue.empty()) return;
    // Set before the worker starts so that the timer never sees the last run's end.
    work.downloadCount = int(work.downloadQueue.size());
    work.downloadIndex = 0;
    work.downloadFailed = 0;
    work.downloadCurrentName = std::string();
    EnableWindow(control(window, kManagerInstall), FALSE);
    InstallJob job{work.downloadQueue, appState().currentGamePath};
    if (!startWorker([job, guard]() mutable {
            CounterInstallReporter reporter;
            runInstall(job, reporter);
            guard.reset();
        })) {
        work.downloadQueue.clear();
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
    data->installGuard.reset();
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
    DownloadGuard guard = DownloadGuard::take();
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
        if (header->code == LVN_GETINFOTIPA) onInfoTip(window, *reinterpret_cast<NMLVGETINFOTIPA*>(lParam));
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) onCommand(window, LOWORD(wParam));
        else if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kManagerSearch) onSearchChanged(window);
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
            data->installGuard.reset();
            data->listGuard.reset();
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
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    HWND window = createDialogWindow(kFrame, owner, std::move(data), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS,
                                     "插件窗口创建失败");
    if (!window) return nullptr;
    if (appState().currentGamePath.empty()) {
        DestroyWindow(window);
        openSettingsInstead(owner, inputs);
        return nullptr;
    }
    startListing(window);
    return window;
}

void runPluginManagerWindow(HWND owner, const PluginManagerInputs& inputs) {
    // An owner that was already disabled (by an outer modal window) stays so.
    runDialogWindow(createPluginManagerWindow(owner, inputs), kManagerList);
}
