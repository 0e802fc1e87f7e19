#include "plugins/PluginInstaller.h"
#include "plugins/PluginWork.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "core/Url.h"
#include "net/Machine.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginManifest.h"
#include "plugins/UpdateBackup.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

std::atomic<bool> downloadBusy{false};

// The same bound on one file as the one-click update's.
constexpr int kFileTimeoutSeconds = 15;

// Counts the pool's files across the runs of one install (one per address)
// and clears each file's folder from the exclusion list before it counts as done.
class InstallProgress : public FetchReporter {
public:
    InstallProgress(const std::vector<DownloadItem>& queue, InstallReporter& reporter, UpdateBackup* backup)
        : queue_(queue), reporter_(reporter), backup_(backup) {}
    void startRun(size_t from) { from_ = from; }
    void fileStarting(size_t index) override { reporter_.fileStarting(queue_[from_ + index].pluginName); }
    void fileDone(size_t index, bool arrived) override {
        const DownloadItem& item = queue_[from_ + index];
        // Files a stop leaves unfetched leave the user's choice as it was.
        if (!workersStopRequested() && isInUnList(item.folder)) {
            removeFromUnList(item.folder);
            if (backup_) backup_->noteExclusion(item.folder, false);
        }
        // The run is complete on disk before the window learns it is over.
        if (++done_ == int(queue_.size()) && backup_) backup_->finish();
        reporter_.fileDone(done_, arrived);
    }

private:
    const std::vector<DownloadItem>& queue_;
    InstallReporter& reporter_;
    UpdateBackup* backup_;
    size_t from_ = 0;
    int done_ = 0;
};

bool sameOrigin(const std::string& a, const std::string& b) {
    return hostOfUrl(a) == hostOfUrl(b) && urlPort(a) == urlPort(b);
}

}  // namespace

bool tryBeginDownload() { return !downloadBusy.exchange(true); }
void endDownload() { downloadBusy = false; }
bool downloadRunning() { return downloadBusy; }

int queuePluginFiles(const IniText& manifest, const PluginRecord& plugin, const std::string& base,
                     const std::string& interfaceFolder, std::vector<DownloadItem>& queue) {
    int count = pluginFileCount(manifest, plugin.folder);
    for (int i = 1; i <= count; ++i) {
        std::string relative = pluginFile(manifest, plugin.folder, i);
        if (!relative.empty())
            queue.push_back({plugin.name, toUrlPath(base + relative), interfaceFolder + relative, plugin.folder});
    }
    return count;
}

int buildInstallQueue(const std::vector<PluginRow>& rows, const std::string& base, std::vector<DownloadItem>& queue) {
    const std::string interfaceFolder = interfaceFolderOf(appState().currentGamePath);
    int plugins = 0;
    for (const PluginRow& row : rows) {
        if (!row.checked || row.plugin.state == UpToDate) continue;
        if (queuePluginFiles(editionManifest(), row.plugin, base, interfaceFolder, queue) > 0) ++plugins;
    }
    return plugins;
}

void CounterInstallReporter::begin(int count) {
    PluginWork& work = pluginWork();
    failed_ = 0;
    work.downloadFailed = 0;
    work.downloadIndex = 0;
    work.downloadCount = count;
}

void CounterInstallReporter::fileStarting(const std::string& pluginName) { pluginWork().downloadCurrentName = pluginName; }

void CounterInstallReporter::fileDone(int finished, bool arrived) {
    PluginWork& work = pluginWork();
    if (!arrived) work.downloadFailed = ++failed_;
    work.downloadIndex = finished;
}

FetchJob fetchJobFor(const std::vector<DownloadItem>& queue, size_t from, size_t to) {
    FetchJob job;
    if (from >= to || to > queue.size()) return job;
    job.host = hostOfUrl(queue[from].url);
    job.port = urlPort(queue[from].url);
    job.timeoutSeconds = kFileTimeoutSeconds;
    job.items.reserve(to - from);
    for (size_t i = from; i < to; ++i) job.items.push_back({queue[i].url, queue[i].localPath});
    return job;
}

int runInstall(const InstallJob& job, InstallReporter& reporter) {
    const std::vector<DownloadItem>& queue = job.queue;
    reporter.begin(int(queue.size()));
    std::unique_ptr<UpdateBackup> backup;
    if (!job.gameFolder.empty()) backup = std::make_unique<UpdateBackup>(job.gameFolder);
    InstallProgress progress(queue, reporter, backup.get());
    int failed = 0;
    // The pool talks to one host: a queue that names several is fetched a run
    // of neighbouring files with one address at a time, in the queue's order.
    for (size_t from = 0; from < queue.size();) {
        size_t to = from + 1;
        while (to < queue.size() && sameOrigin(queue[to].url, queue[from].url)) ++to;
        FetchJob fetch = fetchJobFor(queue, from, to);
        fetch.keeper = backup.get();
        progress.startRun(from);
        failed += fetchFiles(fetch, progress, workersStopRequested).failed;
        from = to;
    }
    return failed;
}

void installWorker() {
    PluginWork& work = pluginWork();
    CounterInstallReporter reporter;
    runInstall({work.downloadQueue, appState().currentGamePath}, reporter);
    work.downloadQueue.clear();
}

std::string installCompletionText(int queuedPlugins, int failedFiles) {
    if (failedFiles == 0) return "插件下载完成，共计更新插件" + std::to_string(queuedPlugins) + "个！";
    return "插件下载完成，" + std::to_string(failedFiles) + "个文件下载失败！";
}

std::string nothingCheckedText() { return "请先勾选需要卸载的插件。"; }

UninstallResult uninstallPlugins(const std::vector<PluginRow>& rows,
                                 const std::function<void(const PluginRecord&)>& removing) {
    AppState& state = appState();
    UninstallResult result;
    UpdateBackup backup(state.currentGamePath);
    for (const PluginRow& row : rows) {
        if (!row.checked) continue;
        ++result.checked;
        if (row.plugin.state == NotInstalled || !isPlainFolderName(row.plugin.folder)) continue;
        if (removing) removing(row.plugin);
        std::string folder = interfaceFolderOf(state.currentGamePath) + row.plugin.folder + "\\";
        backup.removeFolder(folder);
        if (isFolder(folder)) continue;
        ++result.removed;
        if (!isInUnList(row.plugin.folder)) {
            state.unList.push_back(row.plugin.folder);
            backup.noteExclusion(row.plugin.folder, true);
        }
    }
    backup.finish();
    saveUnList();
    int failed = result.checked - result.removed;
    result.text = failed > 0 ? "成功卸载" + std::to_string(result.removed) + "个插件，" + std::to_string(failed) +
                                   "个插件卸载失败！"
                             : "插件卸载完成！共计卸载" + std::to_string(result.removed) + "个插件。";
    return result;
}

bool isInUnList(const std::string& folder) {
    const auto& list = appState().unList;
    return std::find(list.begin(), list.end(), folder) != list.end();
}

void removeFromUnList(const std::string& folder) { std::erase(appState().unList, folder); }

void saveUnList() { writeSetting(setting::unList.name, joinTexts(appState().unList, "|")); }
