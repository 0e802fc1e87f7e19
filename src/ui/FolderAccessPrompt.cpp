#include "ui/FolderAccessPrompt.h"

#include "app/Log.h"
#include "app/ProcessTasks.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "game/FolderGrant.h"
#include "game/HelperPackage.h"

#include <shellapi.h>

namespace {

constexpr DWORD kElevatedRunLimitMs = 10 * 60 * 1000;

// Waits for the process while the thread's windows keep being painted; the
// owner takes no input meanwhile.
void waitDispatching(HWND owner, HANDLE process) {
    bool reenable = owner && IsWindowEnabled(owner);
    if (reenable) EnableWindow(owner, FALSE);
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= kElevatedRunLimitMs) break;
        DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, kElevatedRunLimitMs - elapsed, QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG message;
        bool quit = false;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(int(message.wParam));
                quit = true;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (quit) break;
    }
    if (reenable) EnableWindow(owner, TRUE);
}

// ShellExecuteEx with "runas": the system's one elevation prompt.
bool startElevated(HWND owner, const std::string& parameters, HANDLE* process) {
    std::string program = runningProgramPath();
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.hwnd = owner;
    info.lpVerb = "runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = process ? SW_HIDE : SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) {
        // ERROR_CANCELLED: the user said no to the elevation.
        logLine("runas " + parameters + " -> " + std::to_string(GetLastError()));
        return false;
    }
    if (process) *process = info.hProcess;
    return true;
}

std::optional<unsigned long> runElevatedAndWait(HWND owner, const std::string& parameters) {
    HANDLE process = nullptr;
    if (!startElevated(owner, parameters, &process)) return std::nullopt;
    if (!process) return std::nullopt;
    waitDispatching(owner, process);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return status;
}

bool restartAsAdministrator(HWND owner) {
    // The new instance closes this one as it starts, as any second instance does.
    return startElevated(owner, std::string(), nullptr);
}

}  // namespace

std::string folderAccessQuestion(const UnwritableFolder& unwritable, bool programFolder) {
    std::string text = cannotWriteText(unwritable, programFolder) + "\r\n\r\n";
    text += programFolder ? "玄枢匣装在受保护的目录（如 Program Files）中时，普通用户无法更新它。"
                          : "游戏装在受保护的目录（如 Program Files）中时，普通用户无法修改其中的插件和文件。";
    text += "\r\n\r\n"
            "是：修复此目录的权限（只需管理员确认一次，此后玄枢匣仍以普通用户运行）\r\n"
            "否：以管理员身份重新启动玄枢匣\r\n"
            "取消：暂不处理（不会修改任何文件）";
    return text;
}

WriteAccess offerWriteAccess(HWND owner, const std::function<UnwritableFolder()>& probe,
                             const std::string& grantFolder, bool programFolder, const FolderAccessActions& actions) {
    UnwritableFolder unwritable = probe();
    if (!unwritable) return {};
    WriteAccess closed{false, cannotWriteText(unwritable, programFolder)};
    logLine(closed.text);
    // Rights do not help a read-only volume: there is only the message.
    if (unwritable.reason == FolderWrite::WriteProtected) {
        showMessage(actions.prompt, owner, closed.text, "提示", MB_OK | MB_ICONWARNING);
        return closed;
    }
    int answer = showMessage(actions.prompt, owner, folderAccessQuestion(unwritable, programFolder), "提示",
                             MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDYES) {
        std::string parameters = grantFolderParameters(grantFolder, currentUserSid());
        std::optional<unsigned long> status =
            actions.runElevated ? actions.runElevated(owner, parameters) : runElevatedAndWait(owner, parameters);
        UnwritableFolder after = probe();
        if (status && *status == kGrantDone && !after) return {};
        // Declined, refused or not enough: the folder stays as it was, and so does the message.
        if (after) closed.text = cannotWriteText(after, programFolder);
        showMessage(actions.prompt, owner,
                    closed.text + "\r\n\r\n" + (status ? "目录权限未能修复。" : "没有得到管理员确认，目录权限未修复。"),
                    "提示", MB_OK | MB_ICONWARNING);
        return closed;
    }
    if (answer == IDNO) {
        bool restarted = actions.restartElevated ? actions.restartElevated(owner) : restartAsAdministrator(owner);
        if (!restarted)
            showMessage(actions.prompt, owner, closed.text + "\r\n\r\n没有得到管理员确认，玄枢匣未重新启动。", "提示",
                        MB_OK | MB_ICONWARNING);
    }
    return closed;
}

WriteAccess ensureGameFolderWritable(HWND owner, const std::string& gameFolder, const FolderAccessActions& actions) {
    return offerWriteAccess(owner, [&] { return unwritableGameFolder(gameFolder); }, grantFolderFor(gameFolder), false,
                            actions);
}

WriteAccess ensureHelperFoldersWritable(HWND owner, const std::string& gameFolder, const FolderAccessActions& actions) {
    std::string pak = parentFolder(helperPackagePath(gameFolder));
    return offerWriteAccess(owner, [&] { return firstUnwritableFolder({gameFolder, pak}); }, grantFolderFor(gameFolder),
                            false, actions);
}

WriteAccess ensureUserdataWritable(HWND owner, const std::string& gameFolder, const FolderAccessActions& actions) {
    std::string userdata = gameFolder.empty() ? std::string() : withTrailingBackslash(gameFolder) + "userdata\\";
    return offerWriteAccess(owner, [&] { return firstUnwritableFolder({gameFolder, userdata}); },
                            grantFolderFor(gameFolder), false, actions);
}

WriteAccess ensureProgramFolderWritable(HWND owner, const std::string& programFolder,
                                        const FolderAccessActions& actions) {
    return offerWriteAccess(owner, [&] { return firstUnwritableFolder({programFolder}); }, programFolder, true,
                            actions);
}
