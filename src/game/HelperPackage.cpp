#include "game/HelperPackage.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "common/Text.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr char kSection[] = "SO3Client";
constexpr char kMissing[] = "NULL";
// The profile functions cut a value to the buffer given: a longer one is read again with more room.
constexpr DWORD kValueBuffer = 10240;

std::string packageIniOf(const std::string& clientFolder) { return clientFolder + "package.ini"; }

// The last component of a folder path ending with "\" (GBK-aware), and the rest before it.
bool lastComponentIs(const std::string& folder, std::string& parent, const char* name) {
    parent = parentFolder(folder);
    if (parent.empty()) return false;
    std::string component = folder.substr(parent.size(), folder.size() - 1 - parent.size());
    return equalsNoCase(component, name);
}

bool sameBytes(const std::string& path, std::string_view bytes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    // A file of another size is not read at all: it is replaced.
    if (data.nFileSizeHigh != 0 || data.nFileSizeLow != bytes.size()) return false;
    Bytes content;
    return readFileBytes(path, content) && content.size() == bytes.size() &&
           std::equal(content.begin(), content.end(), bytes.begin(),
                      [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
}

bool sameFolder(const std::string& a, const std::string& b) {
    return equalsNoCase(withTrailingBackslash(a), withTrailingBackslash(b));
}

}  // namespace

bool clientIniReadable(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return true;  // missing: defaults
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) <= kClientIniLimit;
}

bool isDirectory(const std::string& path) { return !path.empty() && isFolder(path); }


std::string helperPackagePath(const std::string& clientFolder) {
    std::string folder = withTrailingBackslash(clientFolder);
    std::string root = folder, binFolder, installFolder;
    if (lastComponentIs(folder, binFolder, "zhcn") && lastComponentIs(binFolder, installFolder, "bin"))
        root = installFolder;
    return root + "pak\\" + kHelperPackageName;
}

PackageList readPackageList(const std::string& packageIni) {
    PackageList list;
    if (!clientIniReadable(packageIni)) {
        list.complete = false;
        return list;
    }
    std::string value(kValueBuffer, '\0');
    for (size_t key = 0;; ++key) {
        if (key >= kPackageListReadLimit) {
            list.complete = false;
            break;
        }
        DWORD length = 0;
        for (;;) {
            length = GetPrivateProfileStringA(kSection, std::to_string(key).c_str(), kMissing, value.data(),
                                              DWORD(value.size()), packageIni.c_str());
            // A value that filled the buffer may have been cut; the file is at most kClientIniLimit.
            if (length + 1 < value.size() || value.size() > kClientIniLimit) break;
            value.resize(value.size() * 2);
        }
        std::string entry = value.substr(0, length);
        if (entry == kMissing) break;
        list.entries.push_back(std::move(entry));
    }
    return list;
}

size_t removeAllEntries(std::vector<std::string>& entries, const std::string& name) {
    return std::erase(entries, name);
}

void writePackageList(const std::string& packageIni, const std::vector<std::string>& entries,
                      size_t previousCount) {
    // Only the run's own keys: what lies after its gap is not part of it.
    size_t end = std::max(previousCount, entries.size());
    for (size_t key = 0; key < end; ++key) {
        std::string name = std::to_string(key);
        WritePrivateProfileStringA(kSection, name.c_str(), key < entries.size() ? entries[key].c_str() : nullptr,
                                   packageIni.c_str());
    }
}

bool writeHelperPackageFile(const std::string& clientFolder, std::string_view bytes) {
    if (!isDirectory(clientFolder) || bytes.empty()) return false;
    std::string path = helperPackagePath(clientFolder);
    if (sameBytes(path, bytes)) return true;
    // A file left by someone else, or by an older program, is not trusted.
    if (!replaceFileContent(path, bytes)) {
        logLine("写入寻宝助手包失败: " + path + " (" + std::to_string(GetLastError()) + ")");
        return false;
    }
    return sameBytes(path, bytes);
}

bool deleteHelperPackageFile(const std::string& clientFolder) {
    if (!isDirectory(clientFolder)) return false;
    std::string path = helperPackagePath(clientFolder);
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    // The game holds the file open while it runs: the next tick tries again.
    return DeleteFileA(path.c_str()) != 0;
}

