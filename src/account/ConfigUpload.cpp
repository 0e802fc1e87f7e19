#include "account/ConfigUpload.h"

#include "account/ConfigFormats.h"
#include "app/WorkerGuard.h"
#include "common/FileIo.h"
#include "net/Encoding.h"
#include "net/ProxyRoute.h"
#include "net/Workers.h"
#include "net/SocketClient.h"

#include <windows.h>

#include <deque>

namespace {

constexpr char kDelimiter[] = "-----------------------------7daab26f1524\r\n";
constexpr char kClosingLine[] = "\r\n-----------------------------7daab26f1524--\r\n";
constexpr size_t kPieceSize = 8192;
constexpr int kWaitSeconds = 10;

// Subfolders and *.dat files of one folder, each in the platform's order.
// A link or junction is neither: it may lead anywhere, its own parent included.
void listFolder(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files) {
    forEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        if (isLink(attributes)) return;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(folder + name + "\\");
        else if (name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".dat"))
            files.push_back(folder + name);
    });
}

bool isAccountWideFile(const std::string& path) {
    if (path.size() < 10) return false;
    std::string tail = lowerAscii(path.substr(path.size() - 10));
    return tail == "config.dat" || tail == "custom.dat";
}

std::string userdataOf(const std::string& gamePath) { return gamePath + "userdata\\"; }

// The size on disk, or nothing when it cannot be asked.
std::optional<unsigned long long> fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (unsigned long long)(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

}  // namespace

std::vector<LocalConfigFile> discoverConfigFiles(const std::string& gamePath) {
    const std::string root = userdataOf(gamePath);
    std::vector<std::string> paths;
    std::deque<std::pair<std::string, int>> queue{{root, 0}};
    for (size_t looked = 0; !queue.empty() && looked < kMaxWalkFolders; ++looked) {
        auto [folder, depth] = std::move(queue.front());
        queue.pop_front();
        std::vector<std::string> folders;
        listFolder(folder, folders, paths);
        if (depth >= kMaxWalkDepth) continue;
        for (std::string& below : folders) queue.emplace_back(std::move(below), depth + 1);
    }
    std::vector<LocalConfigFile> files;
    for (const std::string& path : paths) {
        if (isAccountWideFile(path)) continue;
        std::optional<ConfigNameParts> parts = splitCharacterPath(std::string_view(path).substr(root.size()));
        if (parts) files.push_back({path, parts->account, parts->region, parts->server, parts->role});
    }
    return files;
}

bool startDiscoveryWorker(std::string gamePath, std::function<void(std::vector<LocalConfigFile>)> report) {
    return startWorker([gamePath = std::move(gamePath), report = std::move(report)] {
               report(resultOrFailure("函数_取本地配置列表", std::vector<LocalConfigFile>(),
                                      [&] { return discoverConfigFiles(gamePath); }));
           }) != 0;
}

std::optional<UploadJob> uploadJobFor(const std::string& gamePath, const std::string& characterPath,
                                      std::string* role) {
    const std::string root = userdataOf(gamePath);
    if (gamePath.empty() || !startsWithNoCase(characterPath, root)) return std::nullopt;
    std::optional<ConfigNameParts> parts = splitCharacterPath(std::string_view(characterPath).substr(root.size()));
    if (!parts) return std::nullopt;
    UploadJob job;
    job.characterPath = characterPath;
    job.serverFileName = serverFileName(parts->account, parts->region, parts->server, parts->role);
    // A name that would come back as another one is never stored.
    if (job.serverFileName.empty()) return std::nullopt;
    std::string configDat = parentFolder(folderOf(characterPath)) + "config.dat";
    if (fileExists(configDat)) job.configDatPath = configDat;
    if (role) *role = parts->role;
    return job;
}

BundleProblem readUploadBundle(const UploadJob& job, Bytes& bundle) {
    // Sizes first: a file of gigabytes is never read into a 32-bit process.
    std::optional<unsigned long long> characterSize = fileSize(job.characterPath);
    if (!characterSize) return BundleProblem::Unreadable;
    std::optional<unsigned long long> configSize =
        job.configDatPath.empty() ? std::nullopt : fileSize(job.configDatPath);
    if (*characterSize + (configSize ? kBundleSeparatorLength + *configSize : 0) > kMaxUnpackedSize)
        return BundleProblem::TooLarge;

    Bytes character;
    if (!readFileBytes(job.characterPath, character)) return BundleProblem::Unreadable;
    if (character.empty()) return BundleProblem::Empty;
    std::optional<Bytes> configDat;
    if (configSize) {
        Bytes config;
        // Gone since the job was made: the character file goes alone; there
        // but unreadable: the cloud copy would lose the account's file.
        if (readFileBytes(job.configDatPath, config)) {
            configDat = std::move(config);
        } else if (fileExists(job.configDatPath)) {
            return BundleProblem::ConfigDatUnreadable;
        }
    }
    switch (separatorClash(character, configDat)) {
    case SeparatorClash::InCharacterFile: return BundleProblem::CharacterHoldsSeparator;
    case SeparatorClash::InConfigDat: return BundleProblem::ConfigDatHoldsSeparator;
    case SeparatorClash::None: break;
    }
    bundle = makeConfigBundle(character, configDat);
    // Grown since its size was asked.
    return bundle.size() > kMaxUnpackedSize ? BundleProblem::TooLarge : BundleProblem::None;
}

