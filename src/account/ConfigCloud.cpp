#include "account/ConfigCloud.h"

#include "account/ConfigFormats.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "common/SafePath.h"
#include "net/Digest.h"
#include "net/Encoding.h"
#include "net/HttpTransport.h"
#include "net/Machine.h"
#include "net/ProgressDownload.h"
#include "net/RegexMatcher.h"

#include <windows.h>

#include <cstdio>
#include <memory>

namespace {

std::string userdataOf(const std::string& gamePath) { return gamePath + "userdata\\"; }

// The path of an entry's character file below userdata\, empty when a part
// would lead elsewhere.
std::string relativePathOf(const ConfigEntry& entry) {
    return configRelativePath(entry.account, entry.region, entry.server, entry.role);
}

std::string folderOf(const std::string& path) {
    size_t slash = findLastBackslash(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder that holds a folder ("a\b\" gives "a\").
std::string folderAbove(const std::string& folder) { return folderOf(folder.substr(0, folder.size() - 1)); }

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

bool keepCopy(const PendingFile& file, const std::string& backupFolder) {
    std::string copy = backupFolder + file.relative;
    return makeFolders(folderOf(copy)) && CopyFileA(file.target.c_str(), copy.c_str(), FALSE);
}

}  // namespace

std::vector<ConfigEntry> configEntriesOf(const std::vector<std::pair<std::string, std::string>>& members) {
    RegexMatcher matcher;
    matcher.create(R"((.+?)_(.+?)_(.+?)_(.+)\.dat)", true, true, true);
    std::vector<ConfigEntry> entries;
    for (const auto& [name, time] : members) {
        if (matcher.execute(name) < 1) continue;
        ConfigEntry entry{unescapeConfigPart(matcher.subMatch(1, 1)), unescapeConfigPart(matcher.subMatch(1, 2)),
                          unescapeConfigPart(matcher.subMatch(1, 3)), unescapeConfigPart(matcher.subMatch(1, 4)),
                          time, name};
        if (relativePathOf(entry).empty()) continue;
        entries.push_back(std::move(entry));
    }
    return entries;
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
    return textOf(httpRequest(job.serverUrl, options));
}

bool requestConfigDelete(const CloudJob& job, const std::string& serverFileName) {
    HttpRequestOptions options;
    options.method = "POST";
    options.body = deleteBody(serverFileName, job.authKey, job.macAddress);
    return httpRequestText(job.serverUrl, options).find("delete ok") != std::string::npos;
}

InstallResult installDownloadedConfig(const InstallJob& job, const Bytes& blob) {
    InstallResult result;
    std::optional<Bytes> bundle = unpackBlob(blob);
    if (!bundle || bundle->empty()) {
        result.kind = InstallResult::kNotUnpacked;
        return result;
    }
    std::string relative = relativePathOf(job.entry);
    if (relative.empty() || job.gamePath.empty()) {
        result.kind = InstallResult::kUnsafePath;
        return result;
    }
    SplitBundle split = splitConfigBundle(*bundle);
    std::vector<PendingFile> files;
    files.push_back({userdataOf(job.gamePath) + relative, relative, nullptr, false});
    if (split.configDat) {
        // config.dat belongs to the folder above the character file's folder.
        std::string above = folderAbove(folderOf(relative));
        files.push_back({userdataOf(job.gamePath) + above + "config.dat", above + "config.dat", nullptr, false});
    }
    result.kind = InstallResult::kWriteFailed;
    if (!prepare(files[0], split.characterFile)) return result;
    if (split.configDat && !prepare(files[1], *split.configDat)) return result;
    result.overwritten = files[0].existed;

    // Old files are kept before anything is replaced, so that a download over
    // the wrong character can be undone by hand.
    std::string backupFolder = withTrailingBackslash(job.backupRoot) + job.stamp + "\\";
    for (const PendingFile& file : files) {
        if (!file.existed) continue;
        if (job.backupRoot.empty() || !keepCopy(file, backupFolder)) return result;
        result.backupFolder = backupFolder;
    }
    // config.dat first: a character file is only ever reported with its account's file.
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        if (!file->replacement->commit()) return result;
    result.kind = InstallResult::kWritten;
    return result;
}

bool startListWorker(CloudJob job, std::function<void(std::string reply)> report) {
    return startWorker([job = std::move(job), report = std::move(report)] { report(requestConfigList(job)); }) != 0;
}

bool startDeleteWorker(CloudJob job, std::string serverFileName, std::function<void(bool confirmed)> report) {
    return startWorker([job = std::move(job), name = std::move(serverFileName), report = std::move(report)] {
               report(requestConfigDelete(job, name));
           }) != 0;
}

bool startDownloadWorker(DownloadJob job, DownloadReporter report) {
    return startWorker([job = std::move(job), report = std::move(report)] {
               Bytes body = fetchWithProgress(job.url, report.progress);
               // A failed transfer has reported its code already and writes nothing.
               if (!body.empty()) report.finished(installDownloadedConfig(job.install, body));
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
    switch (result.kind) {
    case InstallResult::kNotUnpacked: return kNotUnpacked;
    case InstallResult::kUnsafePath: return kUnsafePath;
    case InstallResult::kWriteFailed: return kWriteFailed;
    case InstallResult::kWritten: break;
    }
    if (!result.overwritten && result.backupFolder.empty()) return "配置下载完成！";
    std::string text = result.overwritten ? "配置下载完成，已经覆盖原有配置！" : "配置下载完成！";
    if (!result.backupFolder.empty()) text += "原配置已备份到" + result.backupFolder;
    return text;
}

}  // namespace cloud_text
