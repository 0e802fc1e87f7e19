#include "plugins/UpdateCheck.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/ServerList.h"
#include "app/WorkerGuard.h"
#include "common/FileIo.h"
#include "common/Handles.h"
#include "core/Manifest.h"
#include "net/Workers.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginManifest.h"

#include <algorithm>

int countUpdatable(const IniText& manifest, const PluginList& local, const std::vector<std::string>& unList) {
    PluginList online;
    buildOnlineList(manifest, online);
    compareWithLocal(online, local);
    return int(std::count_if(online.begin(), online.end(), [&](const PluginRecord& plugin) {
        return plugin.state == Outdated && std::find(unList.begin(), unList.end(), plugin.folder) == unList.end();
    }));
}

std::string updatesWaitingText(int count) { return "有" + std::to_string(count) + "个插件可以更新"; }

UpdateCheckJob updateCheckJobFromState() {
    const AppState& state = appState();
    return {state.currentGamePath, editionOnlinePaths(state.edition), state.unList};
}

std::optional<int> checkForUpdates(const UpdateCheckJob& job) {
    if (job.gameFolder.empty() || !isFolder(interfaceFolderOf(job.gameFolder))) return std::nullopt;
    std::optional<std::string> text = fetchManifestText(pickRandom(job.onlinePaths));
    if (!text) return std::nullopt;
    IniText manifest;
    manifest.loadText(*text);
    PluginList local, unknown;
    函数_取本地插件列表(job.gameFolder, local, unknown);
    return countUpdatable(manifest, local, job.unList);
}

bool startUpdateCheck(const UpdateCheckJob& job, HWND window, UINT message) {
    return startWorker([job, window, message] {
        std::optional<int> count = resultOrFailure("检查插件更新", std::optional<int>{}, [&] {
            ComForThread com;
            return checkForUpdates(job);
        });
        if (count) PostMessageA(window, message, WPARAM(*count), 0);
    }) != 0;
}
