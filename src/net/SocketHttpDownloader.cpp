#include "net/SocketHttpDownloader.h"

#include "common/FileIo.h"
#include "common/Text.h"
#include "core/ReplyHead.h"
#include "net/ProxyRoute.h"

#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

namespace {

constexpr size_t kFlushAbove = 102399;
constexpr int kReadSize = 65536;
constexpr size_t kMaxHeader = 65536;
// No plug-in file comes near this; a larger announcement is a broken or hostile server.
constexpr long long kMaxFileBytes = 256LL << 20;
// The slowest transfer the deadline allows for: 32 KB/s.
constexpr ULONGLONG kSlowestBytesPerMs = 32;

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

}  // namespace

std::string CookieCache::forAddress(const std::string& url) {
    std::string folder = cookieAddress(url);
    std::promise<std::string> answer;
    std::shared_future<std::string> known;
    bool asker = false;
    {
        std::lock_guard lock(mutex_);
        auto found = byFolder_.find(folder);
        if (found != byFolder_.end()) {
            known = found->second;
        } else {
            known = answer.get_future().share();
            byFolder_.emplace(folder, known);
            asker = true;
        }
    }
    // Asked outside the lock, once per folder: a connection that needs a
    // folder being asked for waits for that answer, the others go on.
    if (asker) answer.set_value(storedCookies(folder));
    return known.get();
}

void CookieCache::clear() {
    std::lock_guard lock(mutex_);
    byFolder_.clear();
}

SocketHttpDownloader::SocketHttpDownloader()
    : cookies_(std::make_shared<CookieCache>()), stream_(kMaxFileBytes, kMaxHeader) {}

void SocketHttpDownloader::startAnew(const std::string& host, int port) {
    host_ = host;
    port_ = port;
    route_ = socketRouteFor(host, port);
    if (!sharedCookies_) cookies_->clear();
    madeFolders_.clear();
    carry_.clear();
    stream_.reset();
}

bool SocketHttpDownloader::connect(const std::string& host, int port) {
    startAnew(host, port);
    return socket_.connect(route_.host, route_.port);
}

