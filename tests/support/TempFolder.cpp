#include "support/TempFolder.h"

#include "common/FileIo.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {
void makeParents(const std::string& file) {
    for (size_t at = file.find('\\', 3); at != std::string::npos; at = file.find('\\', at + 1))
        CreateDirectoryA(file.substr(0, at).c_str(), nullptr);
}
}  // namespace

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    char name[64];
    std::snprintf(name, sizeof name, "vandra-test-%lu-%d\\", GetCurrentProcessId(), counter++);
    path_ = std::string(base) + name;
    removeTree(path_);
    makeParents(path_);
}

TempFolder::~TempFolder() { removeTree(path_); }

std::string TempFolder::write(const std::string& relative, const std::string& content) const {
    std::string full = path_ + relative;
    makeParents(full);
    writeFileBytes(full, Bytes(content.begin(), content.end()));
    return full;
}

bool removeTree(const std::string& path) {
    std::string folder = path;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(folder.c_str()) : DeleteFileA(folder.c_str());
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name != "." && name != "..") removeTree(folder + "\\" + name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return RemoveDirectoryA(folder.c_str());
}

namespace {
void collectTree(const std::string& folder, const std::string& relative, std::map<std::string, std::string>& tree) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[relative + name + "\\"] = "<folder>";
            collectTree(folder + name + "\\", relative + name + "\\", tree);
        } else {
            Bytes content;
            readFileBytes(folder + name, content);
            tree[relative + name] =
                textOf(content) + ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? " [r]" : "");
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
}  // namespace

std::map<std::string, std::string> treeOf(const std::string& folder) {
    std::map<std::string, std::string> tree;
    std::string base = folder;
    if (!base.empty() && base.back() != '\\') base += '\\';
    collectTree(base, {}, tree);
    return tree;
}

std::string testProgramFolder() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path = self;
    return path.substr(0, path.find_last_of('\\') + 1);
}
