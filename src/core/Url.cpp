#include "core/Url.h"

#include "core/Gbk.h"
#include "core/Text.h"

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
    if (colon == std::string::npos) return 80;
    std::string_view digits = std::string_view(server).substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return 0;
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

std::string urlPath(const std::string& url) {
    size_t start;
    serverPart(url, start);
    size_t slash = url.find('/', start);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

std::string toUrlPath(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); i += gbkCharacterWidth(out, i))
        if (out[i] == '\\') out[i] = '/';
    return out;
}

std::string hostOfUrl(const std::string& url) {
    // A plain scan, since server text of any length must not recurse.
    auto isHostCharacter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    std::string lowered = lowerAscii(url);
    for (size_t at = lowered.find("http://"); at != std::string::npos; at = lowered.find("http://", at + 1)) {
        size_t start = at + 7, end = start;
        while (end < url.size() && isHostCharacter(url[end])) ++end;
        if (end > start && (end == url.size() || url[end] == '/' || url[end] == ':')) return url.substr(start, end - start);
    }
    return {};
}
