#pragma once
// Whether the user may write into a folder, told before anything is written,
// and the one fix for a folder the user may not write: modify rights for the
// user on its tree.
#include <functional>
#include <string>

enum class FolderWrite {
    Writable,
    Denied,          // no right to create files there (a protected folder)
    WriteProtected,  // a read-only volume or medium
    Missing,         // no such folder
};

// Creates a probe file of a name no other run uses in folder (ending with
// "\") and removes it again; the only sure answer, whatever decides it (rights,
// a read-only volume, a security program). The probe is deleted by the system
// when its handle closes, so it never stays behind, not even after a crash.
FolderWrite probeFolderWrite(const std::string& folder);

// The first of the folders that exist and cannot be written, with its answer;
// an empty folder text when every one can be.
struct UnwritableFolder {
    std::string folder;
    FolderWrite reason = FolderWrite::Writable;
    explicit operator bool() const { return !folder.empty(); }
};
// A game folder and, where it exists, its interface\ folder: what the plug-in
// work, the helper package and the price data write into.
UnwritableFolder unwritableGameFolder(const std::string& gameFolder);
// The same for any list of folders (those missing are skipped).
UnwritableFolder firstUnwritableFolder(const std::initializer_list<std::string>& folders);

// What the user is told, naming the folder. programFolder: the program's own
// folder (the self-update) rather than a game folder.
std::string cannotWriteText(const UnwritableFolder& unwritable, bool programFolder = false);

// The "modify" right of the system's security dialog: read, write, run and delete.
inline constexpr unsigned long kModifyRights = 0x1301BF;

// The SID text ("S-1-5-21-...") of the user this process runs as; empty on failure.
std::string currentUserSid();

// Writes a folder's new access list (an ACL); the system's SetNamedSecurityInfo
// unless a test looks at the list first.
using AccessListWriter = std::function<unsigned long(const std::string& folder, const void* acl)>;

// Grants the user (a SID text) modify rights on folder, inherited by every
// file and folder below it, those there now and those created later; the
// other entries of its access list stay. Returns 0 or the system's error code.
unsigned long grantModifyRights(const std::string& folder, const std::string& userSid,
                                const AccessListWriter& write = {});
