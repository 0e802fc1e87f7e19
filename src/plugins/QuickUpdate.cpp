#include "plugins/QuickUpdate.h"

#include "app/AppState.h"
#include "app/Environment.h"
#include "app/StartupSequence.h"
#include "net/Machine.h"
#include "net/SocketHttpDownloader.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"
#include "plugins/UnknownPlugins.h"

#include <objbase.h>

std::atomic<bool> quickUpdateConnectFailed{false};

namespace {

constexpr int kFileTimeoutSeconds = 15;

LRESULT report(WPARAM code, LPARAM value) {
    return SendMessageA(appState().mainWindow, mainWindowMessages().update, code, value);
}

// Queues every file of the plug-ins that are not installed or outdated and not excluded.
void queueOutdated(const PluginList& online, const std::string& base) {
    AppState& state = appState();
    const std::string interfaceFolder = state.currentGamePath + "interface\\";
    for (const PluginRecord& plugin : online) {
        if (isInUnList(plugin.folder) || plugin.state == UpToDate) continue;
        int count = pluginFileCount(plugin.folder);
        for (int i = 1; i <= count; ++i) {
            std::string relative = pluginFile(plugin.folder, i);
            if (!relative.empty())
                state.downloadQueue.push_back({plugin.name, toUrlPath(base + relative), interfaceFolder + relative, ""});
        }
    }
}

// Fetches the queue over one connection; returns the number of files that failed.
int fetchQueue(SocketHttpDownloader& downloader) {
    AppState& state = appState();
    const std::vector<DownloadItem> queue = state.downloadQueue;
    int count = int(queue.size());
    state.downloadCount = count;
    state.downloadIndex = 0;
    SendMessageA(state.mainWindow, mainWindowMessages().gotoLog, 0, 0);
    std::string host = hostOfUrl(queue.front().url);
    quickUpdateConnectFailed = host.empty() || !downloader.connect(host, 80);
    if (quickUpdateConnectFailed) return count;
    int failed = 0, progress = 0;
    for (int k = 0; k < count; ++k) {
        PostMessageA(state.mainWindow, mainWindowMessages().update, kReportFile, 0);
        state.downloadCurrentName = queue[size_t(k)].pluginName;
        if (!downloader.download(queue[size_t(k)].url, queue[size_t(k)].localPath, kFileTimeoutSeconds, &progress))
            ++failed;
        state.downloadIndex = k + 1;
    }
    downloader.close();
    return failed;
}

}  // namespace

QuickUpdateStart startQuickUpdate() {
    const AppState& state = appState();
    if (state.currentGamePath.empty() || !fileExists(state.currentGamePath + "JX3Client.exe"))
        return QuickUpdateStart::NoGameFolder;
    if (!tryBeginDownload()) return QuickUpdateStart::Busy;
    startWorker(quickUpdateWorker);
    return QuickUpdateStart::Started;
}

void quickUpdateWorker() {
    AppState& state = appState();
    SocketHttpDownloader downloader;
    downloader.socket().create();
    downloader.socket().bind(0);
    CoInitialize(nullptr);
    quickUpdateConnectFailed = false;
    report(kReportStart, 1);
    if (!函数_下载应用插件配置()) {
        endDownload();
        report(kReportStart, 0);
        CoUninitialize();
        return;
    }
    applyDeleteList();
    PluginList local, online;
    函数_取本地插件列表(local);
    buildOnlineList(online);
    if (!state.unknownPlugins.empty()) {
        if (state.unknownPolicy == 0) report(kReportUnknown, 0);
        else if (state.unknownPolicy == 1) isolateUnknownPlugins();
    }
    report(kReportComparing, 0);
    compareWithLocal(online, local);
    queueOutdated(online, pickOnlinePath() + "Interface/");
    LPARAM result = 0;
    if (!state.downloadQueue.empty()) {
        result = 1 + fetchQueue(downloader);
        state.downloadQueue.clear();
    }
    // Released before the final report: the window enables its buttons on it,
    // and a click right then must find the queue free.
    endDownload();
    report(kReportEnd, result);
    CoUninitialize();
}
