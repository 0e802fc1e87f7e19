#pragma once
// The window "更新结果": the last updates of the game folder, newest first,
// each with its plug-ins (versions before and after, files fetched, current
// and failed) and every failed file with its cause; "重试失败的文件" fetches
// again only the failed files of the chosen run. The logic is the plug-in
// subsystem's (plugins/UpdateResult, retryFailedFiles); this adapts it.
#include "plugins/UpdateResult.h"

#include <windows.h>

#include <optional>
#include <string>

inline constexpr char kUpdateResultWindowClass[] = "ScWindow_VandraUpdateResult";
inline constexpr char kUpdateResultMenuText[] = "查看上次更新结果…";

// Control ids, for tests.
enum UpdateResultControl : int { kUpdateResultList = 1101, kUpdateResultStatus, kUpdateResultRetry, kUpdateResultClose };

// latest: the run that just ended, shown first when the store did not keep it.
struct UpdateResultRequest {
    std::string gameFolder;
    std::optional<UpdateRunResult> latest;
};

// Modal over owner (disabled meanwhile) until it is closed.
void runUpdateResultWindow(HWND owner, const UpdateResultRequest& request);
// The same window, created hidden and not modal; null when it cannot be made.
HWND createUpdateResultWindow(HWND owner, const UpdateResultRequest& request);
