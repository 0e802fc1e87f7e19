#include "app/Environment.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/Text.h"

#include <windows.h>

namespace {

std::string installPathOf(const char* subKey) {
    return readRegistryText(HKEY_LOCAL_MACHINE, subKey, "installPath");
}

// Kingsoft's editions: the setting stands only when it names a "bin" folder.
std::string kingsoftGamePath(const SettingKey& key, const char* registryKey) {
    std::string path = withTrailingBackslash(readSetting(key));
    if (path.empty() || path.find("bin") == std::string::npos) {
        std::string installed = installPathOf(registryKey);
        if (!installed.empty()) path = withTrailingBackslash(installed);
    }
    return path;
}

void chooseEdition(AppState& state, const EnvironmentSteps& steps) {
    std::string chosen = readSetting(setting::nowGameType);
    auto select = [&](int item) {
        if (steps.selectEdition) steps.selectEdition(item);
    };
    if (!chosen.empty()) {
        int value = int(leadingInteger(chosen));
        select(value);
        if (chosen == "0" || chosen == "1" || chosen == "2") state.currentGamePath = editionGamePath(state, value);
        // Other numbers would index past the three editions everywhere the edition is used.
        if (value >= kEditionExperience && value <= kEditionSnda) state.edition = std::uint8_t(value);
        return;
    }
    // The experience edition is never chosen by detection.
    for (std::uint8_t edition : {kEditionFormal, kEditionSnda}) {
        if (!fileExists(editionGamePath(state, edition) + "JX3Client.exe")) continue;
        select(edition);
        state.currentGamePath = editionGamePath(state, edition);
        state.edition = edition;
        return;
    }
}

void readExclusionList(AppState& state, const EnvironmentSteps& steps) {
    std::string list = readSetting(setting::unList);
    if (!list.empty()) {
        state.unList = splitText(list, '|');
        return;
    }
    if (readSetting(setting::select).empty() || !steps.onlinePluginsNotInstalled) return;
    // Without the online list every exclusion of the earlier form would be lost.
    std::optional<std::vector<std::string>> notInstalled = steps.onlinePluginsNotInstalled();
    if (!notInstalled) return;
    for (std::string& name : *notInstalled) state.unList.push_back(std::move(name));
    writeSetting(setting::unList.name, joinTexts(state.unList, "|"));
    writeSetting(setting::select.name);
}

}  // namespace

std::string readRegistryText(void* root, const std::string& subKey, const std::string& valueName) {
    RegistryKey key;
    if (RegOpenKeyExA(static_cast<HKEY>(root), subKey.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    std::string value(size, '\0');
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return {};
    value.resize(std::min<size_t>(size, value.size()));
    // Stored texts may or may not carry their terminating zeros.
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

void readEnvironment(const EnvironmentSteps& steps) {
    AppState& state = appState();
    logLine("开始环境读取");

    std::string voice = readRegistryText(HKEY_CURRENT_USER, "Software\\zeph", "InstallDir");
    if (!voice.empty()) state.voiceClientPath = withTrailingBackslash(voice) + "Start.exe";

    state.gamePathFormal = kingsoftGamePath(setting::gamePathFormal, "SOFTWARE\\Kingsoft\\JX3\\zhcn");
    state.gamePathExp = kingsoftGamePath(setting::gamePathExp, "SOFTWARE\\Kingsoft\\JX3\\zhcn_exp");
    state.gamePathSnda = withTrailingBackslash(readSetting(setting::gamePathSnda));
    if (state.gamePathSnda.empty()) {
        std::string installed = installPathOf("SOFTWARE\\snda\\jxqy3");
        if (!installed.empty()) state.gamePathSnda = withTrailingBackslash(installed);
    }

    state.unknownPolicy = std::uint8_t(leadingInteger(readSetting(setting::doWithUnknowns)));
    state.autoUpdateOnStart = readBoolSetting(setting::updateOnStart);
    state.autoDownloadPrice = readBoolSetting(setting::autoDownloadPrice);
    state.autoRunGame = readBoolSetting(setting::autorunGame);

    logLine("开始取得游戏路径");
    chooseEdition(state, steps);
    if (steps.setTreasureChecked) steps.setTreasureChecked(readSetting(setting::assistantTreasure) == "1");
    if (steps.cleanupObsoleteFiles) steps.cleanupObsoleteFiles();

    logLine("开始读取插件配置");
    readExclusionList(state, steps);
    if (steps.removeHelperPackage) steps.removeHelperPackage();
}
