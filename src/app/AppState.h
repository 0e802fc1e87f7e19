#pragma once
// The process-wide state. Written by the user-interface thread, except for the
// fields a worker is named for, which it writes before its final message.
#include "app/ProgramIdentity.h"
#include "common/IniText.h"
#include "common/Shared.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

enum GameEdition : std::uint8_t { kEditionExperience = 0, kEditionFormal = 1, kEditionSnda = 2 };

struct AppState {
    // Data files (set by the initialisation).
    std::string configIniPath, serverListCachePath, priceZipPath, programDir;

    // Game folders and the selected edition.
    std::uint8_t edition = kEditionExperience;
    std::string currentGamePath;
    std::string gamePathFormal, gamePathExp, gamePathSnda;
    std::string voiceClientPath;

    // The user's options.
    bool autoUpdateOnStart = false;
    bool autoDownloadPrice = false;
    bool autoRunGame = false;
    std::uint8_t unknownPolicy = 0;  // 0 ask, 1 isolate, 2 keep
    std::vector<std::string> unList;

    // Login.
    std::string authKey;
    std::string userName;
    std::string macAddress;

    // The shell.
    HWND mainWindow = nullptr;
    std::string titleText;
    HFONT uiFont = nullptr;

    // Announced by the server list.
    std::string serverVersion;
    std::string updateLogText;
    std::vector<std::string> clientUpdateInfo;
    std::vector<std::string> onlinePathsFormal, onlinePathsExp, onlinePathsSnda;
    std::vector<std::string> priceInfo;
    std::string priceMd5;
    std::string configServerHost, configServerPath;
    std::int32_t configServerPort = 0;
    std::string configDownloadBase;
    std::string configServerUrl;
    IniText formalUpdateEntry, sndaUpdateEntry;

    // The editions' published manifests; the plug-in work lists are the plug-in
    // subsystem's own (plugins/PluginWork.h).
    IniText onlineListFormal, onlineListExp, onlineListSnda;
};

AppState& appState();

// The client folder of an edition (ends with "\\"); empty for a number that is no edition.
// Every "which edition, hence which folder" goes through here.
std::string editionGamePath(const AppState& state, int edition);
