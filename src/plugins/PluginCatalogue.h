#pragma once
// The local catalogue: the managed plug-ins present in the selected edition's
// interface\ folder, each described by its "info.ini"; "bf_" folders are
// unknown plug-ins and collected apart.
#include "core/Text.h"
#include "plugins/PluginRecord.h"

#include <string>
#include <vector>

// Scans currentGamePath + "interface\": replaces list with the catalogue and
// unknownPlugins with the unknown plug-ins, both in ascending byte order.
void 函数_取本地插件列表(PluginList& list);
// The same for a given game folder (ending with "\\"), into the given lists.
void 函数_取本地插件列表(const std::string& gameFolder, PluginList& list, PluginList& unknown);

// Bare names of the immediate sub-folders, in the order the file system gives them.
std::vector<std::string> listSubfolders(const std::string& folder);

// Deletes a plug-in folder with everything in it; nothing at all when an
// attribute cannot be reset. Links inside it are removed as links, never followed.
bool removePluginFolder(const std::string& path);
// Resets every file and folder of the tree to archive-only attributes; true when all succeeded.
bool makeTreeWritable(const std::string& path);
