#include "game/SelfUpdate.h"

#include "app/Log.h"
#include "app/ServerList.h"
#include "app/AppState.h"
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
        "Copy /y \"" + t + "\" \"" + d + e + "\"",
        "Del \"" + t + "\"",
        "Start \"\" \"" + d + e + "\"",
        "del %0",
        "Exit",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void upgradeFetchWorker(const UpgradeJob& job, const UpgradeReporter& report) {
    auto tell = [&](UpgradeOutcome outcome) {
        if (report) report(outcome);
    };
    Bytes program = fetchWithProgress(job.url, job.progressWindow, job.progressMessage);
    if (program.empty()) return tell(kUpgradeDownloadFailed);
    if (program.size() <= kMinimumProgramBytes) return tell(kUpgradeTooSmall);
    // Only ever beside the program: a bare name would land in the working folder.
    if (findLastBackslash(job.temporaryPath) == std::string::npos ||
        !replaceFileContent(job.temporaryPath,
                            std::string_view(reinterpret_cast<const char*>(program.data()), program.size())))
        return tell(kUpgradeWriteFailed);
    UpdateVerdict verdict = checkUpdateSignature(job.temporaryPath, job.publisherSha256);
    logLine(std::string("UpdateCheck,") + updateVerdictName(verdict));
    if (verdict != UpdateVerdict::Accepted) {
        // Nothing that failed the check may stay where the script would copy it from.
        SetFileAttributesA(job.temporaryPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(job.temporaryPath.c_str());
        return tell(kUpgradeRejected);
    }
    tell(kUpgradeAccepted);
}

bool startUpgradeScript(const std::string& programDir, const std::string& programFileName) {
    std::string script = upgradeScriptPath(programDir);
    if (!replaceFileContent(script, upgradeScriptText(programDir, programFileName))) return false;
    auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", script.c_str(), "", programDir.c_str(), SW_HIDE));
    return started > 32;
}
