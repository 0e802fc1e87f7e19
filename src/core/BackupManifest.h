#pragma once
// The undo backup's run manifest and run folder names. Both are read from the
// game folder, where anyone may have written them: every line is checked
// against the path rule and a line that breaks it is named, never followed.
//
// A manifest is one line a change, fields split by tabs, lines ended by CR LF:
//   K <path>                      a file the run kept (the run folder holds it)
//   A <path>                      a file the run added
//   F <folder>\                   a folder the run removed
//   I <folder> <name>             a plug-in folder isolated as interfaceUnknown\<name>
//   X <folder> / U <folder>       a plug-in put on / taken off the exclusion list
//   W <path> <size> <CRC-32 hex>  what the run wrote at path
// Paths are below interface\; folders are plain names.
#include "core/FileStamp.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kBackupManifestName[] = "~VandraBackup.txt";
// Larger than any real run's manifest; a larger file is refused whole.
inline constexpr std::size_t kMaxManifestBytes = 32u << 20;

enum class LineKind : char {
    Kept = 'K',
    Added = 'A',
    Folder = 'F',
    Isolated = 'I',
    Excluded = 'X',
    Included = 'U',
    Written = 'W',
};

struct ManifestLine {
    LineKind kind = LineKind::Kept;
    std::string relative, quarantineName;
    FileStamp stamp;  // Written: what the run wrote at relative
    bool operator==(const ManifestLine&) const = default;
};

// Paths compare without regard to ASCII case, as the file system does, and
// with "/" as "\"; GBK trail bytes are left as they are.
std::string foldedPath(std::string_view path);

// The lines of a manifest's text that keep the path rule, in their order;
// every other line goes to bad (its first 260 bytes). A last line without its
// end was cut short by a killed run, before the file it names landed: it is
// dropped. Kept lines are checked but not returned: the run folder's files
// are what was kept. A file added twice (its first write failed) counts once.
std::vector<ManifestLine> parseManifestText(std::string_view text, std::vector<std::string>* bad);
// The text of lines, as parseManifestText reads it back.
std::string manifestText(const std::vector<ManifestLine>& lines);
// The lines left for another attempt, with the Written lines of their files from all.
std::vector<ManifestLine> withStamps(std::vector<ManifestLine> left, const std::vector<ManifestLine>& all);
// Files and isolated folders; removed folders and exclusion-list changes come with them.
int countedFiles(const std::vector<ManifestLine>& lines);

// A run folder's name: "n-yyyymmdd-hhmmss", the run's number and the time it
// began. The clock may be wrong, so only the number orders runs. Earlier
// versions named runs by the time alone, with "-n" for runs of the same second.
struct RunName {
    long long number = 0;  // 0: a run of an earlier version
    std::string stamp;     // yyyymmdd-hhmmss
    long sameSecond = 1;
};
inline constexpr long long kMaxRunNumber = 999999999;

std::optional<RunName> parseRunName(std::string_view name);
bool isBackupRunName(const std::string& name);
// The name of run number for a run begun at stamp (yyyymmdd-hhmmss).
std::string runFolderName(long long number, const std::string& stamp);
// Runs of earlier versions first, by their time and same-second count; the
// numbered ones by number. Both names must be run names.
bool runComesBefore(const std::string& a, const std::string& b);
// One kept run: its name and the number of files it changed (kept, added and
// isolated folders).
struct BackupRun {
    std::string name;
    int files = 0;
    bool exists() const { return !name.empty(); }
};

// "yyyy-mm-dd hh:mm:ss" of a run's name; another name as it is.
std::string backupRunDate(const std::string& runName);
