#include "net/Encoding.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr char kSpecial[] = "\r\n\t`~!@#$%^&*()-_=+[{]};:'\\|,<.>/?\"";
static_assert(sizeof kSpecial - 1 == 35);

void appendEscaped(std::string& out, std::uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

std::string utf8OfWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The charset parameter of a Content-Type value, in lower case; empty without one.
std::string charsetOf(const std::string& contentType) {
    std::string lowered = lowerAscii(contentType);
    size_t at = lowered.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = lowered.substr(at + 8);
    value = value.substr(0, value.find_first_of("; \t"));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string utf8OfReplyText(const Bytes& body, const std::string& contentType) {
    std::string text = textOf(body);
    const std::string charset = charsetOf(contentType);
    if (charset == "utf-8" || charset == "utf8") return text;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return text.substr(3);
    if (text.empty()) return text;
    const UINT codePage = charset == "gb18030" ? 54936 : 936;
    int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), n);
    return utf8OfWide(wide);
}

std::string urlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = std::uint8_t(text[i]);
        if (byte >= 0x80) {
            size_t width = i + 1 < text.size() ? 2 : 1;
            for (char c : utf8OfWide(wideFromAnsi(std::string_view(text).substr(i, width))))
                appendEscaped(out, std::uint8_t(c));
            i += width - 1;
        } else if (byte != 0 && std::strchr(kSpecial, byte)) {
            appendEscaped(out, byte);
        } else {
            out += char(byte);
        }
    }
    return out;
}

Bytes utf8FromAnsi(const std::string& text) { return bytesOf(utf8OfWide(wideFromAnsi(text))); }

std::string ansiFromUtf8(const std::string& utf8) {
    std::string_view view(utf8);
    while (!view.empty() && view.back() == '\0') view.remove_suffix(1);
    if (view.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, view.data(), int(view.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, view.data(), int(view.size()), wide.data(), n);
    return ansiFromWide(wide);
}

std::string ansiFromUtf8(const Bytes& utf8) { return ansiFromUtf8(textOf(utf8)); }
