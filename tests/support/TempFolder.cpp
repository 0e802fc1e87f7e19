#include "support/TempFolder.h"

#include "common/FileIo.h"

#include <windows.h>

#include <winioctl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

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

namespace {
bool removeWineUnixLink(const std::string& link);
}

bool removeTree(const std::string& path) {
    std::string folder = path;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(folder.c_str()) || removeWineUnixLink(folder)
                                                       : DeleteFileA(folder.c_str());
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

namespace {

bool makeJunction(const std::string& link, const std::string& target) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(target.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH || !CreateDirectoryA(link.c_str(), nullptr)) return false;
    std::string nt = std::string("\\??\\") + full;
    if (nt.back() == '\\') nt.pop_back();
    std::vector<wchar_t> name(nt.size() + 1);
    int chars = MultiByteToWideChar(CP_ACP, 0, nt.c_str(), -1, name.data(), int(name.size())) - 1;
    // The mount-point form of a reparse buffer: tag, lengths, then the
    // substitute name and an empty print name, each ended by a zero.
    struct Header {
        DWORD tag;
        WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
    } header{IO_REPARSE_TAG_MOUNT_POINT, 0, 0, 0, WORD(chars * 2), WORD((chars + 1) * 2), 0};
    header.dataLength = WORD(8 + (chars + 2) * 2);
    std::vector<char> buffer(sizeof header + (chars + 2) * 2, 0);
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, name.data(), chars * 2);
    HANDLE folder = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    bool made = folder != INVALID_HANDLE_VALUE && DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                                                  DWORD(buffer.size()), nullptr, 0, &returned, nullptr);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (!made) RemoveDirectoryA(link.c_str());
    return made;
}

using UnixName = char*(CDECL*)(const wchar_t*);
UnixName wineUnixName() {
    return reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
}

// The Unix path of a Windows path under Wine; empty elsewhere.
std::string unixPathOf(std::string path) {
    UnixName unixName = wineUnixName();
    if (!unixName) return {};
    if (!path.empty() && path.back() == '\\') path.pop_back();
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), int(wide.size())) - 1);
    char* name = unixName(wide.c_str());
    std::string out = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Wine starts a Unix program given by its path on drive Z: (the Unix root),
// but cannot wait for it: done tells when it has done its work.
template <class Done>
bool runUnixProgram(const char* program, std::string command, Done done) {
    if (!startUnixProgram(program, std::move(command))) return false;
    for (int i = 0; i < 100 && !done(); ++i) Sleep(20);
    return done();
}

// A Unix symbolic link under Wine, which shows it as a reparse point.
bool makeWineUnixLink(const std::string& link, const std::string& target) {
    size_t slash = link.find_last_of('\\');
    std::string from = unixPathOf(target), parent = unixPathOf(link.substr(0, slash));
    if (from.empty() || parent.empty()) return false;
    return runUnixProgram("Z:\\bin\\ln", "ln -s \"" + from + "\" \"" + parent + "/" + link.substr(slash + 1) + "\"",
                          [&] { return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Wine takes its Unix links to folders for the folders themselves: neither
// RemoveDirectory nor DeleteFile removes one.
bool removeWineUnixLink(const std::string& link) {
    std::string path = unixPathOf(link);
    if (path.empty()) return false;
    return runUnixProgram("Z:\\bin\\rm", "rm \"" + path + "\"",
                          [&] { return GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace

bool startUnixProgram(const std::string& program, std::string command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // For a Unix program Wine makes no process of its own and returns handles
    // (and ids) it never set: closing them closed whatever handles of this
    // process had those values, WinInet's lock on its cookie store among them,
    // and a later cookie lookup waited for ever. Nothing here is this process's to close.
    return CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process) != FALSE;
}

bool makeFolderLink(const std::string& link, const std::string& target) {
    if (!makeJunction(link, target) && !makeWineUnixLink(link, target)) return false;
    DWORD attributes = GetFileAttributesA(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
