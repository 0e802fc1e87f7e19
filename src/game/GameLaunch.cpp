#include "game/GameLaunch.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "game/HelperPackage.h"

#include <windows.h>
#include <shellapi.h>

namespace {

bool launching = false;

struct LaunchGuard {
    LaunchGuard() { launching = true; }
    ~LaunchGuard() { launching = false; }
    LaunchGuard(const LaunchGuard&) = delete;
    LaunchGuard& operator=(const LaunchGuard&) = delete;
};

void call(const std::function<void()>& f) {
    if (f) f();
}

}  // namespace

std::string editionFolder(int edition) { return editionGamePath(appState(), edition); }

bool editionSwitchAllowed(int edition) {
    std::string folder = editionFolder(edition);
    switch (edition) {
    case kEditionExperience:
    case kEditionFormal: return !folder.empty() || fileExists(folder + kClientProgram);
    case kEditionSnda: return !folder.empty();
    }
    return false;
}

bool applyEdition(int edition) {
    if (edition < kEditionExperience || edition > kEditionSnda) return false;
    AppState& state = appState();
    state.currentGamePath = editionFolder(edition);
    state.edition = std::uint8_t(edition);
    return true;
}

EditionSwitch switchEdition(int requested, EditionRule rule) {
    EditionSwitch result;
    bool allowed = rule == EditionRule::Unconditional || editionSwitchAllowed(requested);
    result.accepted = allowed && applyEdition(requested);
    result.edition = appState().edition;
    // A settings OK while the selector shows no edition leaves nothing to remember.
    if (result.accepted || rule == EditionRule::RequireClient)
        writeSetting(setting::nowGameType.name, std::to_string(result.edition));
    return result;
}

void saveHelperChoice(bool checked) { writeSetting(setting::assistantTreasure.name, checked ? "1" : "0"); }

std::string latestClientVersion(int edition) {
    const AppState& state = appState();
    if (edition == kEditionFormal) return trimText(state.formalUpdateEntry.get("version", "LatestVersion"));
    if (edition == kEditionSnda) return trimText(state.sndaUpdateEntry.get("version", "LatestVersion"));
    return {};
}

std::string installedClientVersion(const std::string& clientFolder) {
    std::string path = clientFolder + "version.cfg";
    if (!clientIniReadable(path)) return "NULL";
    std::string value(10240, '\0');
    DWORD length = GetPrivateProfileStringA("Version", "Sword3.version", "NULL", value.data(), DWORD(value.size()),
                                            path.c_str());
    value.resize(length);
    for (char& c : value)
        if (c == '-') c = '.';
    return trimText(value);
}

bool versionsDiffer(const std::string& latest, const std::string& installed) {
    return !latest.empty() && !installed.empty() && latest != installed;
}

bool isClientOutdated() {
    const AppState& state = appState();
    return versionsDiffer(latestClientVersion(state.edition), installedClientVersion(state.currentGamePath));
}

LaunchPlan planLaunch(bool helperChecked, int selectedEdition, const std::function<bool()>& clientOutdated) {
    LaunchPlan plan;
    // The experience edition does not support the helper: its version is not examined.
    if (!helperChecked || selectedEdition == kEditionExperience) return plan;
    if (clientOutdated && clientOutdated()) {
        plan.warnOutdated = true;
        return plan;
    }
    plan.addHelper = true;
    plan.program = kClientProgram;
    plan.parameters = kClientParameter;
    return plan;
}

std::string startFailureReason(long code) {
    switch (code) {
    case 0: return "系统内存或资源不足";
    case ERROR_FILE_NOT_FOUND: return "找不到文件";
    case ERROR_PATH_NOT_FOUND: return "找不到路径";
    case ERROR_BAD_FORMAT: return "不是有效的程序文件";
    case SE_ERR_ACCESSDENIED: return "拒绝访问";
    case SE_ERR_OOM: return "内存不足";
    case SE_ERR_SHARE: return "文件正被占用";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return "没有与之关联的程序";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return "动态数据交换失败";
    case SE_ERR_DLLNOTFOUND: return "找不到所需的动态链接库";
    }
    return "错误代码 " + std::to_string(code);
}

StartResult startGameProgram(const std::string& folder, const char* program, const char* parameters) {
    StartResult result;
    std::string path = folder + program;
    HINSTANCE started = ShellExecuteA(nullptr, "open", path.c_str(), parameters, folder.c_str(), SW_SHOWNORMAL);
    result.code = long(reinterpret_cast<INT_PTR>(started));
    result.started = result.code > 32;
    if (!result.started) {
        result.reason = startFailureReason(result.code);
        logLine("ShellExecuteA " + path + " -> " + std::to_string(result.code));
    }
    return result;
}

std::string startFailureText(const StartResult& result, const std::string& path) {
    return "启动游戏失败！\r\n" + result.reason + "：" + path;
}

LaunchOutcome launchGame(const LaunchShell& shell) {
    // The wait below dispatches messages: a second click must not start a second launch.
    if (launching) return LaunchOutcome::Busy;
    LaunchGuard guard;
    const std::string folder = appState().currentGamePath;
    if (folder.empty() || !fileExists(folder + kClientProgram)) {
        call(shell.openSettings);
        return LaunchOutcome::NoClient;
    }
    if (shell.setPakTimer) shell.setPakTimer(0);
    removeHelperPackage();

    LaunchPlan plan = planLaunch(shell.helperChecked, shell.selectedEdition, isClientOutdated);
    auto start = [&]() {
        StartResult result = startGameProgram(folder, plan.program, plan.parameters);
        if (!result.started && shell.tellStartFailed) shell.tellStartFailed(startFailureText(result, folder + plan.program));
        return result.started;
    };
    if (plan.warnOutdated) {
        call(shell.warnOutdated);
        // The updater brings the client up to date; the package check waits for the next launch.
        start();
        return LaunchOutcome::UpdaterForOutdatedClient;
    }
    // The client starts without it when it was not added.
    if (plan.addHelper && (!shell.helperFoldersWritable || shell.helperFoldersWritable())) addHelperPackage();
    if (!start()) {
        // Nothing runs that could use the helper: take it out again and stay in view.
        removeHelperPackage();
        if (shell.setPakTimer) shell.setPakTimer(kPakCheckPeriodMs);
        return LaunchOutcome::StartFailed;
    }
    call(shell.hideToTray);
    if (shell.setPakTimer) shell.setPakTimer(kPakCheckPeriodMs);
    if (shell.wait) shell.wait(shell.waitMs);
    else waitDispatchingMessages(shell.waitMs);
    removeHelperPackage();
    return LaunchOutcome::Started;
}

void waitDispatchingMessages(unsigned ms) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(int(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}