bool SocketHttpDownloader::beginConnect(const std::string& host, int port) {
    startAnew(host, port);
    return socket_.beginConnect(route_.host, route_.port);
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
                                              const std::string& cookies, const std::string& condition) {
    std::string request = "GET " + path + " HTTP/1.1\r\n";
    request += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, */*\r\n";
    request += "Referer: http://" + host + "/\r\n";
    request += "Accept-Language: zh-cn\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";
    request += "Host: " + host + "\r\n";
    request += "Connection: Keep-Alive\r\n";
    request += condition;
    if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    request += "\r\n";
    return request;
}

std::string SocketHttpDownloader::prepare(const std::string& address, const std::string& destination,
                                          bool* conditional) {
    std::string url = trimText(address);
    failure_ = FetchOutcome::Other;
    if (!startsWithNoCase(url, "http://")) return {};
    std::string condition = records_ ? records_->conditionFor(url, destination) : std::string();
    if (conditional) *conditional = !condition.empty();
    std::string request =
        requestText(host_, route_.requestPrefix + requestPath(url), cookies_->forAddress(url), condition);
    // A folder that goes away later fails its files at the temporary file, counted as any failure.
    size_t slash = findLastBackslash(destination);
    if (slash == std::string::npos) return request;
    std::string folder = destination.substr(0, slash);
    if (madeFolders_.count(folder)) return request;
    if (!makeFolders(folder)) {
        failure_ = fileErrorOutcome(GetLastError());
        return {};
    }
    madeFolders_.insert(folder);
    return request;
}

SocketHttpDownloader::Outcome SocketHttpDownloader::fetchOnce(const std::string& url, const std::string& destination,
                                                              int timeoutSeconds, int* progress) {
    return exchange(url, destination, timeoutSeconds, progress);
}

bool SocketHttpDownloader::download(const std::string& url, const std::string& destination, int timeoutSeconds,
                                    int* progress) {
    // Servers end kept-alive connections after some requests or when idle:
    // when nothing of the reply arrived, the file is asked for once more on a
    // new connection.
    Outcome outcome = exchange(url, destination, timeoutSeconds, progress);
    if (outcome == Outcome::NoReply && reconnect()) outcome = exchange(url, destination, timeoutSeconds, progress);
    return outcome == Outcome::Done || outcome == Outcome::Current;
}

bool SocketHttpDownloader::reconnect() {
    if (host_.empty()) return false;
    closeConnection();
    return socket_.create() && socket_.connect(route_.host, route_.port);
}

bool SocketHttpDownloader::sendRequests(const std::string& requests, int count, int timeoutSeconds) {
    return sendRequests(requests, std::vector<bool>(std::size_t(std::max(count, 0)), false), timeoutSeconds);
}

bool SocketHttpDownloader::sendRequests(const std::string& requests, const std::vector<bool>& conditional,
                                        int timeoutSeconds) {
    for (bool asked : conditional) stream_.sentConditional(asked);
    if (socket_.sendBounded(requests, timeoutSeconds * 1000)) return true;
    closeConnection();
    return false;
}

SocketHttpDownloader::Outcome SocketHttpDownloader::receiveReply(const std::string& destination, int timeoutSeconds,
                                                                 int firstByteMs, int nextFirstByteMs,
                                                                 const std::string& url) {
    closeAnnounced_ = silentAfter_ = false;
    if (!socket_.isOpen()) return Outcome::NoReply;
    // The temporary file is made when a file comes (not for a 304); one that
    // cannot be made fails the file, but its reply is still read to its end:
    // the replies behind it stay in step.
    std::optional<ReplacementFile> file;
    return readReply(url, destination, file, timeoutSeconds, nullptr, true, firstByteMs, nextFirstByteMs);
}

SocketHttpDownloader::Outcome SocketHttpDownloader::exchange(const std::string& url, const std::string& destination,
                                                             int timeoutSeconds, int* progress) {
    bool conditional = false;
    std::string request = prepare(url, destination, &conditional);
    if (request.empty()) return Outcome::Failed;
    closeAnnounced_ = false;
    failure_ = FetchOutcome::ConnectionLost;
    if (!socket_.isOpen() && !reconnect()) return Outcome::Failed;
    std::optional<ReplacementFile> file(std::in_place, destination, keeper_);
    if (!file->valid()) {
        failure_ = fileErrorOutcome(file->error());
        return Outcome::Failed;
    }
    // Whatever came since the last reply (its end, or bytes nobody asked
    // for) would be read as this file's reply: a new connection instead.
    if (!readyToSend() && !reconnect()) return Outcome::Failed;
    stream_.sentConditional(conditional);
    if (!socket_.sendBounded(request, timeoutSeconds * 1000)) return Outcome::NoReply;
    return readReply(url, destination, file, timeoutSeconds, progress, false, 0, 0);
}

SocketHttpDownloader::Outcome SocketHttpDownloader::readReply(const std::string& url, const std::string& destination,
                                                              std::optional<ReplacementFile>& file, int timeoutSeconds,
                                                              int* progress, bool askAgain, int firstByteMs,
                                                              int nextFirstByteMs) {
    using Step = ReplyStream::Step;
    if (progress) *progress = 0;

    // Every file has a deadline of its own, so that a reply trickling in a
    // byte at a time cannot hold the run: generous, growing with the bytes
    // that came (never with the length announced, which a host trickling a
    // byte at a time could make as long as it likes).
    const ULONGLONG started = GetTickCount64();
    const ULONGLONG deadlineMs = ULONGLONG(timeoutSeconds) * 4000;
    long long received = 0;
    auto remainingMs = [&](int wantedMs) -> int {
        ULONGLONG spent = GetTickCount64() - started;
        ULONGLONG allowed = deadlineMs + ULONGLONG(received) / kSlowestBytesPerMs;
        if (spent >= allowed) return 0;
        return int(std::min<ULONGLONG>(ULONGLONG(wantedMs), allowed - spent));
    };
    // Any failure after the request went out leaves the connection out of
    // step with its replies: it is closed, and the next file connects anew.
    auto fail = [&](FetchOutcome why) {
        failure_ = why;
        closeConnection();
        return Outcome::Failed;
    };
    // A reply that cannot be read in step answers none of the requests sent.
    auto outOfStep = [&] {
        failure_ = FetchOutcome::ServerError;
        closeConnection();
        return askAgain ? Outcome::OutOfStep : Outcome::Failed;
    };

    // The buffers live as long as the downloader: a run fetches thousands of
    // files, and allocating them anew for each costs more than copying into them.
    if (!buffer_) {
        buffer_ = std::make_unique<std::uint8_t[]>(kReadSize);
        pending_.reserve(kFlushAbove + kReadSize);
    }
    std::uint8_t* buffer = buffer_.get();
    std::string& pending = pending_;
    pending.clear();
    bool any = false;  // a byte of this reply came
    long long length = 0;
    int waitMs = timeoutSeconds * 1000;
    const int firstWaitMs = firstByteMs > 0 ? std::min(firstByteMs, waitMs) : waitMs;
    bool whole = false, closeAfter = false, keep = false;
    int status = 0;
    bool notModified = false;
    std::string etag, lastModified;  // of a file that is kept
    // The head of this reply may be read whole already (while the last one
    // was being followed): it is taken before anything more is waited for,
    // or a reply without a body would wait for bytes that never come.
    bool firstLook = true;
    while (!whole) {
        // What came after the last reply is read before the socket.
        const bool fromCarry = !carry_.empty();
        std::string_view piece;
        if (fromCarry) {
            piece = carry_;
        } else if (firstLook) {
            piece = {};
        } else {
            int wait = remainingMs(any ? waitMs : firstWaitMs);
            if (wait <= 0) return fail(FetchOutcome::TimedOut);
            int n = socket_.receiveInto(buffer, kReadSize, wait);
            if (n <= 0) {
                const bool timedOut = n < 0 && WSAGetLastError() == WSAETIMEDOUT;
                if (any) return fail(timedOut ? FetchOutcome::TimedOut : FetchOutcome::ConnectionLost);
                // Ended before answering (the server's idle end or limit, or a
                // reset): asked for again. Silent: the server took the
                // connection but never answered on it.
                failure_ = timedOut ? FetchOutcome::TimedOut : FetchOutcome::ConnectionLost;
                closeConnection();
                return timedOut ? Outcome::Silent : Outcome::NoReply;
            }
            piece = std::string_view(reinterpret_cast<const char*>(buffer), size_t(n));
            if (heardAt_) heardAt_->store(GetTickCount64(), std::memory_order_relaxed);
        }
        if (!piece.empty()) any = true;
        firstLook = false;
        const size_t pieceSize = piece.size();
        std::string_view body;
        for (Step step; !whole && (step = stream_.next(piece, body)) != Step::More;) {
            if (step == Step::OutOfStep) return outOfStep();
            if (step == Step::Head) {
                any = true;
                const ReplyHead& head = stream_.head();
                length = head.contentLength;
                closeAfter = head.closeAfter;
                status = head.status;
                notModified = stream_.notModified();
                // Only a whole file is one: an error, an empty reply (204) or a
                // part (206) is read to its end only to keep the connection in step.
                if (status == 200 && !file) file.emplace(destination, keeper_);
                keep = status == 200 && file->valid();
                if (keep && records_) {
                    etag = head.etag;
                    lastModified = head.lastModified;
                }
            } else if (step == Step::Body) {
                received += (long long)body.size();
                if (keep) {
                    pending.append(body);
                    if (pending.size() > kFlushAbove) {
                        if (!file->write(pending)) return fail(fileErrorOutcome(file->error()));
                        pending.clear();
                    }
                }
                if (progress && length > 0) *progress = int(received * 100 / length);
            } else if (step == Step::Whole) {
                whole = true;
            }
        }
        if (fromCarry) {
            carry_.erase(0, pieceSize - piece.size());
        } else if (!piece.empty()) {
            carry_.assign(piece);
        }
    }
    if (closeAfter) {
        // The host ends the connection here: nothing of it follows.
        closeAnnounced_ = true;
        closeConnection();
    } else if (!followedInStep(timeoutSeconds, nextFirstByteMs)) {
        // The bytes after it are no reply to what was asked: its length was
        // wrong, or a reply came that nobody asked for. Neither is known to
        // be its request's own.
        return outOfStep();
    }
    if (status == 304) {
        // Current only when it was asked whether the file changed, and the
        // file is still the one it was asked about (nothing wrote it since).
        if (notModified && records_ && records_->stillCurrent(trimText(url), destination)) return Outcome::Current;
        failure_ = notModified ? FetchOutcome::Other : FetchOutcome::ServerError;
        return Outcome::Failed;
    }
    if (status != 200) {
        failure_ = replyStatusOutcome(status);
        return Outcome::Failed;
    }
    // No flush per file: a run replaces thousands, and the rename alone keeps
    // a failed transfer from ever touching the old file.
    if (!keep || !file->write(pending) || !file->commit(false)) {
        failure_ = file ? fileErrorOutcome(file->error()) : FetchOutcome::Other;
        return Outcome::Failed;
    }
    if (records_) records_->remember(trimText(url), destination, etag, lastModified);
    return Outcome::Done;
}

bool SocketHttpDownloader::followedInStep(int timeoutSeconds, int nextFirstByteMs) {
    using Step = ReplyStream::Step;
    std::uint8_t* buffer = buffer_.get();
    for (;;) {
        if (!carry_.empty()) {
            std::string_view piece = carry_, body;
            Step step = stream_.next(piece, body);
            carry_.erase(0, carry_.size() - piece.size());
            if (step == Step::InStep) return true;
            if (step == Step::OutOfStep) return false;
            continue;  // a status line begun, not far enough to tell
        }
        int n;
        if (stream_.inFlight() == 0) {
            // Nothing asked for: the connection must be silent, or ended.
            if (socket_.idle()) return stream_.ended();
            n = socket_.receiveInto(buffer, kReadSize, 1);
        } else {
            const int waitMs = timeoutSeconds * 1000;
            n = socket_.receiveInto(buffer, kReadSize, nextFirstByteMs > 0 ? std::min(nextFirstByteMs, waitMs) : waitMs);
        }
        if (n <= 0) {
            // Ended or silent after it: the requests behind it went unanswered,
            // which the caller sees on a closed connection.
            silentAfter_ = n < 0 && WSAGetLastError() == WSAETIMEDOUT;
            bool inStep = stream_.ended();
            closeConnection();
            return inStep;
        }
        if (heardAt_) heardAt_->store(GetTickCount64(), std::memory_order_relaxed);
        carry_.assign(reinterpret_cast<const char*>(buffer), size_t(n));
    }
}
