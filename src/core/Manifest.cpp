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

// A count that a server wrote ("num") bounds nothing by itself: the keys it
// counts are entries of the same section, so there are never more than those.
long boundedCount(const IniText& document, const std::string& section) {
    long count = leadingInteger(document.get(section, "num"));
    return std::min<long>(count, document.entryCount(section, true));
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
    long count = boundedCount(document, "DeleteFile");
    for (long i = 1; i <= count; ++i) {
        std::string path = document.get("DeleteFile", "DelFile" + std::to_string(i));
        if (!path.empty() && isSafeManifestPath(path)) paths.push_back(path);
    }
    return paths;
}

int pluginFileCount(const IniText& document, const std::string& folder) { return int(boundedCount(document, folder)); }

std::string pluginFile(const IniText& document, const std::string& folder, int i) {
    std::string path = document.get(folder, folder + std::to_string(i));
    return isSafeRelativePath(path) ? path : std::string();
}
