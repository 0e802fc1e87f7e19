#include "plugins/QuickUpdate.h"
#include "plugins/PluginWork.h"

#include "app/AppState.h"
#include "app/ServerList.h"
#include "app/WorkerGuard.h"
#include "common/FileIo.h"
#include "common/FolderAccess.h"
#include "net/Workers.h"
#include "net/FetchPool.h"
#include "net/FetchRecordStore.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"
#include "plugins/UnknownPlugins.h"
#include "plugins/UpdateBackup.h"

#include <objbase.h>

#include <algorithm>
#include <optional>


namespace {

constexpr int kFileTimeoutSeconds = 15;

// Seconds since the last lap.
class LapClock {
public:
    LapClock() { QueryPerformanceCounter(&last_); }
    double lap() {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        double seconds = double(now.QuadPart - last_.QuadPart) / double(frequency.QuadPart);
        last_ = now;
        return seconds;
    }

private:
    LARGE_INTEGER last_;
};

bool excluded(const QuickUpdateJob& job, const std::string& folder) {
    return std::find(job.unList.begin(), job.unList.end(), folder) != job.unList.end();
}

// Every file of the plug-ins that are not installed or outdated and not excluded.
std::vector<DownloadItem> queueOutdated(const QuickUpdateJob& job, const IniText& manifest, const PluginList& online,
                                        const std::string& base) {
    std::vector<DownloadItem> queue;
    const std::string interfaceFolder = interfaceFolderOf(job.gameFolder);
    for (const PluginRecord& plugin : online)
        if (!excluded(job, plugin.folder) && plugin.state != UpToDate)
            queuePluginFiles(manifest, plugin, base, interfaceFolder, queue);
    return queue;
}

// The files' progress for the reporter: the count of finished files in the
// order they finish, whatever their places in the queue.
class QueueProgress : public FetchReporter {
public:
    QueueProgress(const std::vector<DownloadItem>& queue, QuickUpdateReporter& reporter, UpdateRunRecorder& recorder)
        : queue_(queue), reporter_(reporter), recorder_(recorder) {}
    void fileStarting(size_t index) override {
        reporter_.fileStarting(queue_[index].pluginName, done_, int(queue_.size()));
    }
    void fileDone(size_t index, FetchOutcome outcome) override {
        recorder_.fileDone(queue_[index], outcome);
        if (outcome == FetchOutcome::Current) ++current_;
        reporter_.fileFinished(queue_[index], outcome, ++done_, int(queue_.size()));
    }
    int current() const { return current_; }

private:
    const std::vector<DownloadItem>& queue_;
    QuickUpdateReporter& reporter_;
    UpdateRunRecorder& recorder_;
    int done_ = 0;
    int current_ = 0;
};

// Fetches the queue over several connections to the host of its first file,
// those of early when they go to that host; returns the number of files that
// failed. keeper is told before each file replaces the old one; records
// says which files may be asked for only if they changed, and current gets
// the count of those the host said had not.
int fetchQueue(const std::vector<DownloadItem>& queue, int connections, QuickUpdateReporter& reporter,
               UpdateRunRecorder& recorder, bool& connectFailed, FileKeeper* keeper, FetchRecordStore* records,
               int& current, FetchConnections* early, const std::atomic<bool>* stop) {
    int count = int(queue.size());
    recorder.begin(queue);
    reporter.downloadsBegin(count);
    FetchJob job;
    job.host = hostOfUrl(queue.front().url);
    job.timeoutSeconds = kFileTimeoutSeconds;
    job.connections = connections;
    job.keeper = keeper;
    job.stop = stop;
    job.records = records;
    connectFailed = job.host.empty();
    if (connectFailed) {
        recorder.connectFailed();
        for (const DownloadItem& item : queue) recorder.fileDone(item, FetchOutcome::ConnectionLost);
        return count;
    }
    job.items.reserve(queue.size());
    std::vector<FetchMark> marks = pluginFetchMarks(queue);
    for (size_t i = 0; i < queue.size(); ++i) job.items.push_back({queue[i].url, queue[i].localPath, marks[i]});
    QueueProgress progress(queue, reporter, recorder);
    FetchResult result = early ? early->fetch(job, progress, workersStopRequested)
                               : fetchFiles(job, progress, workersStopRequested);
    connectFailed = result.connectFailed;
    if (connectFailed) recorder.connectFailed();
    current = progress.current();
    return result.failed;
}

// Unknown plug-ins that are still in interface\ after they were to be isolated.
int stillPresent(const std::string& interfaceFolder, const PluginList& unknown) {
    int count = 0;
    for (const PluginRecord& plugin : unknown)
        if (isPlainFolderName(plugin.folder) && isFolder(interfaceFolder + plugin.folder)) ++count;
    return count;
}

// A run that found everything current is not stored: it would push the
// results of runs that changed something out of the few kept.
bool worthKeeping(const UpdateRunResult& run) {
    return !run.plugins.empty() || !run.deleted.empty() || !run.notDeleted.empty() || !run.isolated.empty();
}

int removeLeftovers(const std::string& folder, int depth) {
    if (depth > kMaxTreeDepth) return 0;
    int removed = 0;
    std::vector<std::string> subfolders;
    forEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!isLink(attributes)) subfolders.push_back(name);
        } else if (isReplacementTemporaryName(name) && DeleteFileA((folder + name).c_str())) {
            ++removed;
        }
    });
    for (const std::string& name : subfolders) removed += removeLeftovers(folder + name + "\\", depth + 1);
    return removed;
}

}  // namespace

