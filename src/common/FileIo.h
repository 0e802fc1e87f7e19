#pragma once
// Whole-file reads and writes with GBK paths.
#include "common/Handles.h"
#include "common/Text.h"
#include "core/FileStamp.h"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

// The folder a path lies in, with its backslash ("a\\b\\c.lua" gives
// "a\\b\\"), GBK-aware; empty without one.
std::string folderOf(std::string_view path);
// The folder that holds a folder or file: one trailing backslash dropped
// first ("D:\\Game\\bin\\zhcn\\" gives "D:\\Game\\bin\\"); empty without one.
std::string parentFolder(std::string_view path);
std::string withoutTrailingBackslash(std::string path);

// A junction or symbolic link: never walked into, since it may lead anywhere,
// its own parent included.
inline bool isLink(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
// How deep a walk of a game's folders goes: far below any real plug-in's.
inline constexpr int kMaxTreeDepth = 32;

// Calls visit(name, attributes) with every entry of folder (ending with "\\")
// but "." and "..", in the platform's order; false when the folder cannot be
// listed. The one folder walk: callers bound their depth by kMaxTreeDepth and
// never walk into a link.
template <class Visit>
bool forEachEntry(const std::string& folder, Visit visit) {
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search.valid()) return false;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") visit(name, found.dwFileAttributes);
    } while (FindNextFileA(search.get(), &found));
    return true;
}

// Writes every byte at the file's position; true when all went out.
bool writeAll(HANDLE file, std::string_view data);

bool readFileBytes(const std::string& path, Bytes& out);
// The file's first bytes, at most limit of them (fewer when it is shorter).
bool readFileHead(const std::string& path, size_t limit, Bytes& out);
// Replaces the file's content; false when it cannot be written completely.
bool writeFileBytes(const std::string& path, const Bytes& content);

// The stamp of a file as it is now; false when it cannot be read.
bool fileStampOf(const std::string& path, FileStamp& stamp);

// Told before a file is written in place of path, so that the file there can
// be kept elsewhere first (an update that can be undone). Called on the thread
// that writes; implementations shared by several threads lock themselves.
class FileKeeper {
public:
    enum class Outcome {
        Refused,       // the file there could not be kept: leave it as it is
        NothingMoved,  // no file there (noted as new), or one this keeper has seen
        MovedAway,     // the file there is kept elsewhere and its place is free
        Kept,          // the file there is kept elsewhere too and stays until replaced
    };
    virtual ~FileKeeper() = default;
    // incoming: the stamp of the file about to take path's place.
    virtual Outcome beforeReplace(const std::string& path, const FileStamp& incoming) = 0;
    // The write that beforeReplace allowed did not happen: undo what it did.
    virtual void replaceFailed(const std::string& path) = 0;
};

// The steps of a commit, for tests that cut one short as a killed process
// would: the new file is whole, the old one is kept, the new one is in place.
enum class CommitStep { Written, Kept, Renamed };
// Called at every step of every commit while set; returning true ends the
// commit there without any clean-up (its temporary file stays, the keeper
// hears nothing more). Tests only.
void setCommitCutForTests(std::function<bool(const std::string& target, CommitStep step)> cut);
// Called at every write of every ReplacementFile while set; returning true
// makes that write fail as on a full disk. Tests only.
void setWriteFailureForTests(std::function<bool(const std::string& target)> fail);

// A new file beside a target, written and then put in the target's place in
// one rename; until commit() succeeds the target is untouched, and a file
// that is not committed is removed. Every writer of a file the program does
// not own outright (game files, caches, downloads) goes through it.
//
// With a keeper, the keeper is told at commit, once the new file is whole, so
// that it can keep the old one first; when the rename then fails it is told
// again and puts the old one back. A refusal leaves the target untouched.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& target, FileKeeper* keeper = nullptr);
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool valid() const { return file_.valid(); }
    HANDLE handle() const { return file_.get(); }
    const std::string& temporaryPath() const { return temporaryPath_; }
    bool write(std::string_view data);
    // Flushes when asked, closes and renames over the target (a read-only
    // target is made writable first). False leaves the target as it was.
    bool commit(bool flush = true);
    void discard();
    // The system's error code of the step that failed (the temporary file,
    // a write or the rename); 0 while nothing failed or when none was given.
    unsigned long error() const { return error_; }

private:
    std::string target_, temporaryPath_;
    FileHandle file_;
    bool failed_ = false;
    unsigned long error_ = 0;
    FileKeeper* keeper_ = nullptr;
    bool keeperTold_ = false;  // the keeper may have moved the old file away
    FileStamp written_;        // kept only for a keeper
};

// The whole content through a ReplacementFile.
bool replaceFileContent(const std::string& path, std::string_view content);
// Names the temporary files of ReplacementFile have ("~vdr" + hex + ".tmp"),
// so that files left by a killed process can be found and removed.
bool isReplacementTemporaryName(std::string_view fileName);

// Moves the file at path to `to`, which must not exist yet, through one
// handle: a folder is never taken for a file, and a link moves as the link.
// Missing folders of `to` are made.
enum class MoveAside { Moved, Missing, Failed };
MoveAside moveFileAside(const std::string& path, const std::string& to);

bool fileExists(const std::string& path);
bool isFolder(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool makeFolders(const std::string& folder);