HelperAdd addHelperPackageTo(const std::string& clientFolder, std::string_view bytes) {
    std::string ini = packageIniOf(clientFolder);
    if (!isDirectory(clientFolder) || !fileExists(ini)) return HelperAdd::NoClient;
    PackageList list = readPackageList(ini);
    if (list.entries.empty()) return HelperAdd::EmptyList;
    if (!list.complete) return HelperAdd::NoRoom;
    bool listed = std::find(list.entries.begin(), list.entries.end(), kHelperPackageName) != list.entries.end();
    // The first free key: no entry of the client's is moved, so none is rewritten.
    size_t freeKey = list.entries.size();
    if (!listed && freeKey >= kPackageListRoom) return HelperAdd::NoRoom;
    // The file first: the list never names a package that is not there.
    if (!writeHelperPackageFile(clientFolder, bytes)) return HelperAdd::FileFailed;
    if (!listed)
        WritePrivateProfileStringA(kSection, std::to_string(freeKey).c_str(), kHelperPackageName, ini.c_str());
    return HelperAdd::Added;
}

HelperRemoval removeHelperPackageFrom(const std::string& clientFolder) {
    HelperRemoval result;
    if (!isDirectory(clientFolder)) return result;
    std::string ini = packageIniOf(clientFolder);
    PackageList list = readPackageList(ini);
    // Without a list there is nothing of ours to clean, and a package file found
    // there is not ours to delete either.
    if (list.entries.empty() || !list.complete) {
        result.clean = true;
        return result;
    }
    std::vector<std::string> entries = list.entries;
    result.entriesRemoved = removeAllEntries(entries, kHelperPackageName);
    // The tick runs beside the publisher's updater: an untouched list is not rewritten.
    if (result.entriesRemoved && list.entries.front() == kHelperPackageName) {
        // Put first by an earlier version: the client's entries move back down.
        writePackageList(ini, entries, list.entries.size());
        result.listWritten = true;
    } else if (result.entriesRemoved) {
        // The helper took a free key: freeing it leaves every other key as it was.
        for (size_t key = 0; key < list.entries.size(); ++key)
            if (list.entries[key] == kHelperPackageName)
                WritePrivateProfileStringA(kSection, std::to_string(key).c_str(), nullptr, ini.c_str());
        result.listWritten = true;
    }
    result.clean = deleteHelperPackageFile(clientFolder);
    return result;
}

std::string_view helperPackageBytes() {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kHelperPackageResource), MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data ? std::string_view(static_cast<const char*>(data), SizeofResource(module, found)) : std::string_view();
}

namespace {

// The folders the helper went into and that are not clean yet, joined by "|".
std::vector<std::string> rememberedFolders() {
    std::vector<std::string> folders;
    for (std::string& folder : splitText(readSetting(setting::helperPackageFolders), '|'))
        if (!folder.empty() && folders.size() < 8) folders.push_back(std::move(folder));
    return folders;
}

void rememberFolders(const std::vector<std::string>& folders) {
    if (folders.empty()) writeSetting(setting::helperPackageFolders.name);
    else writeSetting(setting::helperPackageFolders.name, joinTexts(folders, "|"));
}

}  // namespace

bool addHelperPackage() {
    std::string folder = appState().currentGamePath;
    if (!isDirectory(folder)) return false;
    // Remembered before anything is written, so that a crash in between is cleaned up too.
    std::vector<std::string> folders = rememberedFolders();
    if (std::none_of(folders.begin(), folders.end(), [&](const std::string& f) { return sameFolder(f, folder); })) {
        folders.push_back(folder);
        rememberFolders(folders);
    }
    HelperAdd result = addHelperPackageTo(folder, helperPackageBytes());
    if (result != HelperAdd::Added) {
        logLine("寻宝助手未加入: " + std::to_string(int(result)));
        removeHelperPackage();
    }
    return result == HelperAdd::Added;
}

int removeHelperPackage() {
    const std::string current = appState().currentGamePath;
    std::vector<std::string> folders = rememberedFolders(), unclean;
    bool clean = true, currentDone = false;
    for (const std::string& folder : folders) {
        currentDone = currentDone || sameFolder(folder, current);
        // A folder that is gone holds nothing to clean up any more.
        if (removeHelperPackageFrom(folder).clean || !isDirectory(folder)) continue;
        unclean.push_back(folder);
        clean = false;
    }
    if (unclean != folders) rememberFolders(unclean);
    if (!current.empty() && !currentDone) clean = removeHelperPackageFrom(current).clean && clean;
    return clean ? 1 : 0;
}

bool gameWindowExists() { return FindWindowA("KGWin32App", "剑侠情缘网络版叁") != nullptr; }

void onPakCheckTimer() {
    if (!gameWindowExists()) removeHelperPackage();
}
