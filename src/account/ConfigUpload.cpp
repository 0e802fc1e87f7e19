#include "account/ConfigUpload.h"

#include "account/ConfigFormats.h"
#include "common/FileIo.h"
#include "net/Encoding.h"
#include "net/Machine.h"
#include "net/RegexMatcher.h"
#include "net/SocketClient.h"

#include <windows.h>

#include <deque>

namespace {

constexpr char kDelimiter[] = "-----------------------------7daab26f1524\r\n";
constexpr char kClosingLine[] = "\r\n-----------------------------7daab26f1524--\r\n";
constexpr size_t kPieceSize = 8192;
constexpr int kWaitSeconds = 10;

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (valid()) FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Subfolders and *.dat files of one folder, each in the platform's order.
void listFolder(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files) {
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search.valid()) return;
    do {
        std::string name = found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != "." && name != "..") folders.push_back(folder + name + "\\");
        } else if (name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".dat")) {
            files.push_back(folder + name);
        }
    } while (FindNextFileA(search.get(), &found));
}

bool isAccountWideFile(const std::string& path) {
    if (path.size() < 10) return false;
    std::string tail = lowerAscii(path.substr(path.size() - 10));
    return tail == "config.dat" || tail == "custom.dat";
}

std::string folderOf(const std::string& path) {
    size_t slash = findLastBackslash(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string parentFolderOf(const std::string& folder) {
    std::string trimmed = folder;
    if (lastCharacterIsBackslash(trimmed)) trimmed.pop_back();
    return folderOf(trimmed);
}

}  // namespace

std::vector<LocalConfigFile> discoverConfigFiles(const std::string& gamePath) {
    std::vector<std::string> paths;
    std::deque<std::string> queue{gamePath + "userdata\\"};
    while (!queue.empty()) {
        std::string folder = queue.front();
        queue.pop_front();
        std::vector<std::string> folders;
        listFolder(folder, folders, paths);
        queue.insert(queue.end(), folders.begin(), folders.end());
    }
    RegexMatcher matcher;
    matcher.create(R"(.+userdata\\(.+?)\\(.+)\\([^_]+?)_([^_]+?)\.dat)", true, false, true);
    std::vector<LocalConfigFile> files;
    for (const std::string& path : paths) {
        if (isAccountWideFile(path) || matcher.execute(path) != 1) continue;
        files.push_back({path, matcher.subMatch(1, 1), matcher.subMatch(1, 2), matcher.subMatch(1, 3),
                         matcher.subMatch(1, 4)});
    }
    return files;
}

std::optional<UploadJob> uploadJobFor(const std::string& characterPath, std::string* role) {
    RegexMatcher matcher;
    matcher.create(R"(userdata\\(.+?)\\(.+)\\(.+)_(.+)\.dat)", true, true, true);
    if (matcher.execute(characterPath) < 1) return std::nullopt;
    UploadJob job;
    job.characterPath = characterPath;
    job.serverFileName =
        serverFileName(matcher.subMatch(1, 1), matcher.subMatch(1, 2), matcher.subMatch(1, 3), matcher.subMatch(1, 4));
    // A name that would come back as another one is never stored.
    if (job.serverFileName.empty()) return std::nullopt;
    std::string configDat = parentFolderOf(folderOf(characterPath)) + "config.dat";
    if (fileExists(configDat)) job.configDatPath = configDat;
    if (role) *role = matcher.subMatch(1, 4);
    return job;
}

BundleProblem readUploadBundle(const UploadJob& job, Bytes& bundle) {
    Bytes character;
    if (!readFileBytes(job.characterPath, character)) return BundleProblem::Unreadable;
    if (character.empty()) return BundleProblem::Empty;
    std::optional<Bytes> configDat;
    Bytes config;
    if (!job.configDatPath.empty() && readFileBytes(job.configDatPath, config)) configDat = std::move(config);
    bundle = makeConfigBundle(character, configDat);
    return BundleProblem::None;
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

void runUpload(const UploadJob& job, const Bytes& bundle, const UploadReporter& report, const UploadStop& stop) {
    auto stopped = [&] { return stop && stop->load(); };
    auto finish = [&](bool confirmed) {
        if (!stopped() && report.finished) report.finished(confirmed);
    };
    SocketClient socket;
    if (!socket.create() || !socket.bind(0) || !socket.connect(job.host, job.port) || stopped()) {
        socket.close();
        return finish(false);
    }
    std::vector<Bytes> pieces = saveRequestPieces(job, packBlob(bundle));
    size_t length = 0;
    for (const Bytes& piece : pieces) length += piece.size();
    if (!socket.send(saveRequestHead(job.host, job.path, length), kWaitSeconds)) {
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

bool startUploadWorker(UploadJob job, Bytes bundle, UploadReporter report, UploadStop stop) {
    return startWorker([job = std::move(job), bundle = std::move(bundle), report = std::move(report),
                        stop = std::move(stop)] { runUpload(job, bundle, report, stop); }) != 0;
}
