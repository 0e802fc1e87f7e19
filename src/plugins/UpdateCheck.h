#pragma once
// Updates waiting: when the start does not update by itself, it fetches the
// edition's manifest once in the background and counts the installed
// plug-ins that a newer version is published of, so that the window can say
// so. Nothing is written and no shared document is touched.
#include "core/IniText.h"
#include "plugins/PluginRecord.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Installed plug-ins whose published version is newer, leaving out those on
// the exclusion list (the one-click update leaves them alone too).
int countUpdatable(const IniText& manifest, const PluginList& local, const std::vector<std::string>& unList);

// "有N个插件可以更新"
std::string updatesWaitingText(int count);

// Copies of what a check reads.
struct UpdateCheckJob {
    std::string gameFolder;  // ends with "\"
    std::vector<std::string> onlinePaths;
    std::vector<std::string> unList;
};
UpdateCheckJob updateCheckJobFromState();

// On a thread with COM: one request for the manifest, the local catalogue,
// the count. No value when the manifest did not come or there is no game folder.
std::optional<int> checkForUpdates(const UpdateCheckJob& job);

// Starts the check on a worker; a known count is posted to window as message
// (wParam the count). False when the worker could not start.
bool startUpdateCheck(const UpdateCheckJob& job, HWND window, UINT message);