int removeLeftoverTemporaryFiles(const std::string& folder) { return removeLeftovers(folder, 0); }

QuickUpdateJob quickUpdateJobFromState() {
    const AppState& state = appState();
    QuickUpdateJob job = quickUpdateJobFor(state.edition);
    job.gameFolder = state.currentGamePath;
    return job;
}

QuickUpdateJob quickUpdateJobFor(std::uint8_t edition) {
    const AppState& state = appState();
    QuickUpdateJob job;
    job.gameFolder = editionGamePath(state, edition);
    job.edition = edition;
    job.onlinePaths = editionOnlinePaths(edition);
    job.unknownPolicy = state.unknownPolicy;
    job.unList = state.unList;
    return job;
}

QuickUpdateStart startQuickUpdate(std::shared_ptr<QuickUpdateReporter> reporter,
                                  std::shared_ptr<std::atomic<bool>> stop) {
    QuickUpdateJob job = quickUpdateJobFromState();
    job.stop = std::move(stop);
    return startQuickUpdate(std::move(job), std::move(reporter));
}

QuickUpdateStart startQuickUpdate(QuickUpdateJob job, std::shared_ptr<QuickUpdateReporter> reporter) {
    if (job.gameFolder.empty() || !fileExists(job.gameFolder + "JX3Client.exe")) return QuickUpdateStart::NoGameFolder;
    // Told before the manifest comes, not as a count of files that failed.
    if (unwritableGameFolder(job.gameFolder)) return QuickUpdateStart::CannotWrite;
    // Held by the worker: a worker that cannot start gives it back with its job.
    auto guard = std::make_shared<DownloadGuard>(DownloadGuard::take());
    if (!*guard) return QuickUpdateStart::Busy;
    if (!startWorker([job, reporter, guard] { runQuickUpdate(job, *reporter, std::move(*guard)); }))
        return QuickUpdateStart::Busy;
    return QuickUpdateStart::Started;
}

