#pragma once
// The self-update: the offer when the server announces a newer version, the
// download of the new program file into programDir + "Vandra.tmp" (kept only
// when it passes the update check), and the batch script that puts it in the
// program's place once the program has ended.
#include "game/UpdateSignature.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// One base address of the update service + "updata/" + version + "/Vandra.exe".
std::string upgradeDownloadUrl(const std::vector<std::string>& clientUpdateInfo, const std::string& serverVersion);
std::string upgradeTemporaryPath(const std::string& programDir);
std::string upgradeScriptPath(const std::string& programDir);

// The nine lines of the script, GBK, each ended by CR LF. Every "%" of a path
// is doubled: cmd expands "%" even inside double quotes.
std::string upgradeScriptText(const std::string& programDir, const std::string& programFileName);

// The program file is a few MiB: a larger download is not ours, and it stops there.
inline constexpr size_t kMaxProgramBytes = size_t(32) << 20;

// What the download worker needs, copied before it starts.
struct UpgradeJob {
    std::string url;
    std::string temporaryPath;
    std::string publisherSha256;    // expected signer (the build's pin)
    HWND progressWindow = nullptr;  // receives the download codes
    UINT progressMessage = 0;
    std::string announcedVersion;   // the file must be this version
};

// The worker's last word (lParam of the window's code kDownloadWritten).
enum UpgradeOutcome : LPARAM {
    kUpgradeAccepted = 1,   // written and accepted by the update check
    kUpgradeDownloadFailed, // the download codes told it, unless the worker failed (memory)
    kUpgradeTooSmall,       // 1000 bytes or fewer: nothing written
    kUpgradeWriteFailed,
    kUpgradeRejected        // failed the update check: the file is removed again
};
using UpgradeReporter = std::function<void(UpgradeOutcome)>;

// Downloads, writes and checks (checkUpdateFile); runs on the calling thread,
// reports exactly once and throws nothing.
void upgradeFetchWorker(const UpgradeJob& job, const UpgradeReporter& report);

// Writes the script beside the program and starts it hidden; false when the
// script could not be written or started.
bool startUpgradeScript(const std::string& programDir, const std::string& programFileName);
