#include "core/Text.h"

#include "core/Gbk.h"

#include <algorithm>
#include <cstdlib>

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

namespace {

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

}  // namespace

std::string trimText(std::string_view text) {
    // Walked by characters, so that the trail byte A1 of a character such as
    // B0 A1 is never taken for half of a full-width space.
    size_t start = 0, end = 0;
    bool leading = true;
    for (size_t i = 0; i < text.size();) {
        size_t width = gbkCharacterWidth(text, i);
        bool space = (width == 1 && text[i] == ' ') || (width == 2 && text.substr(i, 2) == kFullWidthSpace);
        if (!space) {
            if (leading) start = i;
            leading = false;
            end = i + width;
        }
        i += width;
    }
    return leading ? std::string() : std::string(text.substr(start, end - start));
}

std::string withoutSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// Letter case over GBK text: only single-byte letters change. The trail byte
// of a character may be a letter ("風" is EF 4C) and is left as it is.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); i += gbkCharacterWidth(out, i)) out[i] = lowerAsciiChar(out[i]);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        const size_t width = gbkCharacterWidth(a, i);
        if (width == 2 ? a.substr(i, 2) != b.substr(i, 2) : lowerAsciiChar(a[i]) != lowerAsciiChar(b[i]))
            return false;
        i += width;
    }
    return true;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    // Matches begin at a character, never at the trail byte of one.
    for (size_t i = 0; i + part.size() <= text.size(); i += gbkCharacterWidth(text, i))
        if (equalsNoCase(text.substr(i, part.size()), part)) return true;
    return false;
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
    for (size_t i = 0; i < text.size(); i += gbkCharacterWidth(text, i))
        if (text[i] == '\\') found = i;
    return found;
}

bool lastCharacterIsBackslash(std::string_view text) {
    return !text.empty() && findLastBackslash(text) == text.size() - 1;
}

void sortTextsAscending(std::vector<std::string>& texts) {
    // std::string compares chars, which are signed here; GBK needs unsigned bytes.
    std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
}
