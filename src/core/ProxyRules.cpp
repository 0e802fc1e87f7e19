#include "core/ProxyRules.h"

#include "core/Text.h"

#include <string_view>

namespace {

// The system keeps these lists short; a longer one is not read to its end.
constexpr size_t kMaxListLength = 4096;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// "*" matches any text. Greedy with one resume point: linear in practice and
// at worst the product of the two lengths, both bounded.
bool matchesPattern(std::string_view text, std::string_view pattern) {
    size_t t = 0, p = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p, ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

ProxyMode parseProxyMode(const std::string& setting) {
    const std::string text = lowerAscii(trimText(setting));
    ProxyMode mode;
    if (text == "none") {
        mode.kind = ProxyMode::None;
    } else if (ProxyAddress address; text != "system" && parseProxyAddress(text, address)) {
        mode.kind = ProxyMode::Given;
        mode.proxy = address.host + ":" + std::to_string(address.port);
    }
    return mode;
}

bool parseProxyAddress(const std::string& text, ProxyAddress& out) {
    std::string rest = lowerAscii(trimText(text));
    if (rest.rfind("http://", 0) == 0) rest = rest.substr(7);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    const size_t colon = rest.find(':');
    std::string host = rest.substr(0, colon);
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!isNameCharacter(c)) return false;
    int port = 80;
    if (colon != std::string::npos) {
        const std::string digits = rest.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) return false;
        port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return false;
    }
    out = {host, port};
    return true;
}

std::string httpProxyOf(const std::string& proxyText) {
    const std::string text = proxyText.substr(0, kMaxListLength);
    std::string plain;
    for (std::string entry : splitText(text, ';')) {
        entry = trimText(entry);
        // A list of proxies may be separated by blanks as well.
        if (size_t blank = entry.find(' '); blank != std::string::npos && entry.find('=') == std::string::npos)
            entry = entry.substr(0, blank);
        if (entry.empty()) continue;
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (plain.empty()) plain = entry;
        } else if (equalsNoCase(trimText(entry.substr(0, equals)), "http")) {
            return trimText(entry.substr(equals + 1));
        }
    }
    return plain;
}

bool isLoopbackHost(const std::string& host) {
    const std::string h = lowerAscii(host);
    if (h == "localhost" || h == "::1" || h == "[::1]") return true;
    if (h.rfind("127.", 0) != 0) return false;
    // A dotted address of four numbers, not a name that begins "127.".
    int parts = 0;
    for (const std::string& part : splitText(h, '.')) {
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        if (std::stoi(part) > 255) return false;
        ++parts;
    }
    return parts == 4;
}

bool bypassesProxy(const std::string& host, const std::string& bypassList) {
    const std::string h = lowerAscii(host);
    std::string list = lowerAscii(bypassList.substr(0, kMaxListLength));
    for (char& c : list)
        if (c == ' ' || c == '\t' || c == ',') c = ';';
    for (const std::string& entry : splitText(list, ';')) {
        if (entry.empty()) continue;
        if (entry == "<local>") {
            if (h.find('.') == std::string::npos) return true;
            continue;
        }
        // "http://host" and "host:port" name the host.
        std::string pattern = entry;
        if (pattern.rfind("http://", 0) == 0) pattern = pattern.substr(7);
        if (size_t colon = pattern.find(':'); colon != std::string::npos) pattern = pattern.substr(0, colon);
        if (matchesPattern(h, pattern)) return true;
    }
    return false;
}
