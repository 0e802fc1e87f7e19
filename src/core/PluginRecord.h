#pragma once
// The record and queue types shared by the whole plug-in subsystem.
#include <cstdint>
#include <string>
#include <vector>

enum PluginState : std::uint8_t { NotInstalled = 0, Outdated = 1, UpToDate = 2 };

// One plug-in as the local catalogue or the online manifest knows it. The
// folder name is its identity everywhere, compared byte for byte.
struct PluginRecord {
    std::string name;
    std::string version;
    std::string description;
    std::string author;
    std::string folder;
    std::uint8_t state = NotInstalled;
};

// One file to fetch.
struct DownloadItem {
    std::string pluginName;
    std::string url;
    std::string localPath;
    std::string folder;  // empty for the one-click update's items
};

using PluginList = std::vector<PluginRecord>;
