#include "plugins/PluginCatalogue.h"
#include "plugins/PluginWork.h"

#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "common/ProfileSection.h"
#include "common/Text.h"
#include "plugins/GameFolders.h"

#include <windows.h>

#include <algorithm>
#include <map>

namespace {

std::string valueOf(const std::map<std::string, std::string>& keys, const char* key) {
    auto found = keys.find(key);
    return found == keys.end() ? std::string() : found->second;
}

// Deletes the tree below folder (ending with a backslash) and the folder itself.
// A junction or symbolic link is removed as the link: RemoveDirectory on a
// directory link and DeleteFile on a file link never touch what it points to.
bool deleteTree(const std::string& folder) {
    bool ok = true;
    forEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        const std::string path = folder + name;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = (isLink(attributes) ? RemoveDirectoryA(path.c_str()) : deleteTree(path + "\\")) && ok;
        else
            ok = DeleteFileA(path.c_str()) && ok;
    });
    std::string self = folder.substr(0, folder.size() - 1);
    return RemoveDirectoryA(self.c_str()) && ok;
}

}  // namespace

std::vector<std::string> listSubfolders(const std::string& folder) {
    std::vector<std::string> names;
    forEachEntry(withTrailingBackslash(folder), [&](const std::string& name, DWORD attributes) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(name);
    });
    return names;
}

void 函数_取本地插件列表(PluginList& list) {
    AppState& state = appState();
    函数_取本地插件列表(state.currentGamePath, list, pluginWork().unknownPlugins);
}

void 函数_取本地插件列表(const std::string& gameFolder, PluginList& list, PluginList& unknown) {
    logLine("函数_取本地插件列表");
    std::string interfaceFolder = interfaceFolderOf(gameFolder);
    std::vector<std::string> names = listSubfolders(withoutTrailingBackslash(interfaceFolder));
    logLine("函数_取本地插件列表 - 枚举子目录完成");
    sortTextsAscending(names);
    logLine("函数_取本地插件列表 - 排序子目录");
    list.clear();
    unknown.clear();
    logLine("函数_取本地插件列表 - 初始化插件列表");
    for (const std::string& folder : names) {
        logLine(folder);
        std::string descriptor = interfaceFolder + folder + "\\info.ini";
        if (!fileExists(descriptor)) continue;
        auto keys = readProfileSection(descriptor, folder);
        PluginRecord record;
        record.name = valueOf(keys, "name");
        record.description = valueOf(keys, "desc");
        record.version = valueOf(keys, "vuri_version");
        record.author = valueOf(keys, "author");
        record.folder = folder;
        (lowerAscii(folder.substr(0, 3)) == "bf_" ? unknown : list).push_back(std::move(record));
    }
    logLine("函数_取本地插件列表 -  填充插件列表完毕");
}

bool makeTreeWritable(const std::string& path) {
    std::string folder = withTrailingBackslash(path);
    bool ok = true;
    std::vector<std::string> subfolders;
    const bool listed = forEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            ok = SetFileAttributesA((folder + name).c_str(), FILE_ATTRIBUTE_ARCHIVE) && ok;
        else if (!isLink(attributes))  // a link is never walked into
            subfolders.push_back(name);
    });
    if (!listed) return false;
    for (const std::string& name : subfolders) {
        std::string sub = folder + name + "\\";
        ok = SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_ARCHIVE) && ok;
        ok = makeTreeWritable(sub) && ok;
    }
    return ok;
}

bool removePluginFolder(const std::string& path) {
    std::string folder = withTrailingBackslash(path);
    DWORD attributes = GetFileAttributesA(folder.substr(0, folder.size() - 1).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A plug-in folder that is itself a link goes as the link.
    if (isLink(attributes)) return RemoveDirectoryA(folder.substr(0, folder.size() - 1).c_str());
    if (!makeTreeWritable(folder)) return false;
    return deleteTree(folder);
}
