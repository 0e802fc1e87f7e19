#pragma once
// Isolation of unknown ("bf_") plug-ins into interfaceUnknown\.
#include <string>

// Moves every folder of unknownPlugins into currentGamePath + "interfaceUnknown\"
// and empties the list. A folder of the same name already there is kept: the
// moved one gets a new name.
void isolateUnknownPlugins();
