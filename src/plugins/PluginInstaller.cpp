#include "plugins/PluginInstaller.h"
#include "plugins/PluginWork.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/WorkerGuard.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "net/InetSession.h"
#include "net/Workers.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginManifest.h"
#include "plugins/UpdateBackup.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {


constexpr long long kReadSize = 5048;
constexpr size_t kFlushAt = 5242880;
constexpr long long kMaxFileBytes = 256LL << 20;
constexpr ULONGLONG kDeadlineFloorMs = 60000;
constexpr ULONGLONG kSlowestBytesPerMs = 32;
// Files of an install fetched at once: as many as browsers keep to one host.
constexpr int kInstallRequests = 6;

std::string_view textView(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace


int queuePluginFiles(const IniText& manifest, const PluginRecord& plugin, const std::string& base,
                     const std::string& interfaceFolder, std::vector<DownloadItem>& queue) {
    const std::vector<std::string> files = pluginFiles(manifest, plugin.folder);
    for (const std::string& relative : files)
        queue.push_back({plugin.name, toUrlPath(base + relative), interfaceFolder + relative, plugin.folder});
    return int(files.size());
}

std::vector<FetchMark> pluginFetchMarks(const std::vector<DownloadItem>& queue) {
    std::vector<FetchMark> marks;
    marks.reserve(queue.size());
    std::map<std::string, int> groups;
    for (const DownloadItem& item : queue) {
        if (item.folder.empty()) {
            marks.push_back({});
            continue;
        }
        int group = groups.emplace(lowerAscii(item.folder), int(groups.size())).first->second;
        const std::string info = "\\" + item.folder + "\\info.ini";
        bool last = item.localPath.size() >= info.size() &&
                    equalsNoCase(std::string_view(item.localPath).substr(item.localPath.size() - info.size()), info);
        marks.push_back({group, last});
    }
    return marks;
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

bool downloadToFile(const std::string& url, const std::string& localPath, FileKeeper* keeper, FetchOutcome* why,
                    FetchRecordStore* records) {
    FetchOutcome ignored;
    FetchOutcome& outcome = why ? *why : ignored;
    auto failed = [&](FetchOutcome cause) {
        outcome = cause;
        return false;
    };
    InetSession session;
    std::string cookies;
    const std::string condition = records ? records->conditionFor(url, localPath) : std::string();
    long long size = session.open(url, cookies, condition);
    // Current only when it was asked whether the file changed, and the file
    // is still the one it was asked about; an unsolicited 304 is no file.
    if (session.status() == 304) {
        if (condition.empty() || !records->stillCurrent(url, localPath)) return failed(FetchOutcome::ServerError);
        outcome = FetchOutcome::Current;
        return true;
    }
    if (size < 0 && session.status() == 0) return failed(FetchOutcome::ConnectionLost);
    if (session.status() < 200 || session.status() > 299) return failed(replyStatusOutcome(int(session.status())));
    if (size <= 0 || size > kMaxFileBytes) return failed(FetchOutcome::ServerError);
    std::string folder = folderOf(localPath);
    if (!folder.empty() && !makeFolders(folder)) return failed(fileErrorOutcome(GetLastError()));

    // Written beside the target and put in its place only when complete, so a
    // failed transfer never damages a working file. A reply that trickles is
    // given up at a deadline that grows with its length.
    ReplacementFile file(localPath, keeper);
    if (!file.valid()) return failed(fileErrorOutcome(file.error()));
    const ULONGLONG deadline = GetTickCount64() + kDeadlineFloorMs + ULONGLONG(size) / kSlowestBytesPerMs;
    Bytes collected;
    long long received = 0;
    while (received < size) {
        Bytes piece = session.read(size_t(std::min<long long>(kReadSize, size - received)));
        // Closed early, a failed read, too slow, or the program ends.
        if (workersStopRequested()) return failed(FetchOutcome::Stopped);
        if (GetTickCount64() > deadline) return failed(FetchOutcome::TimedOut);
        if (piece.empty()) return failed(FetchOutcome::ConnectionLost);
        received += (long long)piece.size();
        collected.insert(collected.end(), piece.begin(), piece.end());
        if (collected.size() >= kFlushAt) {
            if (!file.write(textView(collected))) return failed(fileErrorOutcome(file.error()));
            collected.clear();
        }
    }
    if (!file.write(textView(collected)) || !file.commit(false)) return failed(fileErrorOutcome(file.error()));
    if (records) records->remember(url, localPath, session.etag(), session.lastModified());
    outcome = FetchOutcome::Arrived;
    return true;
}

void CounterInstallReporter::begin(int count) {
    PluginWork& work = pluginWork();
    failed_ = 0;
    work.downloadFailed = 0;
    work.downloadIndex = 0;
    work.downloadCount = count;
}

void CounterInstallReporter::fileStarting(const std::string& pluginName) { pluginWork().downloadCurrentName = pluginName; }

void CounterInstallReporter::fileDone(int finished, FetchOutcome outcome) {
    PluginWork& work = pluginWork();
    if (!fileIsCurrent(outcome)) work.downloadFailed = ++failed_;
    work.downloadIndex = finished;
}

int runInstall(const InstallJob& job, InstallReporter& reporter, UpdateRunResult* result) {
    const std::vector<DownloadItem>& queue = job.queue;
    const int count = int(queue.size());
    UpdateRunRecorder recorder(UpdateRunKind::Install, job.gameFolder);
    recorder.begin(queue);
    reporter.begin(count);
    std::unique_ptr<UpdateBackup> backup;
    std::unique_ptr<FetchRecordStore> records;
    if (!job.gameFolder.empty()) {
        backup = std::make_unique<UpdateBackup>(job.gameFolder);
        records = std::make_unique<FetchRecordStore>(interfaceFolderOf(job.gameFolder));
    }
    // Several files in flight, each over its own request as before: on a link
    // with a round trip of tens of milliseconds, one file at a time spends
    // most of the install waiting. Reports and the exclusion list change
    // under one lock, in the order the files finish.
    std::mutex mutex;
    FetchOrder order(pluginFetchMarks(queue));
    int done = 0, failed = 0;
    auto finishLocked = [&](size_t k, FetchOutcome outcome) {
        const DownloadItem& item = queue[k];
        if (!fileIsCurrent(outcome)) ++failed;
        recorder.fileDone(item, outcome);
        if (isInUnList(item.folder)) {
            removeFromUnList(item.folder);
            if (backup) backup->noteExclusion(item.folder, false);
        }
        // The run is complete on disk, and its result kept, before the window
        // learns it is over.
        if (++done == count) {
            if (backup) {
                backup->finish();
                records->save();
            }
            UpdateRunResult run = recorder.finish(backup ? backup->runName() : std::string());
            if (!job.gameFolder.empty()) run.number = UpdateResultStore(job.gameFolder).add(run);
            if (result) *result = std::move(run);
        }
        reporter.fileDone(done, outcome);
    };
    // Ends an item and, when its plug-in can no longer be whole, the info.ini
    // that waited for it (never fetched, so the old version stays).
    auto finish = [&](size_t k, FetchOutcome outcome) {
        std::vector<size_t> dropped;
        finishLocked(k, outcome);
        order.finished(k, fileIsCurrent(outcome), dropped);
        for (size_t info : dropped) finishLocked(info, FetchOutcome::NotAsked);
    };
    auto worker = [&] {
        for (;;) {
            size_t k = 0;
            {
                std::lock_guard lock(mutex);
                if (workersStopRequested()) return;
                // Nothing ready: the rest are out, and the one whose file
                // releases an info.ini fetches it next.
                std::optional<size_t> next = order.next();
                if (!next) return;
                k = *next;
                reporter.fileStarting(queue[k].pluginName);
            }
            const DownloadItem& item = queue[k];
            // Out of memory on one file fails that file, never the process.
            FetchOutcome outcome = FetchOutcome::Other;
            resultOrFailure("install", false, [&] {
                return downloadToFile(item.url, item.localPath, backup.get(), &outcome, records.get());
            });
            std::lock_guard lock(mutex);
            finish(k, outcome);
        }
    };
    allowInetRequestsPerServer(kInstallRequests);
    std::vector<std::thread> others;
    for (int i = 1; i < std::min(kInstallRequests, count); ++i) others.emplace_back(worker);
    worker();
    for (std::thread& t : others) t.join();
    // A stopped run never reached its last file: what it fetched is still recorded.
    if (records) records->save();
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
                                 const std::function<void(const PluginRecord&)>& removing, UpdateRunResult* run) {
    AppState& state = appState();
    UninstallResult result;
    UpdateRunRecorder recorder(UpdateRunKind::Uninstall, state.currentGamePath);
    UpdateBackup backup(state.currentGamePath);
    for (const PluginRow& row : rows) {
        if (!row.checked) continue;
        ++result.checked;
        if (row.plugin.state == NotInstalled || !isPlainFolderName(row.plugin.folder)) continue;
        if (removing) removing(row.plugin);
        recorder.uninstalling(row.plugin);
        std::string folder = interfaceFolderOf(state.currentGamePath) + row.plugin.folder + "\\";
        backup.removeFolder(folder);
        recorder.uninstalled(row.plugin.folder, !isFolder(folder));
        if (isFolder(folder)) continue;
        ++result.removed;
        if (!isInUnList(row.plugin.folder)) {
            state.unList.push_back(row.plugin.folder);
            backup.noteExclusion(row.plugin.folder, true);
        }
    }
    backup.finish();
    UpdateRunResult done = recorder.finish(backup.runName());
    if (!done.plugins.empty() && !state.currentGamePath.empty())
        done.number = UpdateResultStore(state.currentGamePath).add(done);
    if (run) *run = std::move(done);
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
