#pragma once
// The edition's published manifest "Config.ini" as data: the online list, the
// comparison with the local catalogue, the deletion list and the files of a
// plug-in. Every path taken from it stays inside interface\.
#include "core/IniText.h"
#include "core/PluginRecord.h"
#include "core/Text.h"

#include <string>
#include <vector>

// LF not preceded by CR becomes CR LF (from the second byte on).
Bytes repairLineEnds(const Bytes& body);
// A manifest text is accepted only with this word in it (a whole GBK word,
// never the tail of one character and the head of the next).
bool hasManifestMarker(const std::string& text);

void buildOnlineList(const IniText& document, PluginList& online);
void compareWithLocal(PluginList& online, const PluginList& local);
// The leading decimal number of a version text (1.2.3 gives 1.2; "0x10" gives 0);
// 0 without one, and never infinite or NaN.
double versionNumber(const std::string& version);

// The deletion list and a plug-in's files (relative to interface\): every
// numbered key present up to "num", in order, gaps skipped; entries that break
// the path rule are left out.
std::vector<std::string> readDeleteList(const IniText& document);
std::vector<std::string> pluginFiles(const IniText& document, const std::string& folder);

// A path relative to interface\ that names something strictly below it (the
// path rule of core/SafePath.h); a trailing separator names a folder.
bool isSafeManifestPath(const std::string& path);
// One plain folder name under the same rule.
bool isPlainFolderName(const std::string& name);
