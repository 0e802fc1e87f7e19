#include "plugins/UpdateResult.h"

#include "common/FileIo.h"
#include "common/ProfileSection.h"
#include "common/SafePath.h"
#include "common/Text.h"
#include "core/Manifest.h"
#include "plugins/PluginManifest.h"
#include "plugins/UpdateBackup.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace {

constexpr char kHeader[] = "VandraUpdateResult\t1";
constexpr char kFilePrefix[] = "~VandraResult-";
constexpr char kFileSuffix[] = ".txt";
// Far beyond any real run; a stored file claiming more is damaged.
constexpr size_t kMaxPlugins = 20000;
constexpr size_t kMaxNames = 100000;

struct OutcomeWords {
    FetchOutcome outcome;
    const char* key;   // as stored
    const char* text;  // as shown
};

constexpr OutcomeWords kOutcomeWords[] = {
    {FetchOutcome::Arrived, "arrived", "已下载"},
    {FetchOutcome::Current, "current", "已是最新"},
    {FetchOutcome::NotOnServer, "missing", "服务器上没有这个文件"},
    {FetchOutcome::ServerError, "server", "服务器返回了错误"},
    {FetchOutcome::TimedOut, "timeout", "服务器长时间没有响应"},
    {FetchOutcome::ConnectionLost, "connection", "连接被拒绝或中断"},
    {FetchOutcome::DiskFull, "diskfull", "磁盘空间不足"},
    {FetchOutcome::AccessDenied, "denied", "没有写入权限"},
    {FetchOutcome::FileInUse, "inuse", "文件正被占用（游戏可能正在运行）"},
    {FetchOutcome::Stopped, "stopped", "下载被中止"},
    {FetchOutcome::NotAsked, "notasked", "同一插件的其他文件失败，暂未下载"},
    {FetchOutcome::Other, "other", "原因不明"},
};

const OutcomeWords& wordsOf(FetchOutcome outcome) {
    for (const OutcomeWords& words : kOutcomeWords)
        if (words.outcome == outcome) return words;
    return kOutcomeWords[std::size(kOutcomeWords) - 1];
}

std::optional<FetchOutcome> outcomeOfKey(std::string_view key) {
    for (const OutcomeWords& words : kOutcomeWords)
        if (key == words.key) return words.outcome;
    return std::nullopt;
}

