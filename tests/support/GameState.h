#pragma once
// The program's state as a test of the plug-in subsystem starts it: fresh,
// with the formal edition on a temporary game folder and settings file.
#include "app/AppState.h"
#include "plugins/PluginWork.h"
#include "support/TempFolder.h"

inline void clearPluginState() {
    appState() = AppState{};
    pluginWork() = PluginWork{};
}

inline void useGameFolder(const TempFolder& game) {
    clearPluginState();
    appState().edition = kEditionFormal;
    appState().currentGamePath = game.path();
    appState().configIniPath = game.path() + "Vandra.ini";
}
