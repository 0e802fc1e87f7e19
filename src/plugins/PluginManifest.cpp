#include "plugins/PluginManifest.h"

#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Log.h"
#include "app/ServerList.h"
#include "net/HttpRequest.h"
#include "net/RegexMatcher.h"
#include "plugins/PluginCatalogue.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kMarker[] = "锦函";

const std::vector<std::string>& editionOnlinePaths() {
    const AppState& state = appState();
    switch (state.edition) {
    case kEditionFormal: return state.onlinePathsFormal;
    case kEditionSnda: return state.onlinePathsSnda;
    default: return state.onlinePathsExp;
    }
}

bool isDotDot(std::string_view component) { return component == ".."; }

}  // namespace

IniText& editionManifest() {
    AppState& state = appState();
    switch (state.edition) {
    case kEditionFormal: return state.onlineListFormal;
    case kEditionSnda: return state.onlineListSnda;
    default: return state.onlineListExp;
    }
}

std::string pickOnlinePath() { return pickRandom(editionOnlinePaths()); }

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

bool 函数_下载应用插件配置() {
    logLine("函数_下载应用插件配置");
    HttpRequest request;
    if (!request.create()) return false;
    request.setTimeouts(6000, 6000, 15000, 10000);
    if (!request.open("GET", pickOnlinePath() + "Config.ini") || !request.send() || request.status() != 200)
        return false;
    Bytes body = repairLineEnds(request.responseBody());
    std::string text(reinterpret_cast<const char*>(body.data()), strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!hasManifestMarker(text)) return false;
    IniText& document = editionManifest();
    document.clear();
    document.loadText(text);
    return true;
}

void buildOnlineList(PluginList& online) {
    online.clear();
    const IniText& document = editionManifest();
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
    // strtod reads the longest leading decimal number, exponent included, after blanks.
    const char* text = version.c_str();
    while (*text == ' ' || *text == '\t') ++text;
    if (!((*text >= '0' && *text <= '9') || *text == '.' || *text == '+' || *text == '-')) return 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return end == text ? 0 : value;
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

bool isPlainFolderName(const std::string& name) {
    std::string trimmed = trimText(name);
    return !trimmed.empty() && trimmed != "." && trimmed != ".." && name.find_first_of("\\/:") == std::string::npos;
}

bool isSafeManifestPath(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos) return false;
    // Components split at either separator; GBK trail bytes may equal "\" but
    // never ".", so a ".." component is found reliably by bytes.
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (isDotDot(trimText(std::string_view(path).substr(start, i - start)))) return false;
            start = i + 1;
        }
    }
    return true;
}

std::vector<std::string> readDeleteList() {
    const IniText& document = editionManifest();
    std::vector<std::string> paths;
    long count = leadingInteger(document.get("DeleteFile", "num"));
    for (long i = 1; i <= count; ++i) {
        std::string path = document.get("DeleteFile", "DelFile" + std::to_string(i));
        if (!path.empty() && isSafeManifestPath(path)) paths.push_back(path);
    }
    return paths;
}

void applyDeleteList() {
    std::string interfaceFolder = appState().currentGamePath + "interface\\";
    if (appState().currentGamePath.empty()) return;
    for (const std::string& path : readDeleteList()) {
        std::string full = interfaceFolder + path;
        if (lastCharacterIsBackslash(path)) {
            DWORD attributes = GetFileAttributesA(full.substr(0, full.size() - 1).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                removePluginFolder(full);
        } else if (fileExists(full)) {
            DeleteFileA(full.c_str());
        }
    }
}

std::string toUrlPath(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string hostOfUrl(const std::string& url) {
    RegexMatcher matcher;
    matcher.create("http://([A-Za-z\\d\\-\\.]+?)(?:/|:|$)", true, true, false);
    return matcher.execute(url) > 0 ? matcher.subMatch(1, 1) : std::string();
}

int pluginFileCount(const std::string& folder) { return int(leadingInteger(editionManifest().get(folder, "num"))); }

std::string pluginFile(const std::string& folder, int i) {
    std::string path = editionManifest().get(folder, folder + std::to_string(i));
    return isSafeManifestPath(path) ? path : std::string();
}
