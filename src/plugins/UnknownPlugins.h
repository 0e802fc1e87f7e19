#pragma once
// Isolation of unknown ("bf_") plug-ins into interfaceUnknown\.
#include "plugins/PluginRecord.h"
#include "plugins/PluginWork.h"

#include <windows.h>

#include <string>

// Moves every folder of unknown from gameFolder (ending with "\") + "interface\"
// into its "interfaceUnknown\"; returns the number of folders that could not be
// moved, and moved, when given, gets every folder that went. A folder of the
// same name already there is kept: the moved one gets a new name.
int isolateUnknownPlugins(const std::string& gameFolder, const PluginList& unknown, HWND owner,
                          std::vector<IsolatedFolder>* moved = nullptr);
