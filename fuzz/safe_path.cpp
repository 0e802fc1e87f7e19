// A path the rule accepts names something strictly below its base, however it
// is spelt: checked here on the joined result by a separate, plain reading.
#include "FuzzInput.h"
#include "core/Gbk.h"
#include "core/SafePath.h"
#include "core/Text.h"

namespace {

// The components of a full path as the system would split it: at "\" and "/"
// that are whole characters.
std::vector<std::string> systemComponents(std::string_view path) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size(); ++i) {
        auto byte = std::uint8_t(path[i]);
        if (isGbkLeadByte(byte) && i + 1 < path.size()) {
            parts.back() += path.substr(i, 2);
            ++i;
        } else if (byte == '\\' || byte == '/') {
            parts.emplace_back();
        } else {
            parts.back() += char(byte);
        }
    }
    return parts;
}

bool looksLikeDevice(std::string name) {
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    for (char& c : name) c = upperAsciiChar(c);
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

void checkComponent(const std::string& part, bool lastMayBeEmpty) {
    if (part.empty()) {
        FUZZ_CHECK(lastMayBeEmpty);
        return;
    }
    std::string trimmed = trimText(part);
    FUZZ_CHECK(!trimmed.empty());
    FUZZ_CHECK(trimmed.find_first_not_of('.') != std::string::npos);  // ".", "..", "..."
    FUZZ_CHECK(part.back() != '.' && part.back() != ' ');
    FUZZ_CHECK(!looksLikeDevice(part));
    for (size_t i = 0; i < part.size(); i += gbkCharacterWidth(part, i)) {
        auto byte = std::uint8_t(part[i]);
        FUZZ_CHECK(byte >= 0x20 && byte != ':');
        if (isGbkLeadByte(byte)) FUZZ_CHECK(i + 1 < part.size() && isGbkTrailByte(std::uint8_t(part[i + 1])));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const bool allowFolder = input.byte() & 1;
    const std::string path(input.rest());
    const std::string base = "C:\\Game\\interface\\";

    const bool safe = isSafeRelativePath(path, allowFolder);
    const std::string full = pathBelow(base, path, allowFolder);
    FUZZ_CHECK(safe == !full.empty());
    if (!safe) return 0;

    FUZZ_CHECK(full.compare(0, base.size(), base) == 0);
    std::string below = full.substr(base.size());
    FUZZ_CHECK(!below.empty() && below.front() != '\\');
    std::vector<std::string> parts = systemComponents(below);
    for (size_t i = 0; i < parts.size(); ++i) checkComponent(parts[i], allowFolder && i + 1 == parts.size() && i > 0);
    // Every single component the rule accepts is one the rule accepts alone.
    for (size_t i = 0; i + 1 < parts.size(); ++i) FUZZ_CHECK(isSafeComponent(parts[i]));
    return 0;
}