namespace {

// The run; result is filled as it goes, so a run that throws still tells
// how far it came.
void runQuickUpdateSteps(const QuickUpdateJob& job, QuickUpdateReporter& reporter, DownloadGuard& guard,
                         QuickUpdateResult& result) {
    PluginWork& work = pluginWork();
    UpdateRunRecorder recorder(UpdateRunKind::OneClick, job.gameFolder);
    LapClock clock;
    const std::string manifestArea = pickRandom(job.onlinePaths);
    const std::string filesBase = pickRandom(job.onlinePaths) + "Interface/";
    // The files' connections are made while the manifest comes: most runs
    // fetch something, and their set-up would otherwise follow the manifest.
    std::optional<FetchConnections> early;
    if (std::string host = hostOfUrl(filesBase); !host.empty())
        early.emplace(host, 80, job.connections, kFileTimeoutSeconds);
    result.manifestLoaded = 函数_下载应用插件配置(job.edition, manifestArea);
    result.times.manifest = clock.lap();
    auto stopped = [&] { return job.stop && job.stop->load(); };
    if (result.manifestLoaded && stopped()) {
        // Stopped while the list came: nothing was touched.
        early.reset();
        result.stopped = true;
        result.run = recorder.finish({});
        guard.release();
        reporter.finished(result);
        return;
    }
    if (!result.manifestLoaded) {
        early.reset();
        recorder.manifestFailed();
        result.run = recorder.finish({});
        if (job.keepResult) result.run.number = UpdateResultStore(job.gameFolder).add(result.run);
        guard.release();
        reporter.manifestFailed();
        return;
    }
    const IniText& manifest = editionManifest(job.edition);
    const std::string interfaceFolder = interfaceFolderOf(job.gameFolder);
    removeLeftoverTemporaryFiles(interfaceFolder);
    std::optional<UpdateBackup> kept;
    if (job.keepBackup) kept.emplace(job.gameFolder);
    UpdateBackup* backup = kept ? &*kept : nullptr;
    std::vector<std::string> deleted, notDeleted;
    result.leftInPlace += applyDeleteList(manifest, job.gameFolder, backup, &deleted, &notDeleted);
    recorder.deleted(std::move(deleted), std::move(notDeleted));
    PluginList local, online, unknown;
    函数_取本地插件列表(job.gameFolder, local, unknown);
    work.unknownPlugins = unknown;
    buildOnlineList(manifest, online);
    result.times.catalogue = clock.lap();
    if (!unknown.empty()) {
        std::vector<IsolatedFolder> isolated;
        if (job.unknownPolicy == 0) {
            // The question is answered (and the isolation done) on the
            // window's thread while this one waits.
            UnknownPluginsOutcome outcome = reporter.askAboutUnknown(job.gameFolder, unknown);
            if (outcome.isolated) result.leftInPlace += stillPresent(interfaceFolder, unknown);
            isolated = std::move(outcome.moved);
        } else if (job.unknownPolicy == 1) {
            result.leftInPlace += isolateUnknownPlugins(job.gameFolder, unknown, nullptr, &isolated);
            work.unknownPlugins.clear();
        }
        for (const IsolatedFolder& moved : isolated) {
            if (backup) backup->noteIsolated(moved.folder, moved.quarantineName);
            recorder.isolated(moved.folder);
        }
    }
    result.failed += result.leftInPlace;
    reporter.comparing();
    clock.lap();  // the time the window took with the unknown plug-ins is the user's
    compareWithLocal(online, local);
    std::vector<DownloadItem> queue = queueOutdated(job, manifest, online, filesBase);
    result.queued = int(queue.size());
    result.times.compare = clock.lap();
    if (!queue.empty()) {
        FetchRecordStore records(interfaceFolder);
        result.failed += fetchQueue(queue, job.connections, reporter, recorder, result.connectFailed, backup,
                                    &records, result.current, early ? &*early : nullptr, job.stop.get());
        // A record that cannot be written costs the next run full downloads, nothing more.
        records.save();
    }
    result.stopped = stopped() && result.failed > result.leftInPlace;
    early.reset();
    if (backup) backup->finish();
    result.times.files = clock.lap();
    result.run = recorder.finish(backup ? backup->runName() : std::string());
    if (job.keepResult && worthKeeping(result.run)) result.run.number = UpdateResultStore(job.gameFolder).add(result.run);
    // Released before the final report: the window enables its buttons on it,
    // and a click right then must find the queue free.
    guard.release();
    reporter.finished(result);
}

}  // namespace

