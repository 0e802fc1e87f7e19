#pragma once
// The configurations a user has in the cloud: listing them, deleting one on
// the server and downloading one back into the game's userdata\ folder.
#include "account/ConfigFormats.h"
#include "common/Text.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One stored configuration, from one member of the list reply.
struct ConfigEntry {
    std::string account, region, server, role;  // unescaped
    std::string uploadTime;
    std::string serverFileName;  // as received
};

// Member names and values of the list reply, in document order: the reply's
// "data" is the text of a JSON object of stored name -> upload time. Nothing
// when the reply is not that shape (not JSON, data missing or not the text of
// an object, a value that is not a string). utf8Reply is the body as received;
// names and values come out in the local code page.
std::optional<std::vector<std::pair<std::string, std::string>>> parseConfigListReply(const std::string& utf8Reply);

// The entries of the named members, in order. A member whose name does not
// split as "account_region_server_role.dat" (splitStoredName), or whose parts
// would not make a path strictly below userdata\ (empty, ".", "..", drive,
// ":", device name, leading separator), is left out: it is neither listed nor
// ever written.
std::vector<ConfigEntry> configEntriesOf(const std::vector<std::pair<std::string, std::string>>& members);

// A real list names a few dozen files; a reply this large is no list.
inline constexpr size_t kMaxListReplyBytes = size_t(4) << 20;
// The stored container: a bundle of a few kilobytes, compressed.
inline constexpr size_t kMaxContainerBytes = size_t(kMaxUnpackedSize) + (size_t(64) << 10);

// The entries of a list reply as received; nothing when it is empty, larger
// than kMaxListReplyBytes or not the shape parseConfigListReply reads.
std::optional<std::vector<ConfigEntry>> configListOf(const std::string& utf8Reply);

// The character file of an entry: gamePath + "userdata\" + account + "\" +
// region + "\" + server + "_" + role + ".dat", empty when it would leave userdata\.
std::string localPathOf(const ConfigEntry& entry, const std::string& gamePath);
// The folder the download of a user's files comes from, below the base.
std::string userFolderDigest(const std::string& userName);
std::string downloadUrlOf(const ConfigEntry& entry, const std::string& downloadBase, const std::string& userName);

std::string listBody(const std::string& authKey, const std::string& macAddress);
std::string deleteBody(const std::string& serverFileName, const std::string& authKey, const std::string& macAddress);

// What the workers need, as copies.
struct CloudJob {
    std::string serverUrl;  // "http://" + host + path
    std::string authKey, macAddress;
};

// The list request: the reply's body, empty when nothing arrived.
std::string requestConfigList(const CloudJob& job);
// The request and its reply read: the entries, nothing on any failure.
std::optional<std::vector<ConfigEntry>> fetchConfigList(const CloudJob& job);
// The delete request: true when the server confirmed.
bool requestConfigDelete(const CloudJob& job, const std::string& serverFileName);

// Writing a downloaded configuration.
struct InstallJob {
    ConfigEntry entry;
    std::string gamePath;    // ends with "\"
    std::string backupRoot;  // dated copies of replaced files go below it
    std::string stamp;       // the backup's folder name, e.g. "20260101-120000"
};
struct InstallResult {
    enum Kind {
        kWritten,
        kNotUnpacked,
        kAmbiguous,     // the separator could stand at more than one place
        kUnsafePath,
        kWriteFailed,   // nothing local changed
        kPartlyWritten  // config.dat replaced, the character file not, and config.dat could not be put back
    } kind = kWriteFailed;
    bool overwritten = false;  // the character file existed before
    std::string backupFolder;  // where the replaced files were kept; empty when none was
};
// Unpacks the blob and writes the character file and, when the bundle holds
// it, config.dat in the folder above. Every file goes to a temporary file
// first and replaces its target only once all are written; a file that is
// replaced is first copied to a folder of this download's own below
// backupRoot (stamp, or stamp-2, -3... when taken: a backup never replaces
// another) + its path below userdata\. Both files or neither: when the
// character file cannot replace its target, config.dat is put back.
InstallResult installDownloadedConfig(const InstallJob& job, const Bytes& blob);

// Workers: each reports once (the download also its progress codes, those of
// fetchWithProgress), a failure also when its job threw; false when the
// thread could not be started.
bool startListWorker(CloudJob job, std::function<void(std::optional<std::vector<ConfigEntry>> entries)> report);
bool startDeleteWorker(CloudJob job, std::string serverFileName, std::function<void(bool confirmed)> report);

struct DownloadJob {
    std::string url;
    InstallJob install;
};
// Every download ends with exactly one of: the code kDownloadFailed through
// progress (no body, an empty or oversized one, or a job that threw), or
// finished (the body arrived and its install was tried).
struct DownloadReporter {
    std::function<void(unsigned code, long value)> progress;  // DownloadProgress codes
    std::function<void(const InstallResult&)> finished;
};
bool startDownloadWorker(DownloadJob job, DownloadReporter report);

// "1.50" for 1536 bytes: kilobytes with exactly two decimals.
std::string kilobytesText(unsigned long long bytes);
namespace cloud_text {
inline constexpr char kListing[] = "正在获取网络配置列表……";
inline constexpr char kListFailed[] = "获取配置列表失败，请稍后重新刷新！";
std::string listed(size_t count);
inline constexpr char kNoGameFolder[] = "您还未设置游戏目录，请先到主界面选择游戏版本并设置对应目录。";
inline constexpr char kSelectFirst[] = "请先选择一个配置文件……";
std::string confirmDelete(const std::string& role);
inline constexpr char kDeleting[] = "正在从服务器删除配置文件……";
inline constexpr char kDeleted[] = "删除配置文件成功！";
inline constexpr char kDeleteFailed[] = "删除配置文件失败，请稍后重试！";
std::string downloadStarted(unsigned long long bytes);
std::string downloadPercent(long percent);
std::string downloadFailed(long code);
std::string downloadDone(const InstallResult& result);
inline constexpr char kNotUnpacked[] = "配置文件已损坏，未写入任何文件！";
inline constexpr char kAmbiguous[] = "配置文件中的分隔符位置不唯一，无法分开角色配置与config.dat，未写入任何文件！";
inline constexpr char kUnsafePath[] = "配置文件名称无效，未写入任何文件！";
inline constexpr char kWriteFailed[] = "配置文件写入失败，本地配置保持不变！";
}  // namespace cloud_text
