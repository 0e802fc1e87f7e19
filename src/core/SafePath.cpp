#include "core/SafePath.h"

#include "core/Gbk.h"
#include "core/Text.h"

#include <cstdint>

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        auto byte = std::uint8_t(path[i]);
        if (isGbkLeadByte(byte) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (byte == '\\' || byte == '/') {
            parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.emplace_back(path.substr(start));
    return parts;
}

bool isDeviceName(std::string_view component) {
    // The system ignores an extension and trailing dots and blanks here.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
    std::string name;
    for (char c : stem) name += upperAsciiChar(c);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

bool isSafeComponent(std::string_view component) {
    std::string trimmed = trimText(component);
    // Dots alone, however many and whatever blanks around them, name no file of their own.
    if (trimmed.find_first_not_of('.') == std::string::npos) return false;
    for (size_t i = 0; i < component.size(); ++i) {
        auto byte = std::uint8_t(component[i]);
        if (isGbkLeadByte(byte)) {
            // Only whole characters: a lead byte at the end, or one before a
            // byte that cannot follow it, decodes differently per system.
            if (i + 1 >= component.size() || !isGbkTrailByte(std::uint8_t(component[i + 1]))) return false;
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == ':' || byte == '\\' || byte == '/' || byte == '*' || byte == '?' || byte == '"' ||
            byte == '<' || byte == '>' || byte == '|')
            return false;
    }
    // The system drops trailing dots and blanks: "a." would name "a".
    char last = component.back();
    if (last == '.' || last == ' ') return false;
    return !isDeviceName(component);
}

bool isSafeRelativePath(std::string_view path, bool allowFolder) {
    std::vector<std::string> parts = pathComponents(path);
    if (allowFolder && parts.size() > 1 && parts.back().empty()) parts.pop_back();
    for (const std::string& part : parts)
        if (!isSafeComponent(part)) return false;
    return true;
}

std::string pathBelow(const std::string& base, std::string_view path, bool allowFolder) {
    if (base.empty() || !isSafeRelativePath(path, allowFolder)) return {};
    std::vector<std::string> parts = pathComponents(path);
    return base + joinTexts(parts, "\\");
}
