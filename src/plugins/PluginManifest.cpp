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

#include <cstring>
#include <optional>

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

bool 函数_下载应用插件配置() { return 函数_下载应用插件配置(appState().edition, pickOnlinePath()); }

std::optional<std::string> fetchManifestText(const std::string& onlinePath) {
    HttpRequest request;
    if (!request.create()) return std::nullopt;
    request.setTimeouts(6000, 6000, 15000, 10000);
    if (!request.open("GET", onlinePath + "Config.ini") || !request.send() || request.status() != 200)
        return std::nullopt;
    Bytes body = repairLineEnds(request.responseBody());
    std::string text(reinterpret_cast<const char*>(body.data()), strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!hasManifestMarker(text)) return std::nullopt;
    return text;
}

bool 函数_下载应用插件配置(std::uint8_t edition, const std::string& onlinePath) {
    logLine("函数_下载应用插件配置");
    std::optional<std::string> text = fetchManifestText(onlinePath);
    if (!text) return false;
    IniText& document = editionManifest(edition);
    document.clear();
    document.loadText(*text);
    return true;
}

void buildOnlineList(PluginList& online) { buildOnlineList(editionManifest(), online); }

std::vector<std::string> readDeleteList() { return readDeleteList(editionManifest()); }

void applyDeleteList() {
    UpdateBackup backup(appState().currentGamePath);
    applyDeleteList(editionManifest(), appState().currentGamePath, &backup);
}

int applyDeleteList(const IniText& document, const std::string& gameFolder, UpdateBackup* backup,
                    std::vector<std::string>* removed, std::vector<std::string>* left) {
    if (gameFolder.empty()) return 0;
    const std::string base = interfaceFolderOf(gameFolder);
    int failed = 0;
    auto note = [&](const std::string& path, bool gone) {
        failed += !gone;
        if (std::vector<std::string>* list = gone ? removed : left) list->push_back(path);
    };
    for (const std::string& path : readDeleteList(document)) {
        // Every entry names something strictly below interface\, never the folder itself.
        std::string full = pathBelow(base, path, true);
        if (full.empty()) continue;
        if (lastCharacterIsBackslash(full)) {
            std::string folder = full.substr(0, full.size() - 1);
            if (!isFolder(folder)) continue;
            if (backup) backup->removeFolder(full);
            else removePluginFolder(full);
            note(path, !isFolder(folder));
        } else if (fileExists(full)) {
            note(path, backup ? backup->removeFile(full) : DeleteFileA(full.c_str()) != FALSE);
        }
    }
    return failed;
}

std::vector<std::string> pluginFiles(const std::string& folder) { return pluginFiles(editionManifest(), folder); }

