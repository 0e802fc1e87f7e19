#pragma once
// The folders of a game folder that the plug-in work touches, named once.
// gameFolder ends with "\".
#include <string>

// Where every plug-in lives.
inline std::string interfaceFolderOf(const std::string& gameFolder) { return gameFolder + "interface\\"; }
// Where the isolation moves plug-ins the catalogue does not know.
inline std::string quarantineFolderOf(const std::string& gameFolder) { return gameFolder + "interfaceUnknown\\"; }
// Where the undo keeps its runs.
inline std::string backupFolderOf(const std::string& gameFolder) { return gameFolder + "interfaceBackup\\"; }
