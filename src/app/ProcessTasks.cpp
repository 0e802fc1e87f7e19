#include "app/ProcessTasks.h"

#include "app/Environment.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/Text.h"

#include <windows.h>

#include <atomic>

std::string runningProgramPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string registeredInstallPath() {
    // A standard user cannot write the machine's key: the program registers
    // itself per user, and a copy an older version registered for the machine
    // is still found there.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (std::string path = trimText(readRegistryText(root, kInstallKey, "installPath")); !path.empty()) return path;
    return {};
}

void copySelfToInstallPath() {
    std::string registered = registeredInstallPath();
    if (registered.empty()) return;
    std::string full = runningProgramPath();
    size_t slash = findLastBackslash(full);
    std::string running = withTrailingBackslash(full.substr(0, slash)) + full.substr(slash + 1);
    if (lowerAscii(running) == lowerAscii(registered) || !fileExists(registered)) return;
    logLine(registered);
    logLine("CopyExe");
    logLine(CopyFileA(running.c_str(), registered.c_str(), FALSE) ? "CopyExe...Done" : "CopyExe...Error");
}

void trimWorkingSet() { SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1)); }

namespace {
std::atomic<unsigned> exitCode{0};
}  // namespace

void setProcessExitCode(unsigned code) { exitCode = code; }
unsigned processExitCode() { return exitCode; }
