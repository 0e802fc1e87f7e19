#include "plugins/PluginManifest.h"

#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Log.h"
#include "app/ServerList.h"
#include "common/SafePath.h"
#include "net/HttpRequest.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/UpdateBackup.h"

#include <windows.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kMarker[] = "锦函";

// A count that a server wrote ("num") bounds nothing by itself: the keys it
// counts are entries of the same section, so there are never more than those.
long boundedCount(const IniText& document, const std::string& section) {
    long count = leadingInteger(document.get(section, "num"));
    return std::min<long>(count, document.entryCount(section, true));
}

}  // namespace

const std::vector<std::string>& editionOnlinePaths(std::uint8_t edition) {
    const AppState& state = appState();
    switch (edition) {
    case kEditionFormal: return state.onlinePathsFormal;
    case kEditionSnda: return state.onlinePathsSnda;
    default: return state.onlinePathsExp;
    }
}

IniText& editionManifest(std::uint8_t edition) {
    AppState& state = appState();
    switch (edition) {
    case kEditionFormal: return state.onlineListFormal;
    case kEditionSnda: return state.onlineListSnda;
    default: return state.onlineListExp;
    }
}

IniText& editionManifest() { return editionManifest(appState().edition); }

std::string pickOnlinePath() { return pickRandom(editionOnlinePaths(appState().edition)); }

Bytes repairLineEnds(const Bytes& body) {
    Bytes out;
    out.reserve(body.size() + body.size() / 32);
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && i > 0 && body[i - 1] != '\r') out.push_back('\r');
        out.push_back(body[i]);
    }
    return out;
}

bool hasManifestMarker(const std::string& text) { return text.find(kMarker) != std::string::npos; }

bool 函数_下载应用插件配置() { return 函数_下载应用插件配置(appState().edition, pickOnlinePath()); }

bool 函数_下载应用插件配置(std::uint8_t edition, const std::string& onlinePath) {
    logLine("函数_下载应用插件配置");
    HttpRequest request;
    if (!request.create()) return false;
    request.setTimeouts(6000, 6000, 15000, 10000);
    if (!request.open("GET", onlinePath + "Config.ini") || !request.send() || request.status() != 200)
        return false;
    Bytes body = repairLineEnds(request.responseBody());
    std::string text(reinterpret_cast<const char*>(body.data()), strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!hasManifestMarker(text)) return false;
    IniText& document = editionManifest(edition);
    document.clear();
    document.loadText(text);
    return true;
}

void buildOnlineList(PluginList& online) { buildOnlineList(editionManifest(), online); }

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

std::vector<std::string> readDeleteList() { return readDeleteList(editionManifest()); }

std::vector<std::string> readDeleteList(const IniText& document) {
    std::vector<std::string> paths;
    long count = boundedCount(document, "DeleteFile");
    for (long i = 1; i <= count; ++i) {
        std::string path = document.get("DeleteFile", "DelFile" + std::to_string(i));
        if (!path.empty() && isSafeManifestPath(path)) paths.push_back(path);
    }
    return paths;
}

void applyDeleteList() {
    UpdateBackup backup(appState().currentGamePath);
    applyDeleteList(editionManifest(), appState().currentGamePath, &backup);
}

void applyDeleteList(const IniText& document, const std::string& gameFolder, UpdateBackup* backup) {
    if (gameFolder.empty()) return;
    const std::string base = interfaceFolderOf(gameFolder);
    for (const std::string& path : readDeleteList(document)) {
        // Every entry names something strictly below interface\, never the folder itself.
        std::string full = pathBelow(base, path, true);
        if (full.empty()) continue;
        if (lastCharacterIsBackslash(full)) {
            DWORD attributes = GetFileAttributesA(full.substr(0, full.size() - 1).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                backup ? backup->removeFolder(full) : removePluginFolder(full);
        } else if (fileExists(full)) {
            backup ? backup->removeFile(full) : DeleteFileA(full.c_str());
        }
    }
}

std::string interfaceFolderOf(const std::string& gameFolder) { return gameFolder + "interface\\"; }

std::string toUrlPath(const std::string& text) {
    // GBK-aware: a trail byte equal to "\\" is part of its character.
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        auto lead = std::uint8_t(out[i]);
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < out.size()) ++i;
        else if (out[i] == '\\') out[i] = '/';
    }
    return out;
}

std::string hostOfUrl(const std::string& url) {
    // "http://" then letters, digits, "-" and "." up to "/", ":" or the end;
    // a plain scan, since server text of any length must not recurse.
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

int pluginFileCount(const std::string& folder) { return pluginFileCount(editionManifest(), folder); }

int pluginFileCount(const IniText& document, const std::string& folder) { return int(boundedCount(document, folder)); }

std::string pluginFile(const std::string& folder, int i) { return pluginFile(editionManifest(), folder, i); }

std::string pluginFile(const IniText& document, const std::string& folder, int i) {
    std::string path = document.get(folder, folder + std::to_string(i));
    return isSafeRelativePath(path) ? path : std::string();
}
