#include "game/SelfUpdate.h"

#include "app/Log.h"
#include "app/ServerList.h"
#include "app/AppState.h"
#include "app/WorkerGuard.h"
#include "common/FileIo.h"
#include "net/ProgressDownload.h"

#include <shellapi.h>

namespace {

// A smaller reply is an error page, not a program.
constexpr size_t kMinimumProgramBytes = 1000;

std::string escapePercent(const std::string& path) {
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

std::string upgradeDownloadUrl(const std::vector<std::string>& clientUpdateInfo, const std::string& serverVersion) {
    return pickRandom(clientUpdateInfo) + "updata/" + serverVersion + "/Vandra.exe";
}

std::string upgradeTemporaryPath(const std::string& programDir) { return programDir + "Vandra.tmp"; }
std::string upgradeScriptPath(const std::string& programDir) { return programDir + "Vandra_Update.bat"; }

std::string upgradeScriptText(const std::string& programDir, const std::string& programFileName) {
    const std::string d = escapePercent(programDir), e = escapePercent(programFileName),
                      t = escapePercent(upgradeTemporaryPath(programDir));
    const std::string lines[] = {
        "@echo off",
        "ping 127.0.0.1 -n 03>nul",
        "Taskkill /f /im \"" + e + "\"",
        "ping 127.0.0.1 -n 01>nul",
        // One rename in the program's own folder: the program is the old file or
        // the new one, never a half-copied one; when the rename fails (the file
        // still held), the old program stays and is started again below.
        "Move /y \"" + t + "\" \"" + d + e + "\"",
        "Del \"" + t + "\"",
        "Start \"\" \"" + d + e + "\"",
        "del %0",
        "Exit",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

namespace {

// Nothing unchecked may stay where the script would copy it from.
void removeTemporary(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

UpgradeOutcome fetchWriteAndCheck(const UpgradeJob& job) {
    Bytes program = fetchWithProgress(job.url, job.progressWindow, job.progressMessage, kMaxProgramBytes);
    if (program.empty()) return kUpgradeDownloadFailed;
    if (program.size() <= kMinimumProgramBytes) return kUpgradeTooSmall;
    // Only ever beside the program: a bare name would land in the working folder.
    if (findLastBackslash(job.temporaryPath) == std::string::npos ||
        !replaceFileContent(job.temporaryPath,
                            std::string_view(reinterpret_cast<const char*>(program.data()), program.size())))
        return kUpgradeWriteFailed;
    UpdateVerdict verdict = checkUpdateFile(job.temporaryPath, job.publisherSha256, job.announcedVersion);
    logLine(std::string("UpdateCheck,") + updateVerdictName(verdict));
    if (verdict != UpdateVerdict::Accepted) {
        removeTemporary(job.temporaryPath);
        return kUpgradeRejected;
    }
    return kUpgradeAccepted;
}

}  // namespace

void upgradeFetchWorker(const UpgradeJob& job, const UpgradeReporter& report) {
    // Memory running out on the way: a failed download, and no half-checked file.
    std::optional<UpgradeOutcome> outcome = resultOrFailure(
        "UpdateDownload", std::optional<UpgradeOutcome>(), [&] { return std::optional(fetchWriteAndCheck(job)); });
    if (!outcome) {
        removeTemporary(job.temporaryPath);
        outcome = kUpgradeDownloadFailed;
    }
    if (report) report(*outcome);
}

bool startUpgradeScript(const std::string& programDir, const std::string& programFileName) {
    std::string script = upgradeScriptPath(programDir);
    if (!replaceFileContent(script, upgradeScriptText(programDir, programFileName))) return false;
    auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", script.c_str(), "", programDir.c_str(), SW_HIDE));
    return started > 32;
}
