#include "ui/GameControls.h"

#include "app/AppState.h"
#include "game/GameLaunch.h"
#include "game/FolderGrant.h"
#include "game/HelperPackage.h"
#include "game/PriceData.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginManifest.h"
#include "ui/FolderAccessPrompt.h"
#include "ui/GameLaunchPrompt.h"

#include <objbase.h>

#include <exception>
#include <optional>
#include <thread>

namespace {

GameControlsHost host;

int selectorIndex() { return int(SendMessageA(host.editionCombo, CB_GETCURSEL, 0, 0)); }
void showInSelector(int edition) { SendMessageA(host.editionCombo, CB_SETCURSEL, WPARAM(edition), 0); }
bool helperChecked() { return SendMessageA(host.helperCheck, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void setPakTimer(unsigned periodMs) {
    if (periodMs) SetTimer(host.window, kPakCheckTimer, periodMs, nullptr);
    else KillTimer(host.window, kPakCheckTimer);
}

std::optional<std::vector<std::string>> onlinePluginsNotInstalled() {
    // At start-up the edition's manifest has usually not been downloaded yet:
    // the earlier exclusion list needs it, so it is fetched for this, on a
    // thread of its own (the request needs COM), while the splash is still up.
    if (editionManifest().isEmpty()) {
        std::thread([] {
            CoInitialize(nullptr);
            try {
                函数_下载应用插件配置();
            } catch (const std::exception&) {
                // No manifest: the migration waits for the next start.
            }
            CoUninitialize();
        }).join();
    }
    if (editionManifest().isEmpty()) return std::nullopt;
    PluginList online, local;
    buildOnlineList(online);
    函数_取本地插件列表(local);
    compareWithLocal(online, local);
    std::vector<std::string> names;
    for (const PluginRecord& plugin : online)
        if (plugin.state == NotInstalled) names.push_back(plugin.folder);
    return names;
}

}  // namespace

void attachGameControls(const GameControlsHost& newHost) {
    host = newHost;
    setPakTimer(kPakCheckPeriodMs);
}

void onEditionSelected() {
    EditionSwitch result = switchEdition(selectorIndex(), EditionRule::RequireClient);
    if (!result.accepted) {
        showInSelector(result.edition);
        if (host.openSettings) host.openSettings();
    }
    SetFocus(host.window);
}

void onHelperBoxClicked() { saveHelperChoice(helperChecked()); }

void onHelperLabelReleased() {
    SendMessageA(host.helperCheck, BM_SETCHECK, helperChecked() ? BST_UNCHECKED : BST_CHECKED, 0);
    saveHelperChoice(helperChecked());
}

void onLaunchClicked() {
    LaunchShell shell;
    shell.helperChecked = helperChecked();
    shell.selectedEdition = selectorIndex();
    shell.openSettings = host.openSettings;
    shell.setPakTimer = setPakTimer;
    shell.warnOutdated = [] { showOutdatedClientWarning(host.window); };
    shell.tellStartFailed = [](const std::string& text) { showStartFailure(host.window, text); };
    shell.hideToTray = host.hideToTray;
    shell.helperFoldersWritable = [] {
        return ensureHelperFoldersWritable(host.window, appState().currentGamePath).writable;
    };
    shell.waitMs = host.launchWaitMs;
    launchGame(shell);
}

void onPakCheckTick() { onPakCheckTimer(); }

void startPriceRefresh() {
    if (refreshPriceData() != PriceRefreshStart::CannotWrite) return;
    const std::string game = appState().currentGamePath;
    if (offerWriteAccess(host.window, [&] { return unwritablePriceFolder(game); }, grantFolderFor(game), false).writable)
        refreshPriceData();
}

EnvironmentSteps mainWindowEnvironmentSteps() {
    EnvironmentSteps steps;
    // The start-up's choice goes through the same edition state as the selector.
    steps.selectEdition = [](int item) {
        applyEdition(item);
        showInSelector(item);
    };
    steps.setTreasureChecked = [](bool checked) {
        SendMessageA(host.helperCheck, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    };
    steps.cleanupObsoleteFiles = [] { applyDeleteList(); };
    steps.onlinePluginsNotInstalled = onlinePluginsNotInstalled;
    steps.removeHelperPackage = [] { removeHelperPackage(); };
    return steps;
}
