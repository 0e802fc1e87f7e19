#include "plugins/PluginManagerWork.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/ServerList.h"
#include "core/Text.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"

#include <objbase.h>

#include <algorithm>
#include <map>
#include <utility>

ManagerListJob managerListJobFromState() {
    ManagerListJob job;
    job.edition = appState().edition;
    job.onlinePath = pickRandom(editionOnlinePaths(job.edition));
    return job;
}

void managerListWorker(ManagerListJob job, ManagerListReporter& reporter) {
    HRESULT com = CoInitialize(nullptr);
    bool ok = 函数_下载应用插件配置(job.edition, job.onlinePath);
    logLine(ok ? "获取插件列表成功" : "获取插件列表失败");
    // The window holds its own share while it refreshes from the document.
    job.guard.reset();
    reporter.listFetched(ok);
    if (SUCCEEDED(com)) CoUninitialize();
}

void sortByState(PluginList& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PluginRecord& a, const PluginRecord& b) { return a.state < b.state; });
}

void keepPlaces(PluginList& list, const std::vector<std::string>& shownBefore) {
    if (shownBefore.empty()) return;
    std::map<std::string, size_t> place;
    for (size_t i = 0; i < shownBefore.size(); ++i) place.emplace(shownBefore[i], i);
    auto placeOf = [&](const PluginRecord& record) {
        auto found = place.find(record.folder);
        return found == place.end() ? shownBefore.size() : found->second;
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const PluginRecord& a, const PluginRecord& b) { return placeOf(a) < placeOf(b); });
}

void refreshManagerLists(const std::string& gameFolder, const IniText& manifest, PluginList& local,
                         PluginList& online, const std::vector<std::string>& shownBefore) {
    logLine("函数_刷新列表");
    PluginList unknown;  // foreign plug-ins are not listed here
    函数_取本地插件列表(gameFolder, local, unknown);
    logLine("函数_刷新列表 - 取得本地插件列表");
    buildOnlineList(manifest, online);
    logLine("函数_刷新列表 - 取得网络插件列表");
    compareWithLocal(online, local);
    logLine("函数_刷新列表 - 取列表差异");
    sortByState(online);
    keepPlaces(online, shownBefore);
    logLine("函数_刷新列表 - 插件列表排序");
}

std::string installedVersion(const PluginList& local, const std::string& folder) {
    auto found = std::find_if(local.begin(), local.end(), [&](const PluginRecord& l) { return l.folder == folder; });
    return found == local.end() ? std::string() : found->version;
}

bool matchesSearch(const PluginRecord& plugin, std::string_view search) {
    const std::string part = trimText(search);
    return containsNoCase(plugin.name, part) || containsNoCase(plugin.folder, part) ||
           containsNoCase(plugin.author, part);
}

std::vector<size_t> matchingRecords(const PluginList& online, std::string_view search) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < online.size(); ++i)
        if (matchesSearch(online[i], search)) positions.push_back(i);
    return positions;
}

bool filteredCheck(RowFilter filter, bool checked, std::uint8_t itemValue) {
    switch (filter) {
    case RowFilter::All: return true;
    case RowFilter::Invert: return !checked;
    case RowFilter::Installed: return itemValue != NotInstalled;
    case RowFilter::NotInstalled: return itemValue == NotInstalled;
    case RowFilter::Outdated: return itemValue == Outdated;
    }
    return checked;
}

const char* stateText(std::uint8_t state) {
    switch (state) {
    case UpToDate: return "已安装";
    case Outdated: return "需更新";
    default: return "未安装";
    }
}

std::string downloadingText(const std::string& pluginName) { return "正在下载：" + pluginName + "……"; }
std::string uninstallingText(const std::string& pluginName) { return "正在卸载：" + pluginName; }
