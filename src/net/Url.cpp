#include "net/Url.h"

#include "common/Text.h"

#include <cstdlib>

namespace {

// The part that names the server, and where it starts in the address.
std::string serverPart(const std::string& url, size_t& start) {
    start = startsWithNoCase(url, "http://") ? 7 : 0;
    size_t slash = url.find('/', start);
    return url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
}

}  // namespace

std::string urlHost(const std::string& url) {
    size_t start;
    std::string server = serverPart(url, start);
    return lowerAscii(server.substr(0, server.find(':')));
}

int urlPort(const std::string& url) {
    size_t start;
    std::string server = serverPart(url, start);
    size_t colon = server.find(':');
    return colon == std::string::npos ? 80 : int(std::strtol(server.c_str() + colon + 1, nullptr, 10));
}

std::string urlPath(const std::string& url) {
    size_t start;
    serverPart(url, start);
    size_t slash = url.find('/', start);
    return slash == std::string::npos ? "/" : url.substr(slash);
}
