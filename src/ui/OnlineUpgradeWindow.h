#pragma once
// The online upgrade window "玄枢匣在线升级": the update log, the download of
// the new program file with its progress, and a button that cancels, or
// finishes once the file was written and accepted by the update check.
#include <windows.h>

#include <functional>
#include <string>

inline constexpr char kOnlineUpgradeWindowClass[] = "ScWindow_VandraOnlineUpgrade";

struct UpgradeWindowOptions {
    std::string logText;          // the update notes
    std::string url;              // the new program file
    std::string programDir;       // ends with "\"
    std::string programFileName;  // the running program's file name
    std::string publisherSha256;  // the expected signer
    std::string announcedVersion; // the version the file must carry
    // Run by "完成(&E)": by default the script is written and started and the program ends.
    std::function<void()> finish;
};

// Values from the application state: the address chosen now, the running
// program's folder and name, the build's publisher, the announced version.
UpgradeWindowOptions upgradeWindowOptionsFromState();

// Creates the window and starts the download; the window shows itself.
HWND createOnlineUpgradeWindow(const UpgradeWindowOptions& options);
// Modal, without owner: returns when the window is closed.
void runOnlineUpgradeWindow(const UpgradeWindowOptions& options);

// Control ids, for tests.
enum OnlineUpgradeControl : int { kUpgradeProgress = 1, kUpgradeLabel, kUpgradeLog, kUpgradeButton };