QuickUpdateResult runQuickUpdate(const QuickUpdateJob& job, QuickUpdateReporter& reporter, DownloadGuard guard) {
    QuickUpdateResult result;
    CoInitialize(nullptr);
    reporter.started();
    bool ran = resultOrFailure("one-click update", false, [&] {
        runQuickUpdateSteps(job, reporter, guard, result);
        return true;
    });
    if (!ran) {
        // Out of memory (a manifest or a list beyond what fits): the run
        // fails as a whole and says so; the program goes on.
        result.failed = std::max(result.failed, std::max(result.queued, 1));
        guard.release();
        reporter.finished(result);
    }
    CoUninitialize();
    return result;
}

std::string quickUpdateResultText(const QuickUpdateResult& result) {
    const int downloads = std::max(0, result.failed - result.leftInPlace);
    const std::string left = std::to_string(result.leftInPlace) + "个旧文件或插件无法移除！";
    if (result.stopped && result.queued == 0) return "更新已停止，插件未改动。";
    if (result.stopped)
        return "更新已停止：" + std::to_string(result.queued - downloads) + "个文件已更新，" +
               std::to_string(downloads) + "个文件未下载。" + (result.leftInPlace ? left : std::string());
    if (result.queued == 0) return result.leftInPlace ? "没有需要更新的插件，" + left : "没有需要更新的插件！";
    if (result.connectFailed) return "连接下载服务器失败！";
    if (downloads == 0) return "下载更新完成！" + (result.leftInPlace ? left : std::string());
    return "下载更新完成，" + std::to_string(downloads) + "个文件下载失败！" + (result.leftInPlace ? left : std::string());
}

RetryResult retryFailedFiles(const std::string& gameFolder, const UpdateRunResult& run,
                             QuickUpdateReporter& reporter, int connections) {
    RetryResult retry;
    DownloadGuard guard = DownloadGuard::take();
    if (!guard) {
        retry.refused = true;
        return retry;
    }
    std::vector<DownloadItem> queue = retryQueue(run, gameFolder);
    UpdateRunRecorder recorder(UpdateRunKind::Retry, gameFolder);
    QuickUpdateResult result;
    result.queued = int(queue.size());
    // The same undo as the run's: one restore puts back what both replaced.
    std::optional<UpdateBackup> backup;
    if (!run.backupRun.empty()) backup.emplace(gameFolder, run.backupRun);
    if (!backup || backup->runName().empty()) backup.emplace(gameFolder);
    // What the retry fetches is remembered as a run's files are.
    FetchRecordStore records(interfaceFolderOf(gameFolder));
    resultOrFailure("retry", false, [&] {
        // One host per fetch: a run's files may come from several areas.
        std::vector<DownloadItem> rest = std::move(queue);
        while (!rest.empty()) {
            const std::string host = hostOfUrl(rest.front().url);
            std::vector<DownloadItem> same, other;
            for (DownloadItem& item : rest) (hostOfUrl(item.url) == host ? same : other).push_back(std::move(item));
            bool connectFailed = false;
            int current = 0;
            result.failed += fetchQueue(same, connections, reporter, recorder, connectFailed, &*backup, &records,
                                        current, nullptr, nullptr);
            result.current += current;
            result.connectFailed = result.connectFailed || connectFailed;
            rest = std::move(other);
        }
        return true;
    });
    backup->finish();
    records.save();
    retry.run = recorder.finish(backup->runName());
    if (worthKeeping(retry.run)) retry.run.number = UpdateResultStore(gameFolder).add(retry.run);
    result.run = retry.run;
    guard.release();
    reporter.finished(result);
    return retry;
}
