#include "plugins/UnknownPlugins.h"
#include "plugins/PluginWork.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "common/FileIo.h"
#include "plugins/GameFolders.h"
#include "plugins/PluginManifest.h"

#include <windows.h>
#include <shellapi.h>

namespace {

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The quarantine name for folder: itself, or "folder (2)", "folder (3)", ...
// when taken. The shell's rename-on-collision is not relied on: not every
// platform implements it for moves.
std::string freeName(const std::string& quarantine, const std::string& folder) {
    if (!exists(quarantine + folder)) return folder;
    for (int n = 2;; ++n) {
        std::string candidate = folder + " (" + std::to_string(n) + ")";
        if (!exists(quarantine + candidate)) return candidate;
    }
}

}  // namespace

int isolateUnknownPlugins(const std::string& gameFolder, const PluginList& unknown, HWND owner,
                          std::vector<IsolatedFolder>* moved) {
    std::string quarantine = quarantineFolderOf(gameFolder);
    if (!isFolder(quarantine)) makeFolders(quarantine);
    int failed = 0;
    for (const PluginRecord& plugin : unknown) {
        if (!isPlainFolderName(plugin.folder)) continue;
        std::string from = interfaceFolderOf(gameFolder) + plugin.folder;
        std::string name = freeName(quarantine, plugin.folder);
        std::string to = quarantine + name;
        // Double-zero-terminated lists of one path each.
        std::string fromList = from + '\0' + '\0', toList = to + '\0' + '\0';
        SHFILEOPSTRUCTA operation{};
        operation.hwnd = owner;
        operation.wFunc = FO_MOVE;
        operation.pFrom = fromList.c_str();
        operation.pTo = toList.c_str();
        operation.fFlags = FOF_SILENT | FOF_RENAMEONCOLLISION | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        // The shell's answer alone is not trusted: a folder still in place was not moved.
        if (SHFileOperationA(&operation) != 0 || operation.fAnyOperationsAborted || exists(from)) {
            logLine("isolation failed: " + plugin.folder);
            ++failed;
        } else if (moved) {
            moved->push_back({plugin.folder, name});
        }
    }
    return failed;
}
