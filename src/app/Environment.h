#pragma once
// Finds the game folders and loads the user's options once the server list is in.
#include "common/FileIo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct EnvironmentSteps {
    // What the main window shows of the environment.
    std::function<void(int item)> selectEdition;
    std::function<void(bool checked)> setTreasureChecked;
    // Steps owned by other subsystems; an empty one is skipped.
    std::function<void()> cleanupObsoleteFiles;
    // Names of the online plug-ins of the current edition that are not installed,
    // in list order: the earlier "Select" setting is migrated to this list. It
    // fetches the edition's online list when none is loaded yet; no value when
    // that fails: the migration waits for the next start.
    std::function<std::optional<std::vector<std::string>>()> onlinePluginsNotInstalled;
    std::function<void()> removeHelperPackage;
};

void readEnvironment(const EnvironmentSteps& steps);

// The text value of a registry key; empty when the key, the value or a text type is missing.
std::string readRegistryText(void* root, const std::string& subKey, const std::string& valueName);

