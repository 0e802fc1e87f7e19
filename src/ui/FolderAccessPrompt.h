#pragma once
// Before the program writes into a game folder or its own folder: a folder
// the user may not write is named, with what can be done about it, in one
// question: open the folder to the user once (an elevated run of the program
// that does only that), or start the program again as administrator. Nothing
// is written when the answer leaves the folder closed.
#include "common/FolderAccess.h"
#include "ui/MessagePrompt.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

struct WriteAccess {
    bool writable = true;
    std::string text;  // why not, for a status line; empty when writable
};

// What the question can set going; the system's own ways when empty.
struct FolderAccessActions {
    MessagePrompt prompt;
    // Runs the program elevated with these parameters and waits for it: its
    // exit status, or no value when it did not run (the user said no).
    std::function<std::optional<unsigned long>(HWND owner, const std::string& parameters)> runElevated;
    // Starts the program again as administrator; false when it did not start.
    std::function<bool(HWND owner)> restartElevated;
};

// The question itself. probe tells which folder cannot be written (asked
// again after a fix); grantFolder is what the fix opens.
WriteAccess offerWriteAccess(HWND owner, const std::function<UnwritableFolder()>& probe,
                             const std::string& grantFolder, bool programFolder,
                             const FolderAccessActions& actions = {});

// A game folder and its interface\ folder (plug-ins, isolation, undo, price data).
WriteAccess ensureGameFolderWritable(HWND owner, const std::string& gameFolder, const FolderAccessActions& actions = {});
// The client folder and the "pak" folder of the helper package.
WriteAccess ensureHelperFoldersWritable(HWND owner, const std::string& gameFolder,
                                        const FolderAccessActions& actions = {});
// The client folder and its userdata\ folder (a downloaded configuration).
WriteAccess ensureUserdataWritable(HWND owner, const std::string& gameFolder, const FolderAccessActions& actions = {});
// The program's own folder, before a self-update downloads into it.
WriteAccess ensureProgramFolderWritable(HWND owner, const std::string& programFolder,
                                        const FolderAccessActions& actions = {});

// The question's text for an unwritable folder (the three answers explained).
std::string folderAccessQuestion(const UnwritableFolder& unwritable, bool programFolder);
