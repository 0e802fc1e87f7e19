#pragma once
// The edition's published manifest "Config.ini": its download and the
// edition's document; what is read from it is parsed by core/Manifest.h.
#include "common/IniText.h"
#include "common/Text.h"
#include "core/Manifest.h"
#include "core/Url.h"
#include "plugins/GameFolders.h"
#include "plugins/PluginRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Downloads the edition's manifest; only a reply with status 200 and the
// marker word replaces the edition's document. Runs on a thread with COM.
bool 函数_下载应用插件配置();
// The same for a given edition and online area (a worker's copies).
bool 函数_下载应用插件配置(std::uint8_t edition, const std::string& onlinePath);
// The manifest text of an online area, under the same rules, touching no
// document. Runs on a thread with COM.
std::optional<std::string> fetchManifestText(const std::string& onlinePath);

// The edition's document and online paths (by AppState::edition when not given).
IniText& editionManifest();
IniText& editionManifest(std::uint8_t edition);
const std::vector<std::string>& editionOnlinePaths(std::uint8_t edition);
std::string pickOnlinePath();

// The same readers over the edition's document.
void buildOnlineList(PluginList& online);

// The deletion list: every numbered entry present, gaps skipped.
std::vector<std::string> readDeleteList();
void applyDeleteList();
class UpdateBackup;
// backup, when given, keeps what the list removes. Returns the number of
// entries found in place that could not be removed (held open, refused);
// removed and left, when given, get those entries (below interface\).
int applyDeleteList(const IniText& document, const std::string& gameFolder, UpdateBackup* backup = nullptr,
                    std::vector<std::string>* removed = nullptr, std::vector<std::string>* left = nullptr);

// A plug-in's files relative to interface\, in the order of their numbers.
std::vector<std::string> pluginFiles(const std::string& folder);
