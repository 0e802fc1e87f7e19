#pragma once
// Installing, updating and uninstalling plug-ins file by file, the download
// queue shared with the one-click update, and the exclusion list "UnList" of
// plug-ins the user uninstalled.
#include "plugins/PluginRecord.h"

#include <string>
#include <vector>

// Only one download (the manager's or the one-click update) uses the shared
// queue at a time; the second one is refused.
bool tryBeginDownload();
void endDownload();

// A row of the manager's list: its record (state included) and its check box.
struct PluginRow {
    PluginRecord plugin;
    bool checked = false;
};

// Queues every file of the checked rows that are not up to date; returns the
// number of plug-ins queued (queuedPluginCount). base ends with "Interface/".
int buildInstallQueue(const std::vector<PluginRow>& rows, const std::string& base, std::vector<DownloadItem>& queue);

// Fetches every queued item; a failed file is counted in downloadFailed and
// leaves the old file in place. Empties the queue; downloadIndex reaches
// downloadCount only after the last item is done.
void installWorker();

// Fetches one file through a new session and replaces the local file only
// after a complete transfer of a 2xx reply.
bool downloadToFile(const std::string& url, const std::string& localPath);

// Texts of the manager's status line.
std::string installCompletionText(int queuedPlugins, int failedFiles);

struct UninstallResult {
    int checked = 0;
    int removed = 0;
    std::string text;  // the summary for the status line
};
// Removes the folders of the checked installed rows; adds removed plug-ins to
// unList and saves it. The caller has asked for confirmation.
UninstallResult uninstallPlugins(const std::vector<PluginRow>& rows);
// "请先勾选需要卸载的插件。" when nothing is checked.
std::string nothingCheckedText();

bool isInUnList(const std::string& folder);
void removeFromUnList(const std::string& folder);
void saveUnList();