std::string bundleProblemText(BundleProblem problem, const std::string& role) {
    const std::string file = "配置文件[" + role + "]";
    switch (problem) {
    case BundleProblem::None: break;
    case BundleProblem::Unreadable: return file + "无法读取（可能正被游戏占用），未上传。";
    case BundleProblem::Empty: return file + "是空文件，未上传。";
    case BundleProblem::ConfigDatUnreadable: return "帐号配置文件config.dat无法读取（可能正被游戏占用），未上传。";
    case BundleProblem::TooLarge: return file + "连同config.dat超过4MB，不是剑三配置文件，未上传。";
    case BundleProblem::CharacterHoldsSeparator:
        return file + "含有连续的“*”，会与config.dat之前的分隔符（88个“*”）混淆，未上传。";
    case BundleProblem::ConfigDatHoldsSeparator:
        return "帐号配置文件config.dat含有连续的“*”，会与它之前的分隔符（88个“*”）混淆，未上传。";
    }
    return {};
}

std::string saveRequestHead(const std::string& host, const std::string& path, size_t bodyLength) {
    std::string head =
        "POST AAAAA HTTP/1.1\r\n"
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/x-ms-application, application/x-ms-xbap, application/vnd.ms-xpsdocument, application/xaml+xml, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
        "Referer: Vandra\r\n"
        "Accept-Language: zh-cn\r\n"
        "Content-Type: multipart/form-data; boundary=---------------------------7daab26f1524\r\n"
        "User-Agent: Vandra\r\n"
        "Host: HHHHH\r\n";
    // The path's marker stands before the host's, so a host holding its
    // letters cannot take its place.
    head.replace(head.find("HHHHH"), 5, host);
    head.replace(head.find("AAAAA"), 5, path);
    head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    head += "Connection: Keep-Alive\r\n";
    head += "Cache-Control: no-cache\r\n\r\n";
    return head;
}

std::vector<Bytes> saveRequestPieces(const UploadJob& job, const Bytes& blob) {
    std::string prefix = std::string(kDelimiter) + "Content-Disposition: form-data; name=\"action\"\r\n\r\n" +
                         "save\r\n" + kDelimiter + "Content-Disposition: form-data; name=\"authkey\"\r\n\r\n" +
                         job.authKey + "\r\n" + kDelimiter + "Content-Disposition: form-data; name=\"mac\"\r\n\r\n" +
                         job.macAddress + "\r\n" + kDelimiter +
                         "Content-Disposition: form-data; name=\"configfile\"; filename=\"" + job.serverFileName +
                         "\"\r\n" + "Content-Type: text/plain\r\n\r\n";
    std::vector<Bytes> pieces;
    Bytes first = utf8FromAnsi(prefix);
    size_t taken = first.size() < kPieceSize ? std::min(kPieceSize - first.size(), blob.size()) : 0;
    first.insert(first.end(), blob.begin(), blob.begin() + taken);
    pieces.push_back(std::move(first));
    for (size_t at = taken; at < blob.size(); at += kPieceSize) {
        size_t end = std::min(blob.size(), at + kPieceSize);
        pieces.emplace_back(blob.begin() + at, blob.begin() + end);
    }
    const std::string closing = kClosingLine;
    pieces.back().insert(pieces.back().end(), closing.begin(), closing.end());
    return pieces;
}

namespace {

void uploadOnce(const UploadJob& job, const Bytes& bundle, const UploadReporter& report, const UploadStop& stop) {
    auto stopped = [&] { return stop && stop->load(); };
    auto finish = [&](bool confirmed) {
        if (!stopped() && report.finished) report.finished(confirmed);
    };
    SocketClient socket;
    // Through a proxy the request names the whole address.
    const SocketRoute route = socketRouteFor(job.host, job.port);
    if (!socket.create() || !socket.bind(0) || !socket.connect(route.host, route.port) || stopped()) {
        socket.close();
        return finish(false);
    }
    std::vector<Bytes> pieces = saveRequestPieces(job, packBlob(bundle));
    size_t length = 0;
    for (const Bytes& piece : pieces) length += piece.size();
    if (!socket.send(saveRequestHead(job.host, route.requestPrefix + job.path, length), kWaitSeconds)) {
        socket.close();
        return finish(false);
    }
    for (size_t n = 0; n < pieces.size(); ++n) {
        if (stopped()) return socket.close();
        socket.send(pieces[n], kWaitSeconds);  // a lost piece shows in the reply
        if (!stopped() && report.progress) report.progress(int((n + 1) * 100 / pieces.size()));
    }
    // One read, waited for a second at a time so that a closed window ends it soon.
    Bytes reply;
    for (int second = 0; second < kWaitSeconds && !stopped(); ++second)
        if (socket.receive(reply, 1) || !socket.isOpen()) break;
    socket.close();
    finish(!reply.empty() && ansiFromUtf8(reply).find("upload ok") != std::string::npos);
}

}  // namespace

void runUpload(const UploadJob& job, const Bytes& bundle, const UploadReporter& report, const UploadStop& stop) {
    bool finished = false;
    UploadReporter once{report.progress, [&](bool confirmed) {
                            finished = true;
                            if (report.finished) report.finished(confirmed);
                        }};
    bool completed = resultOrFailure("函数_上传配置", false, [&] {
        uploadOnce(job, bundle, once, stop);
        return true;
    });
    if (!completed && !finished && !(stop && stop->load()) && report.finished) report.finished(false);
}

bool startUploadWorker(UploadJob job, Bytes bundle, UploadReporter report, UploadStop stop) {
    return startWorker([job = std::move(job), bundle = std::move(bundle), report = std::move(report),
                        stop = std::move(stop)] { runUpload(job, bundle, report, stop); }) != 0;
}
