#include "net/SocketHttpDownloader.h"

#include "common/FileIo.h"
#include "common/Text.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr size_t kFlushAbove = 102399;
constexpr int kReadSize = 65536;
constexpr size_t kMaxHeader = 65536;
constexpr int kNoLengthWaitMs = 2000;

// The cookie store is asked for the address cut to its folder.
std::string cookieAddress(const std::string& url) {
    size_t slash = url.rfind('/');
    if (slash == std::string::npos || slash < 7) return url;
    size_t dot = url.rfind('.');
    return dot != std::string::npos && dot > slash ? url.substr(0, slash + 1) : url + "/";
}

std::string storedCookies(const std::string& address) {
    std::string buffer(255, '\0');
    DWORD size = DWORD(buffer.size());
    if (!InternetGetCookieA(address.c_str(), nullptr, buffer.data(), &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
        buffer.assign(size + 1, '\0');
        size = DWORD(buffer.size());
        if (!InternetGetCookieA(address.c_str(), nullptr, buffer.data(), &size)) return {};
    }
    buffer.resize(strnlen(buffer.c_str(), buffer.size()));
    return buffer;
}

// Creates every missing level of the file's folder; returns the folder with a
// trailing backslash, or empty text when it cannot be made.
std::string makeFoldersFor(const std::string& file) {
    size_t slash = findLastBackslash(file);
    if (slash == std::string::npos) return ".\\";
    std::string folder = file.substr(0, slash);
    return makeFolders(folder) ? folder + '\\' : std::string();
}

// A new file of hexadecimal name and ".tmp" in the destination's folder, opened
// for writing with other writers denied. Beside the destination, the final move
// is a rename on the same volume: the system's temporary folder is often on
// another drive than the game, and the move would copy every file once more.
// GetTempFileName is not used: it searches for a free name from scratch on
// every call, which with thousands of files costs more than the transfer.
HANDLE createTemporaryFile(const std::string& folder, std::string& path) {
    static std::atomic<unsigned> counter{GetCurrentProcessId() * 65536u + GetTickCount()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "%X.tmp", ++counter);
        path = folder + name;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Status code from "HTTP/1.x NNN ...", 0 when the line is not one.
int statusOf(const std::string& head) {
    if (head.compare(0, 5, "HTTP/") != 0) return 0;
    size_t space = head.find(' ');
    if (space == std::string::npos) return 0;
    return int(std::strtol(head.c_str() + space + 1, nullptr, 10));
}

}  // namespace

bool SocketHttpDownloader::connect(const std::string& host, int port) {
    host_ = host;
    port_ = port;
    cookies_.clear();
    return socket_.connect(host, port);
}

std::string SocketHttpDownloader::requestPath(const std::string& url) {
    size_t slash = url.size() > 7 ? url.find('/', 7) : std::string::npos;
    if (slash == std::string::npos) return "/";
    std::string path = url.substr(slash);
    size_t lastDot = path.rfind('.'), lastSlash = path.rfind('/');
    if (lastDot == std::string::npos || lastDot < lastSlash) path += '/';
    return path;
}

std::string SocketHttpDownloader::requestText(const std::string& host, const std::string& path,
                                              const std::string& cookies) {
    std::string request = "GET " + path + " HTTP/1.1\r\n";
    request += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, */*\r\n";
    request += "Referer: http://" + host + "/\r\n";
    request += "Accept-Language: zh-cn\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";
    request += "Host: " + host + "\r\n";
    request += "Connection: Keep-Alive\r\n";
    if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    request += "\r\n";
    return request;
}

bool SocketHttpDownloader::download(const std::string& address, const std::string& destination, int timeoutSeconds,
                                    int* progress) {
    std::string url = trimText(address);
    if (!startsWithNoCase(url, "http://")) return false;
    // The cookie store is slow to ask; one answer per folder serves a whole run.
    std::string cookieFolder = cookieAddress(url);
    auto known = cookies_.find(cookieFolder);
    if (known == cookies_.end()) known = cookies_.emplace(cookieFolder, storedCookies(cookieFolder)).first;
    std::string request = requestText(host_, requestPath(url), known->second);

    std::string folder = makeFoldersFor(destination);
    if (folder.empty()) return false;
    std::string tempPath;
    FileHandle temp(createTemporaryFile(folder, tempPath));
    if (!temp.valid()) return false;
    auto discard = [&] {
        temp.close();
        DeleteFileA(tempPath.c_str());
        return false;
    };

    if (!socket_.sendBounded(request, timeoutSeconds * 1000)) return discard();
    if (progress) *progress = 0;

    // Headers may arrive over several reads; they are parsed once complete.
    auto buffer = std::make_unique<std::uint8_t[]>(kReadSize);
    std::string head, pending;
    bool headDone = false;
    long long length = -1;  // unknown until the headers have been read
    long long received = 0;
    int status = 0;
    int waitMs = timeoutSeconds * 1000;
    bool complete = false;
    for (;;) {
        int n = socket_.receiveInto(buffer.get(), kReadSize, waitMs);
        if (n <= 0) break;
        std::string_view bodyPart(reinterpret_cast<const char*>(buffer.get()), size_t(n));
        std::string firstBody;
        if (!headDone) {
            head.append(bodyPart);
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (head.size() > kMaxHeader) break;
                continue;
            }
            firstBody = head.substr(end + 4);
            head.resize(end + 2);
            headDone = true;
            status = statusOf(head);
            std::string lowered = lowerAscii(head);
            if (size_t at = lowered.find("content-length:"); at != std::string::npos)
                length = std::strtoll(head.c_str() + at + 15, nullptr, 10);
            else
                waitMs = kNoLengthWaitMs;
            bodyPart = firstBody;
        }
        if (length >= 0 && received + (long long)bodyPart.size() > length)
            bodyPart = bodyPart.substr(0, size_t(length - received));  // nothing past the announced body
        received += (long long)bodyPart.size();
        // An error reply is read to its end only to keep the connection in step.
        if (status >= 200 && status <= 299) {
            pending.append(bodyPart);
            if (pending.size() > kFlushAbove) {
                if (!writeAll(temp.get(), pending)) return discard();
                pending.clear();
            }
        }
        if (progress && length > 0) *progress = int(received * 100 / length);
        if (length >= 0 && received == length) {
            complete = true;
            break;
        }
    }
    if (!complete || status < 200 || status > 299 || !writeAll(temp.get(), pending)) return discard();
    temp.close();
    if (MoveFileExA(tempPath.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    bool copied = CopyFileA(tempPath.c_str(), destination.c_str(), FALSE);
    DeleteFileA(tempPath.c_str());
    return copied;
}