// A field never holds the separators of the stored form.
std::string field(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

std::optional<int> count(std::string_view text) {
    if (text.empty() || text.size() > 7) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return int(leadingInteger(text));
}

std::optional<bool> flag(std::string_view text) {
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

// "yyyy-mm-dd hh:mm:ss" from the stamp the undo's runs are named with.
std::string nowText() {
    const std::string t = localTimeStamp();  // "YYYYMMDD-HHMMSS"
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(9, 2) + ":" +
           t.substr(11, 2) + ":" + t.substr(13, 2);
}

// The stored number of a result's file name; nothing for any other name.
std::optional<int> resultNumber(std::string_view name) {
    const std::string_view prefix = kFilePrefix, suffix = kFileSuffix;
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        !equalsNoCase(name.substr(name.size() - suffix.size()), suffix))
        return std::nullopt;
    std::optional<int> number = count(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    if (!number || *number <= 0) return std::nullopt;
    return number;
}

}  // namespace

int UpdateRunResult::filesFetched() const {
    int n = 0;
    for (const PluginOutcome& plugin : plugins) n += plugin.fetched;
    return n;
}

int UpdateRunResult::filesCurrent() const {
    int n = 0;
    for (const PluginOutcome& plugin : plugins) n += plugin.current;
    return n;
}

int UpdateRunResult::filesFailed() const {
    int n = 0;
    for (const PluginOutcome& plugin : plugins) n += int(plugin.failed.size());
    return n;
}

std::string installedPluginVersion(const std::string& gameFolder, const std::string& folder) {
    if (!isPlainFolderName(folder)) return {};
    const std::string descriptor = interfaceFolderOf(gameFolder) + folder + "\\info.ini";
    if (!fileExists(descriptor)) return {};
    auto keys = readProfileSection(descriptor, folder);
    auto found = keys.find("vuri_version");
    return found == keys.end() ? std::string() : found->second;
}

UpdateRunRecorder::UpdateRunRecorder(UpdateRunKind kind, std::string gameFolder) : gameFolder_(std::move(gameFolder)) {
    result_.kind = kind;
}

PluginOutcome& UpdateRunRecorder::pluginLocked(const std::string& folder, const std::string& name) {
    for (PluginOutcome& plugin : result_.plugins)
        if (plugin.folder == folder) return plugin;
    PluginOutcome& plugin = result_.plugins.emplace_back();
    plugin.folder = folder;
    plugin.name = name;
    plugin.versionBefore = installedPluginVersion(gameFolder_, folder);
    return plugin;
}

void UpdateRunRecorder::begin(const std::vector<DownloadItem>& queue) {
    std::lock_guard lock(mutex_);
    for (const DownloadItem& item : queue) pluginLocked(item.folder, item.pluginName);
}

void UpdateRunRecorder::fileDone(const DownloadItem& item, FetchOutcome outcome) {
    std::lock_guard lock(mutex_);
    PluginOutcome& plugin = pluginLocked(item.folder, item.pluginName);
    if (outcome == FetchOutcome::Arrived) {
        ++plugin.fetched;
    } else if (outcome == FetchOutcome::Current) {
        ++plugin.current;
    } else {
        const std::string base = interfaceFolderOf(gameFolder_);
        std::string relative = startsWithNoCase(item.localPath, base) ? item.localPath.substr(base.size()) : item.localPath;
        plugin.failed.push_back({std::move(relative), item.url, outcome});
    }
}

void UpdateRunRecorder::uninstalling(const PluginRecord& record) {
    std::lock_guard lock(mutex_);
    pluginLocked(record.folder, record.name);
}

void UpdateRunRecorder::uninstalled(const std::string& folder, bool removed) {
    std::lock_guard lock(mutex_);
    PluginOutcome& plugin = pluginLocked(folder, folder);
    plugin.removed = removed;
    plugin.removeFailed = !removed;
}

void UpdateRunRecorder::deleted(std::vector<std::string> removed, std::vector<std::string> left) {
    std::lock_guard lock(mutex_);
    result_.deleted = std::move(removed);
    result_.notDeleted = std::move(left);
}

void UpdateRunRecorder::isolated(const std::string& folder) {
    std::lock_guard lock(mutex_);
    result_.isolated.push_back(folder);
}

void UpdateRunRecorder::manifestFailed() {
    std::lock_guard lock(mutex_);
    result_.manifestFailed = true;
}

void UpdateRunRecorder::connectFailed() {
    std::lock_guard lock(mutex_);
    result_.connectFailed = true;
}

UpdateRunResult UpdateRunRecorder::finish(const std::string& backupRun) {
    std::lock_guard lock(mutex_);
    for (PluginOutcome& plugin : result_.plugins) plugin.versionAfter = installedPluginVersion(gameFolder_, plugin.folder);
    result_.backupRun = backupRun;
    result_.when = nowText();
    return result_;
}

std::vector<DownloadItem> retryQueue(const UpdateRunResult& run, const std::string& gameFolder) {
    std::vector<DownloadItem> queue;
    const std::string base = interfaceFolderOf(gameFolder);
    for (const PluginOutcome& plugin : run.plugins)
        for (const FailedFile& file : plugin.failed) {
            std::string local = pathBelow(base, file.relative);
            if (local.empty() || !startsWithNoCase(file.url, "http://")) continue;
            queue.push_back({plugin.name, file.url, std::move(local), plugin.folder});
        }
    return queue;
}

std::string updateResultText(const UpdateRunResult& result) {
    std::string text = std::string(kHeader) + "\n";
    auto line = [&](std::initializer_list<std::string_view> fields) {
        bool first = true;
        for (std::string_view part : fields) {
            if (!first) text += '\t';
            text += field(part);
            first = false;
        }
        text += '\n';
    };
    line({"kind", std::to_string(int(result.kind))});
    line({"when", result.when});
    line({"backup", result.backupRun});
    line({"flags", result.manifestFailed ? "1" : "0", result.connectFailed ? "1" : "0"});
    for (const PluginOutcome& plugin : result.plugins) {
        line({"plugin", plugin.folder, plugin.name, plugin.versionBefore, plugin.versionAfter,
              std::to_string(plugin.fetched), std::to_string(plugin.current), plugin.removed ? "1" : "0",
              plugin.removeFailed ? "1" : "0"});
        for (const FailedFile& file : plugin.failed) line({"failed", wordsOf(file.reason).key, file.relative, file.url});
    }
    for (const std::string& path : result.deleted) line({"deleted", path});
    for (const std::string& path : result.notDeleted) line({"left", path});
    for (const std::string& folder : result.isolated) line({"isolated", folder});
    text += "end\n";
    return text;
}

std::optional<UpdateRunResult> parseUpdateResult(std::string_view text) {
    if (text.size() > kMaxUpdateResultBytes) return std::nullopt;
    std::vector<std::string> lines = splitText(text, '\n');
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    if (lines.empty() || lines[0] != kHeader) return std::nullopt;
    UpdateRunResult result;
    bool kindSeen = false, ended = false;
    size_t names = 0;
    for (size_t i = 1; i < lines.size() && !ended; ++i) {
        if (lines[i] == "end") {
            ended = true;
            break;
        }
        std::vector<std::string> f = splitText(lines[i], '\t');
        const std::string& key = f[0];
        if (++names > kMaxNames) return std::nullopt;
        if (key == "kind" && f.size() == 2) {
            std::optional<int> kind = count(f[1]);
            if (!kind || *kind < 1 || *kind > 4) return std::nullopt;
            result.kind = UpdateRunKind(*kind);
            kindSeen = true;
        } else if (key == "when" && f.size() == 2) {
            result.when = f[1];
        } else if (key == "backup" && f.size() == 2) {
            if (!f[1].empty() && !isBackupRunName(f[1])) return std::nullopt;
            result.backupRun = f[1];
        } else if (key == "flags" && f.size() == 3) {
            std::optional<bool> manifest = flag(f[1]), connect = flag(f[2]);
            if (!manifest || !connect) return std::nullopt;
            result.manifestFailed = *manifest;
            result.connectFailed = *connect;
        } else if (key == "plugin" && f.size() == 9) {
            std::optional<int> fetched = count(f[5]), current = count(f[6]);
            std::optional<bool> removed = flag(f[7]), removeFailed = flag(f[8]);
            if (!fetched || !current || !removed || !removeFailed || result.plugins.size() >= kMaxPlugins ||
                !isPlainFolderName(f[1]))
                return std::nullopt;
            result.plugins.push_back({f[1], f[2], f[3], f[4], *fetched, *current, {}, *removed, *removeFailed});
        } else if (key == "failed" && f.size() == 4) {
            std::optional<FetchOutcome> reason = outcomeOfKey(f[1]);
            if (!reason || result.plugins.empty() || !isSafeRelativePath(f[2])) return std::nullopt;
            result.plugins.back().failed.push_back({f[2], f[3], *reason});
        } else if ((key == "deleted" || key == "left") && f.size() == 2) {
            if (!isSafeRelativePath(f[1], true)) return std::nullopt;
            (key == "deleted" ? result.deleted : result.notDeleted).push_back(f[1]);
        } else if (key == "isolated" && f.size() == 2) {
            if (!isPlainFolderName(f[1])) return std::nullopt;
            result.isolated.push_back(f[1]);
        } else {
            return std::nullopt;  // cut, garbled or of another kind
        }
    }
    if (!ended || !kindSeen) return std::nullopt;
    return result;
}

UpdateResultStore::UpdateResultStore(std::string gameFolder) : gameFolder_(std::move(gameFolder)) {}

std::string UpdateResultStore::pathOf(int number) const {
    return backupFolderOf(gameFolder_) + kFilePrefix + std::to_string(number) + kFileSuffix;
}

std::vector<int> UpdateResultStore::numbers(bool filesOnly) const {
    std::vector<int> found;
    forEachEntry(backupFolderOf(gameFolder_), [&](const std::string& name, DWORD attributes) {
        if (filesOnly && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return;
        if (std::optional<int> number = resultNumber(name)) found.push_back(*number);
    });
    std::sort(found.begin(), found.end());
    return found;
}

int UpdateResultStore::add(const UpdateRunResult& result) {
    if (gameFolder_.empty() || !makeFolders(withoutTrailingBackslash(backupFolderOf(gameFolder_)))) return 0;
    // After every name there, whatever it is: a folder or link of that name is never written through.
    std::vector<int> existing = numbers(false);
    const int number = existing.empty() ? 1 : existing.back() + 1;
    if (number > 9999999 || !replaceFileContent(pathOf(number), updateResultText(result))) return 0;
    existing.push_back(number);
    for (size_t i = 0; i + kKeptUpdateResults < existing.size(); ++i) DeleteFileA(pathOf(existing[i]).c_str());
    return number;
}

std::vector<UpdateRunResult> UpdateResultStore::runs() const {
    std::vector<UpdateRunResult> out;
    std::vector<int> found = numbers(true);
    for (auto it = found.rbegin(); it != found.rend() && out.size() < size_t(kKeptUpdateResults); ++it) {
        Bytes bytes;
        if (!readFileHead(pathOf(*it), kMaxUpdateResultBytes + 1, bytes) || bytes.size() > kMaxUpdateResultBytes)
            continue;
        std::optional<UpdateRunResult> run = parseUpdateResult(textOf(bytes));
        if (!run) continue;
        run->number = *it;
        out.push_back(std::move(*run));
    }
    return out;
}

std::string fetchOutcomeText(FetchOutcome outcome) { return wordsOf(outcome).text; }

std::string updateRunTitle(const UpdateRunResult& run) {
    static const char* const kKinds[] = {"", "一键更新", "安装/更新插件", "卸载插件", "重试失败的文件"};
    std::string title = run.when + "  " + kKinds[int(run.kind) <= 4 ? int(run.kind) : 0];
    if (run.manifestFailed) return title + "：获取插件信息失败";
    if (run.kind == UpdateRunKind::Uninstall) {
        int removed = 0, failed = 0;
        for (const PluginOutcome& plugin : run.plugins) removed += plugin.removed, failed += plugin.removeFailed;
        title += "：卸载" + std::to_string(removed) + "个插件";
        if (failed) title += "，" + std::to_string(failed) + "个插件卸载失败";
        return title;
    }
    if (run.plugins.empty() && run.deleted.empty() && run.isolated.empty()) return title + "：没有需要更新的插件";
    title += "：" + std::to_string(run.plugins.size()) + "个插件，下载" + std::to_string(run.filesFetched()) + "个文件";
    if (int current = run.filesCurrent()) title += "，" + std::to_string(current) + "个已是最新";
    if (int failed = run.filesFailed()) title += "，" + std::to_string(failed) + "个文件失败";
    if (run.connectFailed) title += "（连接下载服务器失败）";
    return title;
}

std::vector<std::string> updateRunLines(const UpdateRunResult& run) {
    std::vector<std::string> lines{updateRunTitle(run)};
    auto version = [](const std::string& v) { return v.empty() ? std::string("未安装") : v; };
    for (const PluginOutcome& plugin : run.plugins) {
        std::string line = "    " + (plugin.name.empty() ? plugin.folder : plugin.name) + " [" + plugin.folder + "]  ";
        if (plugin.removed) {
            line += "已卸载（原版本 " + version(plugin.versionBefore) + "）";
        } else if (plugin.removeFailed) {
            line += "卸载失败，插件目录仍在";
        } else {
            line += version(plugin.versionBefore) + " → " + version(plugin.versionAfter) + "，下载" +
                    std::to_string(plugin.fetched) + "个文件";
            if (plugin.current) line += "，" + std::to_string(plugin.current) + "个已是最新";
            if (!plugin.failed.empty()) line += "，" + std::to_string(plugin.failed.size()) + "个失败";
        }
        lines.push_back(std::move(line));
        for (const FailedFile& file : plugin.failed)
            lines.push_back("        失败：" + file.relative + "（" + fetchOutcomeText(file.reason) + "）");
    }
    for (const std::string& path : run.deleted) lines.push_back("    按删除列表移除：" + path);
    for (const std::string& path : run.notDeleted) lines.push_back("    按删除列表未能移除：" + path);
    for (const std::string& folder : run.isolated) lines.push_back("    已隔离到 interfaceUnknown：" + folder);
    return lines;
}
