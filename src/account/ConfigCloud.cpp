#include "account/ConfigCloud.h"

#include "account/ConfigFormats.h"
#include "app/Settings.h"
#include "app/WorkerGuard.h"
#include "common/FileIo.h"
#include "common/SafePath.h"
#include "net/Digest.h"
#include "net/Encoding.h"
#include "net/HttpTransport.h"
#include "net/Workers.h"
#include "net/ProgressDownload.h"

#include <windows.h>

#include <cstdio>
#include <memory>

namespace {

// The delete reply is a word or two.
constexpr size_t kMaxDeleteReplyBytes = 64 * 1024;

std::string userdataOf(const std::string& gamePath) { return gamePath + "userdata\\"; }

// The path of an entry's character file below userdata\, empty when a part
// would lead elsewhere.
std::string relativePathOf(const ConfigEntry& entry) {
    return configRelativePath(entry.account, entry.region, entry.server, entry.role);
}

// A file about to be written, its temporary copy, and where its old content goes.
struct PendingFile {
    std::string target, relative;
    std::unique_ptr<ReplacementFile> replacement;
    bool existed = false;
};

bool prepare(PendingFile& file, const Bytes& content) {
    if (!makeFolders(folderOf(file.target))) return false;
    file.existed = fileExists(file.target);
    file.replacement = std::make_unique<ReplacementFile>(file.target);
    return file.replacement->valid() &&
           file.replacement->write(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

// A folder of this download's own below root: stamp, else stamp-2, stamp-3...
// Creating it is what claims it, so two downloads never share one.
std::string claimBackupFolder(const std::string& root, const std::string& stamp) {
    if (root.empty() || stamp.empty() || !makeFolders(withTrailingBackslash(root))) return {};
    for (int n = 1; n <= 100; ++n) {
        std::string folder = withTrailingBackslash(root) + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + "\\";
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

// Never over an existing copy: a backup is not replaced, not even by another.
bool keepCopy(const PendingFile& file, const std::string& backupFolder) {
    std::string copy = backupFolder + file.relative;
    return makeFolders(folderOf(copy)) && CopyFileA(file.target.c_str(), copy.c_str(), TRUE);
}

// Undoes a committed file: its kept copy back in its place, or, when it was
// new, the file removed.
bool putBack(const PendingFile& file, const std::string& backupFolder) {
    if (!file.existed) return DeleteFileA(file.target.c_str()) || !fileExists(file.target);
    Bytes old;
    return readFileBytes(backupFolder + file.relative, old) &&
           replaceFileContent(file.target, std::string_view(reinterpret_cast<const char*>(old.data()), old.size()));
}

}  // namespace

std::vector<ConfigEntry> configEntriesOf(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<ConfigEntry> entries;
    for (const auto& [name, time] : members) {
        std::optional<ConfigNameParts> parts = splitStoredName(name);
        if (!parts) continue;
        ConfigEntry entry{unescapeConfigPart(parts->account), unescapeConfigPart(parts->region),
                          unescapeConfigPart(parts->server), unescapeConfigPart(parts->role), time, name};
        if (relativePathOf(entry).empty()) continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::vector<ConfigEntry>> configListOf(const std::string& utf8Reply) {
    if (utf8Reply.empty() || utf8Reply.size() > kMaxListReplyBytes) return std::nullopt;
    auto members = parseConfigListReply(utf8Reply);
    if (!members) return std::nullopt;
    return configEntriesOf(*members);
}

std::string localPathOf(const ConfigEntry& entry, const std::string& gamePath) {
    std::string relative = relativePathOf(entry);
    return relative.empty() || gamePath.empty() ? std::string() : pathBelow(userdataOf(gamePath), relative);
}

std::string userFolderDigest(const std::string& userName) {
    return hashHex(utf8FromAnsi(lowerAscii(userName)), DigestAlgorithm::Md5);
}

std::string downloadUrlOf(const ConfigEntry& entry, const std::string& downloadBase, const std::string& userName) {
    std::string d = userFolderDigest(userName);
    if (d.size() < 4) return {};
    return downloadBase + d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d + "/" + urlEncode(entry.serverFileName);
}

std::string listBody(const std::string& authKey, const std::string& macAddress) {
    return "action=list&authkey=" + urlEncode(authKey) + "&mac=" + macAddress;
}

std::string deleteBody(const std::string& serverFileName, const std::string& authKey, const std::string& macAddress) {
    return "action=delete&filename=" + urlEncode(serverFileName) + "&authkey=" + urlEncode(authKey) +
           "&mac=" + macAddress;
}

std::string requestConfigList(const CloudJob& job) {
    HttpRequestOptions options;
    options.method = "POST";
    options.body = listBody(job.authKey, job.macAddress);
    options.maxBytes = kMaxListReplyBytes;
    return textOf(httpRequest(job.serverUrl, options));
}

std::optional<std::vector<ConfigEntry>> fetchConfigList(const CloudJob& job) {
    return configListOf(requestConfigList(job));
}

bool requestConfigDelete(const CloudJob& job, const std::string& serverFileName) {
    HttpRequestOptions options;
    options.method = "POST";
    options.body = deleteBody(serverFileName, job.authKey, job.macAddress);
    options.maxBytes = kMaxDeleteReplyBytes;
    return httpRequestText(job.serverUrl, options).find("delete ok") != std::string::npos;
}

InstallResult installDownloadedConfig(const InstallJob& job, const Bytes& blob) {
    InstallResult result;
    std::optional<Bytes> bundle = blob.size() <= kMaxContainerBytes ? unpackBlob(blob) : std::nullopt;
    if (!bundle || bundle->empty()) {
        result.kind = InstallResult::kNotUnpacked;
        return result;
    }
    std::string relative = relativePathOf(job.entry);
    if (relative.empty() || job.gamePath.empty()) {
        result.kind = InstallResult::kUnsafePath;
        return result;
    }
    std::optional<SplitBundle> splitOrNot = splitConfigBundle(*bundle);
    if (!splitOrNot) {
        result.kind = InstallResult::kAmbiguous;
        return result;
    }
    const SplitBundle& split = *splitOrNot;
    std::vector<PendingFile> files;
    files.push_back({userdataOf(job.gamePath) + relative, relative, nullptr, false});
    if (split.configDat) {
        // config.dat belongs to the folder above the character file's folder.
        std::string above = parentFolder(folderOf(relative));
        files.push_back({userdataOf(job.gamePath) + above + "config.dat", above + "config.dat", nullptr, false});
    }
    result.kind = InstallResult::kWriteFailed;
    if (!prepare(files[0], split.characterFile)) return result;
    if (split.configDat && !prepare(files[1], *split.configDat)) return result;
    result.overwritten = files[0].existed;

    // Old files are kept before anything is replaced, so that a download over
    // the wrong character can be undone by hand.
    for (const PendingFile& file : files) {
        if (!file.existed) continue;
        if (result.backupFolder.empty()) result.backupFolder = claimBackupFolder(job.backupRoot, job.stamp);
        if (result.backupFolder.empty() || !keepCopy(file, result.backupFolder)) return result;
    }
    // config.dat first: a character file is only ever reported with its
    // account's file. When the character file then cannot take its place (the
    // game holds it), config.dat goes back to what it was.
    if (files.size() > 1 && !files[1].replacement->commit()) return result;
    if (!files[0].replacement->commit()) {
        if (files.size() > 1 && !putBack(files[1], result.backupFolder)) result.kind = InstallResult::kPartlyWritten;
        return result;
    }
    result.kind = InstallResult::kWritten;
    return result;
}

bool startListWorker(CloudJob job, std::function<void(std::optional<std::vector<ConfigEntry>> entries)> report) {
    return startWorker([job = std::move(job), report = std::move(report)] {
               // Read here, off the window's thread: the reply is the server's to shape.
               report(resultOrFailure("函数_取配置列表", std::optional<std::vector<ConfigEntry>>(),
                                      [&] { return fetchConfigList(job); }));
           }) != 0;
}

bool startDeleteWorker(CloudJob job, std::string serverFileName, std::function<void(bool confirmed)> report) {
    return startWorker([job = std::move(job), name = std::move(serverFileName), report = std::move(report)] {
               report(resultOrFailure("函数_删除配置", false, [&] { return requestConfigDelete(job, name); }));
           }) != 0;
}

bool startDownloadWorker(DownloadJob job, DownloadReporter report) {
    return startWorker([job = std::move(job), report = std::move(report)] {
               bool failed = false;
               auto progress = [&](unsigned code, long value) {
                   failed = failed || code == kDownloadFailed;
                   if (report.progress) report.progress(code, value);
               };
               std::optional<InstallResult> result = resultOrFailure(
                   "函数_下载配置", std::optional<InstallResult>(), [&]() -> std::optional<InstallResult> {
                       Bytes body = fetchWithProgress(job.url, progress, kMaxContainerBytes);
                       // An empty reply is no configuration, and one this large none of ours.
                       if (body.empty() || body.size() > kMaxContainerBytes) return std::nullopt;
                       return installDownloadedConfig(job.install, body);
                   });
               if (result) {
                   report.finished(*result);
               } else if (!failed) {
                   progress(kDownloadFailed, kReadFailed);
               }
           }) != 0;
}

std::string kilobytesText(unsigned long long bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(bytes) / 1024.0);
    return text;
}

namespace cloud_text {

std::string listed(size_t count) { return "获取配置列表成功，您共有" + std::to_string(count) + "个网络配置。"; }

std::string confirmDelete(const std::string& role) {
    return "您确认要删除[" + role + "]的配置文件吗？此操作无法还原！";
}

std::string downloadStarted(unsigned long long bytes) {
    return "开始下载配置文件，文件大小：" + kilobytesText(bytes) + "KB……";
}

std::string downloadPercent(long percent) { return "正在下载配置文件，已下载" + std::to_string(percent) + "% ……"; }

std::string downloadFailed(long code) { return "配置文件下载失败，请稍后重试！ErrorCode: " + std::to_string(code); }

std::string downloadDone(const InstallResult& result) {
    const std::string kept = result.backupFolder.empty() ? "" : "原配置已备份到" + result.backupFolder;
    switch (result.kind) {
    case InstallResult::kNotUnpacked: return kNotUnpacked;
    case InstallResult::kAmbiguous: return kAmbiguous;
    case InstallResult::kUnsafePath: return kUnsafePath;
    case InstallResult::kWriteFailed: return kWriteFailed + kept;
    case InstallResult::kPartlyWritten:
        return "角色配置写入失败，但config.dat已经写入！" + kept;
    case InstallResult::kWritten: break;
    }
    return (result.overwritten ? "配置下载完成，已经覆盖原有配置！" : "配置下载完成！") + kept;
}

}  // namespace cloud_text
