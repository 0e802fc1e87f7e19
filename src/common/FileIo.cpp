#include "common/FileIo.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr char kTemporaryPrefix[] = "~vdr";

std::function<bool(const std::string&, CommitStep)>& commitCut() {
    static std::function<bool(const std::string&, CommitStep)> cut;
    return cut;
}

std::function<bool(const std::string&)>& writeFailure() {
    static std::function<bool(const std::string&)> fail;
    return fail;
}

unsigned long crcOf(unsigned long crc, std::string_view data) {
    // zlib takes lengths as uInt: feed it in pieces that fit.
    while (!data.empty()) {
        uInt piece = uInt(std::min<size_t>(data.size(), 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), piece);
        data.remove_prefix(piece);
    }
    return crc;
}

// A fresh name each call: GetTempFileName searches from scratch every time,
// which costs more than the write when thousands of files are replaced.
HANDLE createTemporaryBeside(const std::string& folder, std::string& path) {
    static std::atomic<unsigned> counter{GetCurrentProcessId() * 65536u + GetTickCount()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%08X.tmp", kTemporaryPrefix, ++counter);
        path = folder + name;
        // Created with the attributes the target ends with: no attribute call
        // after the rename, which under Wine costs as much as the write.
        // DELETE access lets the finished file be renamed through its handle.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Renames an open file over target through its handle, replacing it. Under
// Wine this costs a fraction of closing the file and moving it by name, which
// opens it again. False when the target refuses (read-only, in use) or the
// path has no plain drive form; the caller then moves by name.
bool renameOpenFile(HANDLE file, const std::string& target, bool replace = true) {
    char full[MAX_PATH * 2];
    DWORD length = GetFullPathNameA(target.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full || (full[0] == '\\' && full[1] == '\\')) return false;
    std::string ntPath = std::string("\\??\\") + full;  // the form the rename takes on every Windows
    int wideLength = MultiByteToWideChar(CP_ACP, 0, ntPath.c_str(), -1, nullptr, 0);
    if (wideLength <= 1) return false;
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + size_t(wideLength) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(wideLength - 1) * DWORD(sizeof(wchar_t));
    MultiByteToWideChar(CP_ACP, 0, ntPath.c_str(), -1, info->FileName, wideLength);
    return SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(buffer.size())) != FALSE;
}

// Why target could not be replaced, when the failed step's code does not say:
// a folder in its place, or a file held open by another program (the
// system says "access denied" for both, or nothing when a keeper refused).
// Only asked on a failure, so a replacement costs nothing more.
DWORD replaceObstacle(const std::string& target, DWORD error) {
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return error;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    if (error != 0 && error != ERROR_ACCESS_DENIED) return error;
    HANDLE file = CreateFileA(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return error;
    }
    DWORD opened = GetLastError();
    return opened == ERROR_SHARING_VIOLATION || opened == ERROR_LOCK_VIOLATION ? opened : error;
}

}  // namespace

