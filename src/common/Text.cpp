#include "common/Text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

namespace {

constexpr char kFullWidthSpace[] = "\xA1\xA1";

bool startsWithSpace(std::string_view s, size_t& width) {
    if (!s.empty() && s.front() == ' ') { width = 1; return true; }
    if (s.substr(0, 2) == kFullWidthSpace) { width = 2; return true; }
    return false;
}

bool endsWithSpace(std::string_view s, size_t& width) {
    if (!s.empty() && s.back() == ' ') { width = 1; return true; }
    // In valid GBK a trailing A1 A1 can only be the full-width space itself.
    if (s.size() >= 2 && s.substr(s.size() - 2) == kFullWidthSpace) { width = 2; return true; }
    return false;
}

}  // namespace

std::string trimText(std::string_view text) {
    size_t width = 0;
    while (startsWithSpace(text, width)) text.remove_prefix(width);
    while (endsWithSpace(text, width)) text.remove_suffix(width);
    return std::string(text);
}

std::string withoutSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lowerAscii(a) == lowerAscii(b);
}

bool containsNoCase(std::string_view text, std::string_view part) {
    return lowerAscii(text).find(lowerAscii(part)) != std::string::npos;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

long leadingInteger(std::string_view text) {
    std::string s = trimText(text);
    return std::strtol(s.c_str(), nullptr, 10);
}

double leadingNumber(std::string_view text) {
    std::string s = trimText(text);
    // strtod would also take hexadecimal, infinities and NaN; only plain decimals count.
    size_t end = 0;
    if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
    bool digits = false;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') { ++end; digits = true; }
    if (end < s.size() && s[end] == '.') {
        ++end;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') { ++end; digits = true; }
    }
    if (!digits) return 0;
    return std::strtod(s.substr(0, end).c_str(), nullptr);
}

std::vector<std::string> splitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

size_t findLastBackslash(std::string_view text) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = std::uint8_t(text[i]);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < text.size()) ++i;
        else if (byte == '\\') found = i;
    }
    return found;
}

bool lastCharacterIsBackslash(std::string_view text) {
    return !text.empty() && findLastBackslash(text) == text.size() - 1;
}

std::wstring wideFromAnsi(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string ansiFromWide(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string localTimeStamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", unsigned(now.wYear), unsigned(now.wMonth),
                  unsigned(now.wDay), unsigned(now.wHour), unsigned(now.wMinute), unsigned(now.wSecond));
    return text;
}
