#pragma once
// Isolation of unknown ("bf_") plug-ins into interfaceUnknown\.
#include "plugins/PluginRecord.h"
#include "plugins/PluginWork.h"

#include <windows.h>

#include <string>

// Moves every folder of unknownPlugins into unknownPluginsFolder + "interfaceUnknown\"
// and empties the list; returns the number of folders that could not be moved.
// A folder of the same name already there is kept: the moved one gets a new name.
int isolateUnknownPlugins();
// The same for a given game folder (ending with "\") and list; moved, when
// given, gets every folder that went.
int isolateUnknownPlugins(const std::string& gameFolder, const PluginList& unknown, HWND owner,
                          std::vector<IsolatedFolder>* moved = nullptr);
