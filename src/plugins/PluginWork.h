#pragma once
// The plug-in subsystem's work lists, shared by the one-click update, the
// manager's workers and the windows that show them. The counters and the
// current name are written by a download worker while the window thread reads them.
#include "common/Shared.h"
#include "plugins/PluginRecord.h"

#include <string>
#include <vector>

// A plug-in folder the isolation moved, and its name in interfaceUnknown\.
struct IsolatedFolder {
    std::string folder, quarantineName;
};

struct PluginWork {
    PluginList unknownPlugins;
    std::vector<DownloadItem> downloadQueue;
    Shared<int> downloadCount{0};
    Shared<int> downloadIndex{0};
    Shared<int> downloadFailed{0};  // files of the running download that did not arrive
    Shared<std::string> downloadCurrentName;
    int queuedPluginCount = 0;
};

PluginWork& pluginWork();

// The progress position of a download of count files at file index, for the
// one-click update and the manager alike: index / count * 100 in double
// precision, division first, truncated (57 of 100 shows 56). Both builds do
// this arithmetic in SSE2 doubles; x87's wider registers would give 57.
int downloadPercent(int index, int count);
