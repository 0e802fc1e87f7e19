#include "common/FileIo.h"

#include <windows.h>

bool writeAll(HANDLE file, std::string_view data) {
    DWORD written = 0;
    return data.empty() || (WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr) && written == data.size());
}

bool readFileBytes(const std::string& path, Bytes& out) {
    out.clear();
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
    out.resize(size_t(size.QuadPart));
    DWORD done = 0;
    if (!out.empty() && (!ReadFile(file.get(), out.data(), DWORD(out.size()), &done, nullptr) || done != out.size())) {
        out.clear();
        return false;
    }
    return true;
}

bool writeFileBytes(const std::string& path, const Bytes& content) {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    return writeAll(file.get(), std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

bool isFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeFolders(const std::string& folder) {
    std::string path = folder;
    while (lastCharacterIsBackslash(path)) path.pop_back();
    if (path.empty() || isFolder(path)) return !path.empty();
    size_t parent = findLastBackslash(path);
    // Stop at a drive ("C:") or a share root; CreateDirectory reports the rest.
    if (parent != std::string::npos && parent > 0 && path[parent - 1] != ':' && path[parent - 1] != '\\')
        makeFolders(path.substr(0, parent));
    CreateDirectoryA(path.c_str(), nullptr);
    return isFolder(path);
}
