#pragma once
// The treasure and fishing helper: a package of the client's own format that is
// put into the first free key of the client's package list ("package.ini",
// section "SO3Client") and into its "pak" folder for one start of the game, and
// taken out again afterwards. The client's list is the client's: an entry is
// never lost, moved or cut short (keys after a gap, values of any length), and
// the file is rewritten only when something in it changes.
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kHelperPackageName[] = "Vandra.pak";
// Keys "0" to "36": the room the list has.
inline constexpr size_t kPackageListRoom = 37;
// A longer run of keys than this is not a list this program touches.
inline constexpr size_t kPackageListReadLimit = 1000;
// The client's INI files are read through the profile functions, which load a
// whole file: a larger one is not read at all.
inline constexpr unsigned long long kClientIniLimit = 1 << 20;
bool clientIniReadable(const std::string& path);
// The resource that carries the package bytes.
inline constexpr int kHelperPackageResource = 300;

// "true" when the path names an existing folder.
bool isDirectory(const std::string& path);

// Where the package goes for a client folder: the "pak" folder beside "bin" for
// a folder ending in \bin\zhcn\ (any letter case), else the one inside it.
std::string helperPackagePath(const std::string& clientFolder);

struct PackageList {
    std::vector<std::string> entries;
    // False when the run of keys went past kPackageListReadLimit: not touched then.
    bool complete = true;
};

// Keys "0", "1", ... of section "SO3Client" up to the first missing one (or
// one reading "NULL"), each value whole; a missing file gives an empty list,
// an oversized one an incomplete one.
PackageList readPackageList(const std::string& packageIni);
// Removes every entry equal to name (exact, case-sensitive); returns how many.
size_t removeAllEntries(std::vector<std::string>& entries, const std::string& name);
// Writes the entries to keys "0"... and deletes the keys after them up to the
// last key of the list as read (previousCount), so that no entry of the
// client's is left twice; keys after the list's gap are not touched.
void writePackageList(const std::string& packageIni, const std::vector<std::string>& entries,
                      size_t previousCount);

// The package file with exactly these bytes: one that differs is replaced
// through a temporary file. The "pak" folder is not created.
bool writeHelperPackageFile(const std::string& clientFolder, std::string_view bytes);
// True when no package file is left (also when there was none).
bool deleteHelperPackageFile(const std::string& clientFolder);

enum class HelperAdd {
    Added,
    NoClient,     // no folder, or no package.ini in it
    EmptyList,    // the client lists no package: nothing is added
    NoRoom,       // the list has no free key left in its room (keys "0" to "36")
    FileFailed,   // the package file could not be written: the list stays as it was
};
// Writes the package file, then puts the helper into the list's first free key
// (the key after its last entry), unless the list names it already.
HelperAdd addHelperPackageTo(const std::string& clientFolder, std::string_view bytes);

struct HelperRemoval {
    size_t entriesRemoved = 0;
    bool listWritten = false;
    // No package file left there (or no list to clean, so nothing was deleted).
    bool clean = false;
};
// Takes the helper out of the list (package.ini is written only when it named
// the helper): its key is freed, or, when an earlier version put it first, the
// entries after it move back down. Then deletes the package file, unless the
// list is empty or absent.
HelperRemoval removeHelperPackageFrom(const std::string& clientFolder);

// The built-in package bytes (the program's resource); empty when missing.
std::string_view helperPackageBytes();

// The program's operations, over appState() and the settings. The folder the
// helper went into is remembered in the settings until it has been taken out
// there, so an edition switch or a crash in between leaves nothing behind.
bool addHelperPackage();
int removeHelperPackage();
// The tick of 时钟_PAK检查: clean up while the game's window is absent.
void onPakCheckTimer();
bool gameWindowExists();