std::string folderOf(std::string_view path) {
    size_t slash = findLastBackslash(path);
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string parentFolder(std::string_view path) {
    if (lastCharacterIsBackslash(path)) path.remove_suffix(1);
    return folderOf(path);
}

std::string withoutTrailingBackslash(std::string path) {
    if (lastCharacterIsBackslash(path)) path.pop_back();
    return path;
}

ReplacementFile::ReplacementFile(const std::string& target, FileKeeper* keeper)
    : target_(target), keeper_(keeper) {
    file_ = FileHandle(createTemporaryBeside(folderOf(target), temporaryPath_));
    if (!file_.valid()) {
        error_ = GetLastError();
        discard();
    }
}

bool ReplacementFile::write(std::string_view data) {
    if (failed_ || !file_.valid()) return false;
    if (writeFailure() && writeFailure()(target_)) {
        failed_ = true;
        error_ = ERROR_DISK_FULL;
    } else if (SetLastError(0), !writeAll(file_.get(), data)) {
        // A short write without an error is a full disk.
        failed_ = true;
        error_ = GetLastError() ? GetLastError() : ERROR_DISK_FULL;
    }
    if (keeper_ && !failed_) {
        written_.size += data.size();
        written_.crc = crcOf(written_.crc, data);
    }
    return !failed_;
}

void setCommitCutForTests(std::function<bool(const std::string&, CommitStep)> cut) { commitCut() = std::move(cut); }

void setWriteFailureForTests(std::function<bool(const std::string&)> fail) { writeFailure() = std::move(fail); }

bool ReplacementFile::commit(bool flush) {
    if (failed_ || !file_.valid()) {
        discard();
        return false;
    }
    if (flush && !FlushFileBuffers(file_.get())) {
        error_ = GetLastError();
        discard();
        return false;
    }
    // A killed process leaves its temporary file and tells nobody.
    auto cut = [&](CommitStep step) {
        if (!commitCut() || !commitCut()(target_, step)) return false;
        file_.close();
        temporaryPath_.clear();
        keeper_ = nullptr;
        keeperTold_ = false;
        return true;
    };
    if (cut(CommitStep::Written)) return false;
    // The old file is kept only now, once the new one is whole: until then it
    // stays where the game reads it.
    if (keeper_) {
        SetLastError(0);
        if (keeper_->beforeReplace(target_, written_) == FileKeeper::Outcome::Refused) {
            // The keeper could not move the old file away.
            error_ = replaceObstacle(target_, GetLastError());
            keeper_ = nullptr;
            discard();
            return false;
        }
        keeperTold_ = true;
    }
    if (cut(CommitStep::Kept)) return false;
    bool moved = renameOpenFile(file_.get(), target_);
    file_.close();
    if (!moved) {
        // A read-only target refuses the rename: only then are its attributes
        // looked at, so the common case costs the rename alone.
        moved = MoveFileExA(temporaryPath_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
        if (!moved) {
            error_ = GetLastError();
            DWORD attributes = GetFileAttributesA(target_.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
                SetFileAttributesA(target_.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
                if (!(moved = MoveFileExA(temporaryPath_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)))
                    error_ = GetLastError();
        }
    }
    if (!moved) {
        error_ = replaceObstacle(target_, error_);
        discard();
        return false;
    }
    temporaryPath_.clear();
    keeper_ = nullptr;
    keeperTold_ = false;
    cut(CommitStep::Renamed);
    return true;
}

void ReplacementFile::discard() {
    file_.close();
    if (!temporaryPath_.empty()) DeleteFileA(temporaryPath_.c_str());
    temporaryPath_.clear();
    if (keeper_ && keeperTold_) keeper_->replaceFailed(target_);
    keeper_ = nullptr;
    keeperTold_ = false;
}

bool replaceFileContent(const std::string& path, std::string_view content) {
    ReplacementFile file(path);
    return file.write(content) && file.commit();
}

bool isReplacementTemporaryName(std::string_view fileName) {
    constexpr size_t prefix = sizeof kTemporaryPrefix - 1;
    if (fileName.size() != prefix + 8 + 4 || fileName.compare(0, prefix, kTemporaryPrefix) != 0 ||
        !equalsNoCase(fileName.substr(prefix + 8), ".tmp"))
        return false;
    for (char c : fileName.substr(prefix, 8))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

MoveAside moveFileAside(const std::string& path, const std::string& to) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open. The one open
    // both looks and moves: under Wine a move by name opens the file, asks
    // for its attributes and looks for the target first, each a server trip.
    FileHandle file(CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? MoveAside::Missing : MoveAside::Failed;
    }
    if (renameOpenFile(file.get(), to, false)) return MoveAside::Moved;
    if (GetLastError() != ERROR_PATH_NOT_FOUND || !makeFolders(folderOf(to))) return MoveAside::Failed;
    return renameOpenFile(file.get(), to, false) ? MoveAside::Moved : MoveAside::Failed;
}

bool fileStampOf(const std::string& path, FileStamp& stamp) {
    stamp = {};
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD done = 0;
        if (!ReadFile(file.get(), buffer.data(), DWORD(buffer.size()), &done, nullptr)) return false;
        if (done == 0) return true;
        stamp.size += done;
        stamp.crc = crcOf(stamp.crc, std::string_view(buffer.data(), done));
    }
}

bool fileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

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

bool readFileHead(const std::string& path, size_t limit, Bytes& out) {
    out.clear();
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    out.resize(limit);
    DWORD read = 0;
    if (!ReadFile(file.get(), out.data(), DWORD(limit), &read, nullptr)) {
        out.clear();
        return false;
    }
    out.resize(read);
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
