#pragma once
// The edition's published manifest "Config.ini": download, the online list,
// the comparison with the local catalogue, the deletion list and the addresses
// of plug-in files. Every path taken from the manifest stays inside interface\.
#include "common/IniText.h"
#include "common/Text.h"
#include "plugins/PluginRecord.h"

#include <string>
#include <vector>

// Downloads the edition's manifest; only a reply with status 200 and the
// marker word replaces the edition's document. Runs on a thread with COM.
bool 函数_下载应用插件配置();

// The edition's document and online paths (by AppState::edition).
IniText& editionManifest();
std::string pickOnlinePath();

// LF not preceded by CR becomes CR LF (from the second byte on).
Bytes repairLineEnds(const Bytes& body);
// A manifest text is accepted only with this word in it.
bool hasManifestMarker(const std::string& text);

void buildOnlineList(PluginList& online);
void compareWithLocal(PluginList& online, const PluginList& local);
// The leading decimal number of a version text (1.2.3 gives 1.2); 0 without one.
double versionNumber(const std::string& version);

std::vector<std::string> readDeleteList();
void applyDeleteList();

std::string toUrlPath(const std::string& text);
std::string hostOfUrl(const std::string& url);
int pluginFileCount(const std::string& folder);
std::string pluginFile(const std::string& folder, int i);

// A path relative to interface\ that cannot leave it: not absolute, no drive
// or stream colon, no ".." component.
bool isSafeManifestPath(const std::string& path);
// One plain folder name: not blank, not "." or "..", no "\", "/" or ":".
bool isPlainFolderName(const std::string& name);
