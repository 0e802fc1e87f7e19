#pragma once
// The one thing an elevated run of the program does when started with
// /grant-folder "<folder>" [user SID]: give the user modify rights on that
// folder's tree, then exit with a status. It takes only a folder the program
// found or the user chose, so that the switch cannot open any other folder of
// the machine to anyone.
#include "core/CommandLine.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr char kGrantFolderSwitch[] = "/grant-folder";

// Exit statuses of an elevated run.
enum GrantStatus : int {
    kGrantDone = 0,
    kGrantUsage = 1,    // not "/grant-folder" with a folder (and perhaps a SID)
    kGrantRefused = 2,  // not a folder the program found or the user chose
    kGrantFailed = 3,   // the system refused to change the folder's rights
};

// What the switch accepts: the game folders of the settings and of the game
// installers' registry values that hold "JX3Client.exe", the client
// installation each lies in (where the helper package goes), and programFolder
// (the program's own).
std::vector<std::string> grantableFolders(const std::string& programFolder);

// The folder a fix opens for a game folder: the whole client installation
// (two levels above a folder ending in \bin\zhcn\), so that the plug-ins, the
// package list and the helper package's "pak" folder are all covered.
std::string grantFolderFor(const std::string& gameFolder);

// The parameters of the elevated run for folder and user.
std::string grantFolderParameters(const std::string& folder, const std::string& userSid);

// When the command line (without the program's name) is the switch: grants
// and returns the status; no value for any other command line. The settings
// are read from the data folder under documentsFolder (the user's when empty),
// the program's folder is the running program's unless given.
std::optional<int> runGrantFolderSwitch(const std::string& commandLine, const std::string& documentsFolder = {},
                                        const std::string& programFolder = {});
