#include "net/ProgressDownload.h"

#include "net/InetHandle.h"

#include <algorithm>

namespace {
constexpr char kDownloadHeaders[] =
    "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
constexpr DWORD kPieceSize = 16384;
}  // namespace

Bytes fetchWithProgress(const std::string& url, HWND window, UINT message, size_t maxBytes) {
    return fetchWithProgress(
        url, [&](unsigned code, long value) { PostMessageA(window, message, code, value); }, maxBytes);
}

Bytes fetchWithProgress(const std::string& url, const std::function<void(unsigned code, long value)>& report,
                        size_t maxBytes) {
    maxBytes = std::min(maxBytes, kMaxBodyBytes);
    auto post = [&](WPARAM code, LPARAM value) {
        if (report) report(unsigned(code), long(value));
    };
    DWORD means = 0;
    InternetGetConnectedState(&means, 0);
    std::string agent = "Agent" + std::to_string(GetTickCount());
    DWORD access = (means & INTERNET_CONNECTION_PROXY) ? INTERNET_OPEN_TYPE_PRECONFIG
                                                       : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    InetHandle session(openInternetFor(url, agent.c_str(), access));
    if (!session) {
        post(kDownloadFailed, kNoInternetSession);
        return {};
    }
    InetHandle request(InternetOpenUrlA(session.get(), url.c_str(), kDownloadHeaders, DWORD(-1),
                                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE,
                                        0));
    unsigned long status = request ? statusCodeOf(request.get()) : 0;
    if (!request || status < 200 || status > 299) {
        post(kDownloadFailed, kAddressDidNotOpen);
        return {};
    }
    unsigned long length = contentLengthOf(request.get());
    post(kDownloadStarted, LPARAM(length));
    if (length > maxBytes) {
        post(kDownloadFailed, kReadFailed);
        return {};
    }
    // Nothing is reserved from the announced length: it is the server's word.
    Bytes body;
    std::uint8_t piece[kPieceSize];
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.get(), piece, kPieceSize, &read) || body.size() + read > maxBytes) {
            post(kDownloadFailed, kReadFailed);
            return {};
        }
        if (read == 0) break;
        body.insert(body.end(), piece, piece + read);
        unsigned long long received = body.size();
        post(kDownloadPercent, length ? LPARAM(received * 100 / length) : 0);
        if (length && received == length) break;
    }
    // A connection that ended before the announced length is a failure, not a
    // file; so is an empty body, which no file asked for can be.
    if ((length && body.size() != length) || body.empty()) {
        post(kDownloadFailed, kReadFailed);
        return {};
    }
    post(kDownloadFinished, LPARAM(body.size()));
    return body;
}
