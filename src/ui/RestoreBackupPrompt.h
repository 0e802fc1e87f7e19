#pragma once
// The main window's undo of the last update: the state of its 文件(&F) item,
// the question before the restore, and the exclusion list the restore gives
// back. The restore itself is plug-in logic (plugins/BackupRestore).
#include "plugins/UpdateBackup.h"
#include "ui/MessagePrompt.h"

#include <windows.h>

#include <optional>
#include <string>

// Greys the item while a download runs, enables it otherwise.
void updateRestoreMenuItem(HMENU menu, UINT item);

// The exclusion list as the restore found it before the run, saved.
void takeBackExclusions(const RestoreResult& result);

// Asks with the run's date and number of files, restores the last run of
// gameFolder and shows the result. Nothing when the user declined or there
// was nothing to restore. prompt answers in place of the system's boxes.
std::optional<RestoreResult> askAndRestoreLastUpdate(HWND owner, const std::string& gameFolder,
                                                     const MessagePrompt& prompt = {});
