#pragma once
// Whole-file reads and writes with GBK paths.
#include "common/Text.h"

#include <windows.h>

#include <string>
#include <string_view>

// Owns a file handle; closes it once.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Writes every byte at the file's position; true when all went out.
bool writeAll(HANDLE file, std::string_view data);

bool readFileBytes(const std::string& path, Bytes& out);
// Replaces the file's content; false when it cannot be written completely.
bool writeFileBytes(const std::string& path, const Bytes& content);

bool isFolder(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool makeFolders(const std::string& folder);
