#pragma once
// The plug-in manager's logic without its window: the list worker, the data
// half of 函数_刷新列表, the order of the rows, the five filters and the texts
// of the status line. The window (ui/PluginManagerWindow) adapts these to its
// controls and messages.
#include "plugins/DownloadGuard.h"
#include "plugins/PluginRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IniText;

// Copies of what the list worker reads, taken when the window opens.
struct ManagerListJob {
    std::uint8_t edition = 0;
    std::string onlinePath;  // one of the edition's published areas
    SharedDownload guard;  // the worker's hold; the window keeps its own
};

// Where the list worker reports; the window's adapter sends
// "Vandra_Get_UIConfig" with wParam 1 (fetched) or 0 and waits for it.
class ManagerListReporter {
public:
    virtual ~ManagerListReporter() = default;
    virtual void listFetched(bool ok) = 0;
};

ManagerListJob managerListJobFromState();

// The worker's body: COM for the thread, the edition's manifest, its log line
// and the report; the worker lets go of the guard before the report (the
// window holds it while it refreshes).
void managerListWorker(ManagerListJob job, ManagerListReporter& reporter);

// Groups the name-ordered list by state, ascending (not installed, outdated,
// up to date); a stable sort, so each group keeps the name order.
void sortByState(PluginList& list);

// Rows keep their places from one refresh to the next: the records whose
// folders were shown before (shownBefore, in display order) come first in
// that order, the others after them in the order list has.
void keepPlaces(PluginList& list, const std::vector<std::string>& shownBefore);

// Steps of 函数_刷新列表 before the list view is touched, with their log lines:
// the local catalogue of gameFolder, the online list of manifest, their
// comparison and the order of the rows (grouped by state the first time, the
// places of shownBefore after that).
void refreshManagerLists(const std::string& gameFolder, const IniText& manifest, PluginList& local,
                         PluginList& online, const std::vector<std::string>& shownBefore = {});

// The version the local catalogue records for a folder; empty when the
// plug-in is not installed.
std::string installedVersion(const PluginList& local, const std::string& folder);

// Whether the record's name, folder or author contains the search text (its
// ends trimmed; letter case ignored for ASCII, two-byte characters compared
// whole). An empty search matches every record.
bool matchesSearch(const PluginRecord& plugin, std::string_view search);
// The positions in online of the records the search matches, in order.
std::vector<size_t> matchingRecords(const PluginList& online, std::string_view search);

enum class RowFilter { All, Invert, Installed, NotInstalled, Outdated };
// The check box a row gets from a filter, by its check box and item value.
bool filteredCheck(RowFilter filter, bool checked, std::uint8_t itemValue);

// The three texts of the status column.
const char* stateText(std::uint8_t state);

namespace manager_text {
inline constexpr char kWelcome[] = "您可以在这里安装或卸载剑三插件。";
inline constexpr char kFetching[] = "正在从服务器更新最新插件列表……";
inline constexpr char kFetched[] = "插件列表已更新，您可以在这里安装或卸载剑三插件。";
inline constexpr char kOldList[] = "列表更新失败，正在使用旧列表，您可以在这里安装或卸载剑三插件。";
inline constexpr char kFailed[] = "插件列表更新失败。";
inline constexpr char kBusy[] = "插件正在下载中，请稍候再试。";
inline constexpr char kConfirm[] = "您确认要卸载选中的插件吗？";
inline constexpr char kConfirmCaption[] = "卸载确认";
}  // namespace manager_text

std::string downloadingText(const std::string& pluginName);
std::string uninstallingText(const std::string& pluginName);
