#pragma once
// The edition's published manifest "Config.ini": download, the online list,
// the comparison with the local catalogue, the deletion list and the addresses
// of plug-in files. Every path taken from the manifest stays inside interface\.
#include "common/IniText.h"
#include "common/Text.h"
#include "plugins/PluginRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// Downloads the edition's manifest; only a reply with status 200 and the
// marker word replaces the edition's document. Runs on a thread with COM.
bool 函数_下载应用插件配置();
// The same for a given edition and online area (a worker's copies).
bool 函数_下载应用插件配置(std::uint8_t edition, const std::string& onlinePath);

// The edition's document and online paths (by AppState::edition when not given).
IniText& editionManifest();
IniText& editionManifest(std::uint8_t edition);
const std::vector<std::string>& editionOnlinePaths(std::uint8_t edition);
std::string pickOnlinePath();
// gameFolder + "interface\\": where every plug-in lives.
std::string interfaceFolderOf(const std::string& gameFolder);

// LF not preceded by CR becomes CR LF (from the second byte on).
Bytes repairLineEnds(const Bytes& body);
// A manifest text is accepted only with this word in it.
bool hasManifestMarker(const std::string& text);

void buildOnlineList(PluginList& online);
void buildOnlineList(const IniText& document, PluginList& online);
void compareWithLocal(PluginList& online, const PluginList& local);
// The leading decimal number of a version text (1.2.3 gives 1.2; "0x10" gives 0);
// 0 without one, and never infinite or NaN.
double versionNumber(const std::string& version);

// The deletion list; its count never exceeds the entries the section holds.
std::vector<std::string> readDeleteList();
std::vector<std::string> readDeleteList(const IniText& document);
void applyDeleteList();
class UpdateBackup;
// backup, when given, keeps what the list removes.
void applyDeleteList(const IniText& document, const std::string& gameFolder, UpdateBackup* backup = nullptr);

std::string toUrlPath(const std::string& text);
std::string hostOfUrl(const std::string& url);
int pluginFileCount(const std::string& folder);
int pluginFileCount(const IniText& document, const std::string& folder);
// The i-th file of a plug-in, relative to interface\; empty when it breaks the path rule.
std::string pluginFile(const std::string& folder, int i);
std::string pluginFile(const IniText& document, const std::string& folder, int i);

// A path relative to interface\ that names something strictly below it (the
// path rule of common/SafePath.h); a trailing separator names a folder.
bool isSafeManifestPath(const std::string& path);
// One plain folder name under the same rule.
bool isPlainFolderName(const std::string& name);
