#include "net/HttpTransport.h"

#include "net/InetHandle.h"
#include "net/ProgressDownload.h"
#include "net/ProxyRoute.h"
#include "net/Url.h"

#include <algorithm>

namespace {

constexpr char kAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr char kAcceptLine[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr DWORD kTimeoutMs = 18000;

std::string requestHeaders(const std::string& url, const HttpRequestOptions& options, bool postsBody) {
    std::string headers = options.extraHeaders;
    if (!containsNoCase(headers, "Accept: ")) headers += kAcceptLine;
    if (!containsNoCase(headers, "Referer: ")) headers += "Referer: " + url + "\r\n";
    if (!containsNoCase(headers, "Accept-Language: ")) headers += "Accept-Language: zh-cn\r\n";
    if (postsBody) {
        headers += "Content-Type: application/x-www-form-urlencoded\r\n";
        headers += "Content-Length: " + std::to_string(options.body.size()) + "\r\n";
    }
    return headers;
}

}  // namespace

HINTERNET openInternetFor(const std::string& url, const char* agent, unsigned long systemAccess) {
    const ProxyRoute route = proxyRouteFor(url);
    if (!route.direct) {
        const std::string proxy = "http=" + route.proxy.host + ":" + std::to_string(route.proxy.port);
        return InternetOpenA(agent, INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), "<local>", 0);
    }
    const bool system = proxyMode().kind == ProxyMode::System && !isLoopbackHost(urlHost(url));
    return InternetOpenA(agent, system ? systemAccess : INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
}

unsigned long contentLengthOf(HINTERNET request) {
    DWORD length = 0, size = sizeof length;
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr))
        return 0;
    return length;
}

unsigned long statusCodeOf(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}

Bytes httpRequest(const std::string& url, const HttpRequestOptions& options) {
    // A proxy the caller names, else the route (the system's proxy resolved here).
    InetHandle session(options.proxy.empty()
                           ? openInternetFor(url, kAgent, INTERNET_OPEN_TYPE_DIRECT)
                           : InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, ("http=" + options.proxy).c_str(),
                                           nullptr, 0));
    // Port 0 would make WinInet pick the default one for an address that named another.
    if (!session || urlPort(url) == 0) return {};
    InetHandle connection(InternetConnectA(session.get(), urlHost(url).c_str(), INTERNET_PORT(urlPort(url)), nullptr,
                                           nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return {};
    bool post = equalsNoCase(options.method, "POST");
    InetHandle request(HttpOpenRequestA(connection.get(), post ? "POST" : "GET", urlPath(url).c_str(), "HTTP/1.1",
                                        nullptr, nullptr, INTERNET_FLAG_RELOAD, 0));
    if (!request) return {};
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT}) {
        DWORD limit = kTimeoutMs;
        InternetSetOptionA(request.get(), option, &limit, sizeof limit);
    }
    bool postsBody = post && !options.body.empty();
    std::string headers = requestHeaders(url, options, postsBody);
    BOOL sent = postsBody ? HttpSendRequestA(request.get(), headers.c_str(), DWORD(headers.size()),
                                             const_cast<char*>(options.body.data()), DWORD(options.body.size()))
                          : HttpSendRequestA(request.get(), headers.c_str(), DWORD(headers.size()), nullptr, 0);
    if (!sent) return {};
    Bytes body;
    char piece[512];
    DWORD read = 0;
    const size_t limit = options.maxBytes ? std::min(options.maxBytes, kMaxBodyBytes) : kMaxBodyBytes;
    while (InternetReadFile(request.get(), piece, sizeof piece, &read) && read > 0) {
        if (body.size() + read > limit) return {};
        body.insert(body.end(), piece, piece + read);
    }
    return body;
}

std::string httpRequestText(const std::string& url, const HttpRequestOptions& options) {
    return textOf(httpRequest(url, options));
}
