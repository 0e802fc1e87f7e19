#include "core/Manifest.h"

#include "core/Gbk.h"
#include "core/SafePath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// "锦函" in GBK: the core is compiled with UTF-8 literals too.
constexpr std::string_view kMarker = "\xBD\xF5\xBA\xAF";

// The values of the keys prefix + i, 1 <= i <= "num", in order of i. The
// section's own keys are walked rather than i counted up to "num": a hostile
// count costs nothing, and a gap in the numbering hides none of the keys after it.
std::vector<std::string> numberedValues(const IniText& document, const std::string& section,
                                        const std::string& prefix) {
    const long count = leadingInteger(document.get(section, "num"));
    std::vector<std::string> keys;
    document.keysOf(section, keys);
    std::vector<std::pair<long, std::string>> found;
    for (const std::string& key : keys) {
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view digits = std::string_view(key).substr(prefix.size());
        // The written form of i exactly: "Foo01" or "Foo+1" was never the key of 1.
        if (digits.size() > 10 || digits[0] == '0') continue;
        long i = 0;
        bool plain = true;
        for (char c : digits) {
            if (c < '0' || c > '9') { plain = false; break; }
            i = i * 10 + (c - '0');
        }
        if (plain && i >= 1 && i <= count) found.emplace_back(i, document.get(section, key));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> values;
    values.reserve(found.size());
    for (auto& [i, value] : found) values.push_back(std::move(value));
    return values;
}

}  // namespace

Bytes repairLineEnds(const Bytes& body) {
    Bytes out;
    out.reserve(body.size() + body.size() / 32);
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && i > 0 && body[i - 1] != '\r') out.push_back('\r');
        out.push_back(body[i]);
    }
    return out;
}

bool hasManifestMarker(const std::string& text) {
    for (size_t i = 0; i < text.size(); i += gbkCharacterWidth(text, i))
        if (std::string_view(text).substr(i, kMarker.size()) == kMarker) return true;
    return false;
}

void buildOnlineList(const IniText& document, PluginList& online) {
    online.clear();
    std::vector<std::string> names;
    document.sectionNames(names);
    std::erase_if(names, [](const std::string& n) { return n == "interface" || n == "DeleteFile"; });
    sortTextsAscending(names);
    for (const std::string& folder : names) {
        // A section name becomes a folder that is written into and deleted.
        if (!isPlainFolderName(folder)) continue;
        std::vector<std::string> parts = splitText(document.get("interface", folder), '/');
        if (parts.size() < 4) continue;
        online.push_back({parts[1], parts[0], parts[2], parts[3], folder, NotInstalled});
    }
}

double versionNumber(const std::string& version) {
    // Only the plain decimal form counts (sign, digits, one point, an
    // exponent): strtod alone would also read "0x10" as 16 and accept "inf"
    // and "nan", and a NaN compares false both ways.
    const std::string& s = version;
    size_t at = 0;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    const size_t start = at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    bool digits = false;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at, digits = true;
    if (at < s.size() && s[at] == '.') {
        ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at, digits = true;
    }
    if (!digits) return 0;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < s.size() && (s[exponent] == '+' || s[exponent] == '-')) ++exponent;
        if (exponent < s.size() && s[exponent] >= '0' && s[exponent] <= '9') {
            at = exponent;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        }
    }
    double value = std::strtod(s.substr(start, at - start).c_str(), nullptr);
    // An exponent too large overflows to infinity; the largest finite number
    // keeps every comparison meaningful.
    if (!std::isfinite(value)) value = std::signbit(value) ? -DBL_MAX : DBL_MAX;
    return value;
}

void compareWithLocal(PluginList& online, const PluginList& local) {
    for (const PluginRecord& l : local) {
        for (PluginRecord& o : online) {
            if (o.folder != l.folder) continue;
            o.state = versionNumber(l.version) - versionNumber(o.version) < -0.0000001 ? Outdated : UpToDate;
            break;
        }
    }
}

bool isPlainFolderName(const std::string& name) { return isSafeComponent(name); }

bool isSafeManifestPath(const std::string& path) { return isSafeRelativePath(path, true); }

std::vector<std::string> readDeleteList(const IniText& document) {
    std::vector<std::string> paths;
    for (std::string& path : numberedValues(document, "DeleteFile", "DelFile"))
        if (!path.empty() && isSafeManifestPath(path)) paths.push_back(std::move(path));
    return paths;
}

std::vector<std::string> pluginFiles(const IniText& document, const std::string& folder) {
    std::vector<std::string> paths;
    for (std::string& path : numberedValues(document, folder, folder))
        if (isSafeRelativePath(path)) paths.push_back(std::move(path));
    return paths;
}
