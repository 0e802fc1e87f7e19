#include "game/FolderGrant.h"

#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Initialisation.h"
#include "app/Log.h"
#include "app/ProcessTasks.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "common/FolderAccess.h"
#include "common/Text.h"
#include "game/HelperPackage.h"

#include <windows.h>

namespace {

// The full path ("..", "." and "/" resolved) with a trailing backslash.
std::string fullFolderPath(const std::string& path) {
    if (path.empty()) return {};
    char full[MAX_PATH * 2] = {};
    DWORD n = GetFullPathNameA(path.c_str(), DWORD(sizeof full), full, nullptr);
    if (n == 0 || n >= sizeof full) return {};
    return withTrailingBackslash(full);
}

// Folder names compare as the file system does: without regard to case, and
// character by character, never on the halves of a two-byte GBK character.
bool sameFolderPath(const std::string& a, const std::string& b) {
    std::wstring wa = wideFromAnsi(a), wb = wideFromAnsi(b);
    return CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string grantFolderFor(const std::string& gameFolder) {
    if (gameFolder.empty()) return {};
    // helperPackagePath gives root + "pak\Vandra.pak".
    return parentFolder(parentFolder(helperPackagePath(gameFolder)));
}

std::vector<std::string> grantableFolders(const std::string& programFolder) {
    std::vector<std::string> folders;
    // Only a folder that holds the game's client: a settings file that
    // another program wrote cannot make the switch open a folder of the system.
    auto add = [&](const std::string& folder) {
        if (folder.empty() || !fileExists(withTrailingBackslash(folder) + "JX3Client.exe")) return;
        folders.push_back(withTrailingBackslash(folder));
        folders.push_back(grantFolderFor(folder));
    };
    for (const SettingKey* key : {&setting::gamePathFormal, &setting::gamePathExp, &setting::gamePathSnda})
        add(trimText(readSetting(*key)));
    for (const char* key : {"SOFTWARE\\Kingsoft\\JX3\\zhcn", "SOFTWARE\\Kingsoft\\JX3\\zhcn_exp", "SOFTWARE\\snda\\jxqy3"})
        add(trimText(readRegistryText(HKEY_LOCAL_MACHINE, key, "installPath")));
    if (!programFolder.empty()) folders.push_back(withTrailingBackslash(programFolder));
    return folders;
}

std::string grantFolderParameters(const std::string& folder, const std::string& userSid) {
    // Without its last backslash: before a closing quote the system's own
    // command-line rules would take it for an escaped quote.
    std::string path = folder;
    if (lastCharacterIsBackslash(path) && path.size() > 3) path.pop_back();
    return std::string(kGrantFolderSwitch) + " \"" + path + "\" " + userSid;
}

std::optional<int> runGrantFolderSwitch(const std::string& commandLine, const std::string& documentsFolder,
                                        const std::string& programFolder) {
    std::vector<std::string> words = commandLineWords(commandLine);
    if (words.empty() || !equalsNoCase(words[0], kGrantFolderSwitch)) return std::nullopt;
    if (words.size() < 2 || words.size() > 3 || words[1].empty()) return kGrantUsage;
    std::string user = words.size() == 3 ? words[2] : currentUserSid();
    std::string folder = fullFolderPath(words[1]);
    AppState& state = appState();
    state.configIniPath = userDataFolder(documentsFolder) + "Vandra.ini";
    std::string own = programFolder;
    if (own.empty()) {
        std::string program = runningProgramPath();
        own = program.substr(0, findLastBackslash(program));
    }
    bool known = false;
    for (const std::string& candidate : grantableFolders(own))
        known = known || (!folder.empty() && sameFolderPath(folder, fullFolderPath(candidate)));
    if (!known || !isFolder(folder)) {
        logLine("grant-folder refused: " + words[1]);
        return kGrantRefused;
    }
    unsigned long error = grantModifyRights(folder, user);
    logLine("grant-folder " + folder + " " + user + " -> " + std::to_string(error));
    return error == ERROR_SUCCESS ? kGrantDone : kGrantFailed;
}
