#include "net/InetSession.h"


#include <vector>

void allowInetRequestsPerServer(unsigned long count) {
    DWORD value = count;
    InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, sizeof value);
    InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &value, sizeof value);
}

InetSession::InetSession() = default;

namespace {

// One header of a reply, at most 1 KiB of it; empty when absent.
std::string headerValue(HINTERNET request, DWORD query) {
    if (!request) return {};
    char value[1024];
    DWORD size = sizeof value;
    if (!HttpQueryInfoA(request, query, value, &size, nullptr) || size >= sizeof value) return {};
    return std::string(value, size);
}

}  // namespace

std::string InetSession::etag() const { return headerValue(request_.get(), HTTP_QUERY_ETAG); }
std::string InetSession::lastModified() const { return headerValue(request_.get(), HTTP_QUERY_LAST_MODIFIED); }

long long InetSession::open(const std::string& url, std::string& cookies, const std::string& condition) {
    status_ = 0;
    request_.reset();
    std::string address = url;
    for (char& c : address)
        if (c == '\\') c = '/';
    if (!startsWithNoCase(address, "http://")) address = "http://" + address;
    // Made for the route of each address (the addresses of one session may
    // differ in it); cookies travel in the request, so a new session loses nothing.
    session_ = InetHandle(openInternetFor(address, "G.WinInet 1.1", INTERNET_OPEN_TYPE_PRECONFIG));
    if (!session_) return -1;
    std::string header = cookies.empty() ? std::string() : "Cookie:" + cookies;
    if (!condition.empty()) header += (header.empty() ? "" : "\r\n") + condition;
    request_ = InetHandle(InternetOpenUrlA(session_.get(), address.c_str(), header.empty() ? nullptr : header.c_str(),
                                           header.empty() ? 0 : DWORD(header.size()),
                                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES, 0));
    if (!request_) return -1;
    status_ = statusCodeOf(request_.get());

    std::string collected;
    // Bounded in case a header index does not advance.
    for (DWORD index = 0, rounds = 0; rounds < 256; ++rounds) {
        std::vector<char> value(1024);
        DWORD size = DWORD(value.size());
        DWORD current = index;
        if (!HttpQueryInfoA(request_.get(), HTTP_QUERY_SET_COOKIE, value.data(), &size, &index)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
            value.resize(size + 1);
            size = DWORD(value.size());
            index = current;
            if (!HttpQueryInfoA(request_.get(), HTTP_QUERY_SET_COOKIE, value.data(), &size, &index)) break;
        }
        std::string cookie(value.data(), size);
        cookie = cookie.substr(0, cookie.find(';'));
        if (!collected.empty()) collected += "; ";
        collected += cookie;
    }
    if (!collected.empty()) cookies = collected;
    return (long long)contentLengthOf(request_.get());
}

Bytes InetSession::read(size_t n) {
    if (!request_ || n == 0) return {};
    Bytes piece(n);
    DWORD got = 0;
    if (!InternetReadFile(request_.get(), piece.data(), DWORD(n), &got)) return {};
    piece.resize(got);
    return piece;
}
