#pragma once
// Installing, updating and uninstalling plug-ins file by file, the download
// queue shared with the one-click update, and the exclusion list "UnList" of
// plug-ins the user uninstalled.
#include "common/FileIo.h"
#include "common/IniText.h"
#include "net/FetchOrder.h"
#include "net/FetchOutcome.h"
#include "net/FetchRecordStore.h"
#include "plugins/DownloadGuard.h"
#include "plugins/PluginRecord.h"
#include "plugins/UpdateResult.h"

#include <functional>
#include <string>
#include <vector>


// A row of the manager's list: its record (state included) and its check box.
struct PluginRow {
    PluginRecord plugin;
    bool checked = false;
};

// Appends every file of one plug-in (its manifest entries that keep the path
// rule) to queue; returns how many it queued.
// base ends with "Interface/", interfaceFolder with "\\". The one queue builder
// of the one-click update and the manager.
int queuePluginFiles(const IniText& manifest, const PluginRecord& plugin, const std::string& base,
                     const std::string& interfaceFolder, std::vector<DownloadItem>& queue);

// One group per plug-in folder of the queue, its info.ini the group's last
// file: the version it names is written only once every other file of the
// plug-in landed, so a plug-in left incomplete is retried by the next run.
std::vector<FetchMark> pluginFetchMarks(const std::vector<DownloadItem>& queue);

// Queues every file of the checked rows that are not up to date; returns the
// number of plug-ins queued (queuedPluginCount). base ends with "Interface/".
int buildInstallQueue(const std::vector<PluginRow>& rows, const std::string& base, std::vector<DownloadItem>& queue);

// What an install run fetches: a copy of the queue, taken when it starts.
// With a game folder, the files it replaces are kept for an undo.
struct InstallJob {
    std::vector<DownloadItem> queue;
    std::string gameFolder;
};

// Where an install run reports; the manager's timer reads the counters the
// window's reporter writes.
class InstallReporter {
public:
    virtual ~InstallReporter() = default;
    virtual void begin(int count) = 0;
    virtual void fileStarting(const std::string& pluginName) = 0;
    // finished: items done so far (1 ... count); outcome: how this one ended.
    virtual void fileDone(int finished, FetchOutcome outcome) = 0;
};

// Writes downloadCount, downloadIndex, downloadFailed and downloadCurrentName
// of pluginWork().
class CounterInstallReporter : public InstallReporter {
public:
    void begin(int count) override;
    void fileStarting(const std::string& pluginName) override;
    void fileDone(int finished, FetchOutcome outcome) override;

private:
    int failed_ = 0;
};

// Fetches every item of the job, several at a time; a failed file leaves the
// old file in place. Reports come one at a time, in the order files finish.
// An item's folder leaves unList before the item counts as done, so the last
// fileDone comes after the last change to unList. Returns the failed files.
// With a game folder, the run's result per plug-in is stored with the undo's
// runs; result, when given, gets it too, complete before the last fileDone.
int runInstall(const InstallJob& job, InstallReporter& reporter, UpdateRunResult* result = nullptr);

// runInstall over pluginWork().downloadQueue with the counters as reporter;
// empties the queue afterwards.
void installWorker();

// Fetches one file through a new session and replaces the local file only
// after a complete transfer of a 2xx reply; keeper, when given, is told first.
// why, when given, gets how it ended. With records, a file still as it was
// fetched is asked for only if it changed: a 304 to that leaves it in place
// (true, nothing written).
bool downloadToFile(const std::string& url, const std::string& localPath, FileKeeper* keeper = nullptr,
                    FetchOutcome* why = nullptr, FetchRecordStore* records = nullptr);

// Texts of the manager's status line.
std::string installCompletionText(int queuedPlugins, int failedFiles);

struct UninstallResult {
    int checked = 0;
    int removed = 0;
    std::string text;  // the summary for the status line
};
// Removes the folders of the checked installed rows, keeping their files for
// an undo; adds removed plug-ins to unList and saves it. The caller has asked
// for confirmation; removing, when given, is told of each plug-in before its
// folder goes. The result per plug-in is stored with the undo's runs, and
// given to run when asked.
UninstallResult uninstallPlugins(const std::vector<PluginRow>& rows,
                                 const std::function<void(const PluginRecord&)>& removing = {},
                                 UpdateRunResult* run = nullptr);
// "请先勾选需要卸载的插件。" when nothing is checked.
std::string nothingCheckedText();

bool isInUnList(const std::string& folder);
void removeFromUnList(const std::string& folder);
void saveUnList();
