#include "plugins/UpdateBackup.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/Handles.h"
#include "common/SafePath.h"
#include "common/Text.h"
#include "core/Gbk.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>

namespace {

constexpr size_t kMaxManifestBytes = 32u << 20;
constexpr size_t kNamesInText = 5;

std::function<bool(const std::string&)>& restoreCut() {
    static std::function<bool(const std::string&)> cut;
    return cut;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }
bool isDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Paths compare without regard to ASCII case, as the file system does; GBK
// trail bytes are left as they are.
std::string folded(std::string_view path) {
    std::string out(path);
    for (size_t i = 0; i < out.size(); i += gbkCharacterWidth(out, i))
        out[i] = out[i] == '/' ? '\\' : lowerAsciiChar(out[i]);
    return out;
}

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the empty folders from folder (below base) upwards, base itself never.
void removeEmptyParents(const std::string& base, std::string relativeFolder) {
    while (!relativeFolder.empty()) {
        std::string path = base + withoutTrailingBackslash(relativeFolder);
        if (!RemoveDirectoryA(path.c_str())) return;
        relativeFolder = folderOf(withoutTrailingBackslash(relativeFolder));
    }
}

struct ManifestLine {
    char kind = 0;
    std::string relative, quarantineName;
    FileStamp stamp;  // 'W': what the run wrote at relative
};

bool parseStamp(const std::string& size, const std::string& crc, FileStamp& stamp) {
    if (!isDigits(size) || size.size() > 19 || crc.empty() || crc.size() > 8) return false;
    for (char ch : crc)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    stamp.size = std::strtoull(size.c_str(), nullptr, 10);
    stamp.crc = std::strtoul(crc.c_str(), nullptr, 16);
    return true;
}

// Keeps the file at path as `to` without taking it from its place: a second
// name for the same file (one call, nothing copied), or, where the volume has
// no such names, a copy. A link moves aside as the link: it is not game data.
MoveAside keepBeside(const std::string& path, const std::string& to) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (CreateHardLinkA(to.c_str(), path.c_str(), nullptr)) return MoveAside::Moved;
        DWORD error = GetLastError();
        DWORD attributes = attributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return MoveAside::Missing;
        if (isDirectory(attributes)) return MoveAside::Failed;
        if (isLink(attributes)) return moveFileAside(path, to);
        if (error == ERROR_PATH_NOT_FOUND && attempt == 0) {
            if (!makeFolders(folderOf(to))) return MoveAside::Failed;
            continue;
        }
        break;
    }
    return CopyFileA(path.c_str(), to.c_str(), TRUE) ? MoveAside::Moved : MoveAside::Failed;
}

// The kept files are the files of the run folder themselves (the manifest
// only names them), so that a run killed before its manifest was written
// loses nothing. Links and names the path rule refuses are not taken.
void scanKeptFiles(const std::string& folder, const std::string& relative, int depth,
                   std::vector<ManifestLine>& lines) {
    if (depth > kMaxTreeDepth) return;
    std::vector<std::string> subfolders;
    forEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        if (isLink(attributes) || !isSafeComponent(name)) return;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) subfolders.push_back(name);
        else if (depth > 0 || folded(name) != folded(kBackupManifestName)) lines.push_back({'K', relative + name, {}, {}});
    });
    for (const std::string& name : subfolders)
        scanKeptFiles(folder + name + "\\", relative + name + "\\", depth + 1, lines);
}

// The run's lines: the manifest's added files, removed folders and isolated
// folders that keep the path rule (the others are returned in bad), then the
// kept files found in the run folder.
std::vector<ManifestLine> readManifest(const std::string& runFolder, std::vector<std::string>* bad) {
    std::vector<ManifestLine> lines;
    scanKeptFiles(runFolder, {}, 0, lines);
    Bytes content;
    std::string path = runFolder + kBackupManifestName;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return lines;  // none written
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.nFileSizeHigh != 0 ||
        data.nFileSizeLow > kMaxManifestBytes || !readFileBytes(path, content)) {
        if (bad) bad->push_back(kBackupManifestName);
        return lines;
    }
    std::string text = textOf(content);
    // A last line without its end was cut short by a killed run, before the
    // file it names was landed.
    text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    // A file added, its write failed and added again: the manifest written as
    // the run went names it twice. Exclusion-list lines repeat by right.
    std::set<std::string> seen;
    for (std::string line : splitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> fields = splitText(line, '\t');
        ManifestLine entry;
        bool ok = fields.size() >= 2 && fields[0].size() == 1;
        if (ok) {
            entry.kind = fields[0][0];
            entry.relative = fields[1];
            switch (entry.kind) {
            case 'K':
            case 'A': ok = fields.size() == 2 && isSafeRelativePath(entry.relative); break;
            case 'F': ok = fields.size() == 2 && isSafeRelativePath(entry.relative, true); break;
            case 'X':
            case 'U': ok = fields.size() == 2 && isSafeComponent(entry.relative); break;
            case 'W':
                ok = fields.size() == 4 && isSafeRelativePath(entry.relative) &&
                     parseStamp(fields[2], fields[3], entry.stamp);
                break;
            case 'I':
                ok = fields.size() == 3 && isSafeComponent(entry.relative) && isSafeComponent(fields[2]);
                if (ok) entry.quarantineName = fields[2];
                break;
            default: ok = false;
            }
        }
        if (!ok) {
            if (bad) bad->push_back(line.substr(0, 260));
        } else if (entry.kind != 'K' && (entry.kind != 'A' || seen.insert(folded(entry.relative)).second)) {
            lines.push_back(std::move(entry));
        }
    }
    return lines;
}

std::string manifestText(const std::vector<ManifestLine>& lines) {
    std::string text;
    for (const ManifestLine& line : lines) {
        text += line.kind;
        text += '\t';
        text += line.relative;
        if (line.kind == 'I') text += '\t' + line.quarantineName;
        if (line.kind == 'W') {
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08lX", line.stamp.crc);
            text += '\t' + std::to_string(line.stamp.size) + '\t' + crc;
        }
        text += "\r\n";
    }
    return text;
}

// The lines left for another attempt, with the stamps of their files.
std::vector<ManifestLine> withStamps(std::vector<ManifestLine> left, const std::vector<ManifestLine>& all) {
    std::set<std::string> names;
    for (const ManifestLine& line : left) names.insert(folded(line.relative));
    for (const ManifestLine& line : all)
        if (line.kind == 'W' && names.count(folded(line.relative))) left.push_back(line);
    return left;
}

int countedFiles(const std::vector<ManifestLine>& lines) {
    // Files and isolated folders; removed folders and exclusion-list changes come with them.
    return int(std::count_if(lines.begin(), lines.end(), [](const ManifestLine& l) {
        return l.kind == 'K' || l.kind == 'A' || l.kind == 'I';
    }));
}

// A run folder's name: "n-yyyymmdd-hhmmss", the run's number and the time it
// began. The clock may be wrong, so only the number orders runs. Earlier
// versions named runs by the time alone, with "-n" for runs of the same second.
struct RunName {
    long long number = 0;  // 0: a run of an earlier version
    std::string stamp;     // yyyymmdd-hhmmss
    long sameSecond = 1;
};
constexpr long long kMaxRunNumber = 999999999;

bool isTimeStamp(std::string_view text) {
    return text.size() == 15 && text[8] == '-' && isDigits(text.substr(0, 8)) && isDigits(text.substr(9, 6));
}

std::optional<RunName> parseRunName(std::string_view name) {
    size_t dash = name.find('-');
    if (dash != std::string_view::npos && dash >= 1 && dash <= 9 && name.size() == dash + 16 && name[0] != '0' &&
        isDigits(name.substr(0, dash)) && isTimeStamp(name.substr(dash + 1)))
        return RunName{std::strtoll(std::string(name.substr(0, dash)).c_str(), nullptr, 10),
                       std::string(name.substr(dash + 1)), 1};
    if (name.size() < 15 || !isTimeStamp(name.substr(0, 15))) return std::nullopt;
    if (name.size() == 15) return RunName{0, std::string(name), 1};
    if (name[15] != '-' || name.size() > 20 || !isDigits(name.substr(16))) return std::nullopt;
    return RunName{0, std::string(name.substr(0, 15)), std::strtol(std::string(name.substr(16)).c_str(), nullptr, 10)};
}

// A reparse point (junction, symbolic link) at relative or in a folder on the
// way to it below base: followed, it could lead anywhere outside the game.
// The walk stops where nothing is there any more.
bool passesLink(const std::string& base, const std::string& relative) {
    std::string path = base;
    for (const std::string& part : pathComponents(relative)) {
        if (part.empty()) break;
        path += part;
        DWORD attributes = attributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (isLink(attributes)) return true;
        path += '\\';
    }
    return false;
}

// Same size and content: a second name of the file, or a copy of it.
bool sameContent(const std::string& a, const std::string& b) {
    FileStamp first, second;
    return fileStampOf(a, first) && fileStampOf(b, second) && first == second;
}

// A restore under way: "<run>.restore" beside the run folder names the run
// that keeps what the restore sets aside. It is written before anything
// moves and removed when the restore ends.
std::string restoreMarkerOf(const std::string& gameFolder, const std::string& runName) {
    return backupFolderOf(gameFolder) + runName + ".restore";
}

// The run that runName's cut-off restore set files aside in; empty when
// runName is not being restored or the marker names no run folder.
std::string keptRunOfRestore(const std::string& gameFolder, const std::string& runName) {
    Bytes content;
    if (!readFileHead(restoreMarkerOf(gameFolder, runName), 64, content)) return {};
    std::string name = textOf(content);
    name = name.substr(0, name.find_first_of("\r\n"));
    if (!isBackupRunName(name) || name == runName) return {};
    DWORD attributes = attributesOf(backupFolderOf(gameFolder) + name);
    return isDirectory(attributes) && !isLink(attributes) ? name : std::string();
}

// A run with its restore marker and, when that names one, the run of what the
// cut-off restore set aside: they go together. keep is never removed.
void removeRun(const std::string& gameFolder, const std::string& name, const std::string& keep) {
    std::string kept = keptRunOfRestore(gameFolder, name);
    removePluginFolder(backupFolderOf(gameFolder) + name + "\\");
    DeleteFileA(restoreMarkerOf(gameFolder, name).c_str());
    if (!kept.empty() && kept != keep) removePluginFolder(backupFolderOf(gameFolder) + kept + "\\");
}

}  // namespace

bool isBackupRunName(const std::string& name) { return parseRunName(name).has_value(); }

std::string backupRunDate(const std::string& runName) {
    std::optional<RunName> run = parseRunName(runName);
    if (!run) return runName;
    const std::string& t = run->stamp;
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(9, 2) + ":" + t.substr(11, 2) +
           ":" + t.substr(13, 2);
}

std::vector<std::string> backupRunNames(const std::string& gameFolder) {
    std::vector<std::string> folders;
    for (const std::string& name : listSubfolders(backupFolderOf(gameFolder)))
        if (isBackupRunName(name) && !isLink(attributesOf(backupFolderOf(gameFolder) + name))) folders.push_back(name);
    // The runs of earlier versions carry no number: they come first, by their
    // time and then by their same-second count; the numbered ones by number.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        RunName ra = *parseRunName(a), rb = *parseRunName(b);
        return std::tie(ra.number, ra.stamp, ra.sameSecond) < std::tie(rb.number, rb.stamp, rb.sameSecond);
    });
    // The run of what a cut-off restore set aside is not offered while that
    // restore waits to go on.
    std::set<std::string> hidden;
    for (const std::string& name : folders) {
        std::string kept = keptRunOfRestore(gameFolder, name);
        if (!kept.empty()) hidden.insert(kept);
    }
    std::vector<std::string> names;
    for (const std::string& name : folders)
        if (!hidden.count(name)) names.push_back(name);
    return names;
}

BackupRun lastBackupRun(const std::string& gameFolder) {
    std::vector<std::string> names = backupRunNames(gameFolder);
    BackupRun run;
    // A folder that holds nothing at all (a process killed as its run began)
    // is passed over.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        std::vector<std::string> bad;
        std::vector<ManifestLine> lines = readManifest(backupFolderOf(gameFolder) + *name + "\\", &bad);
        if (lines.empty() && bad.empty() && keptRunOfRestore(gameFolder, *name).empty()) continue;
        run.name = *name;
        run.files = countedFiles(lines);
        break;
    }
    return run;
}

UpdateBackup::UpdateBackup(const std::string& gameFolder)
    : gameFolder_(gameFolder), interfaceFolder_(interfaceFolderOf(gameFolder)) {}

UpdateBackup::UpdateBackup(const std::string& gameFolder, const std::string& runName) : UpdateBackup(gameFolder) {
    const std::string folder = backupFolderOf(gameFolder) + runName + "\\";
    DWORD attributes = attributesOf(withoutTrailingBackslash(folder));
    if (gameFolder.empty() || !isBackupRunName(runName) || !isDirectory(attributes) || isLink(attributes)) return;
    runName_ = runName;
    runFolder_ = folder;
    for (const ManifestLine& line : readManifest(folder, nullptr)) {
        const std::string key = folded(line.relative);
        auto seen = touched_.find(key);
        switch (line.kind) {
        case 'K':
        case 'A':
            if (seen != touched_.end()) break;
            touched_[key] = entries_.size();
            entries_.push_back({Kind(line.kind), line.relative, {}, false, std::nullopt, true});
            break;
        case 'W':
            if (seen != touched_.end()) entries_[seen->second].written = line.stamp;
            break;
        default: entries_.push_back({Kind(line.kind), line.relative, line.quarantineName, false, std::nullopt});
        }
    }
}

std::string UpdateBackup::relativeOf(const std::string& path) const {
    if (gameFolder_.empty() || path.size() <= interfaceFolder_.size() ||
        folded(path.substr(0, interfaceFolder_.size())) != folded(interfaceFolder_))
        return {};
    std::string relative = path.substr(interfaceFolder_.size());
    if (!isSafeRelativePath(relative)) return {};
    return joinTexts(pathComponents(relative), "\\");  // one separator kind
}

bool UpdateBackup::ensureRunFolder() {
    if (!runFolder_.empty()) return true;
    const std::string base = backupFolderOf(gameFolder_);
    if (!makeFolders(base)) return false;
    // One more than every run there, whatever their times say.
    auto numbersOf = [&] {
        std::vector<std::pair<long long, std::string>> numbers;
        for (const std::string& name : listSubfolders(base))
            if (std::optional<RunName> run = parseRunName(name)) numbers.push_back({run->number, name});
        return numbers;
    };
    long long next = 1;
    for (const auto& [number, name] : numbersOf()) next = std::max(next, number + 1);
    const std::string stamp = localTimeStamp();
    for (int attempt = 0; attempt < 100 && next <= kMaxRunNumber; ++attempt, ++next) {
        std::string name = std::to_string(next) + "-" + stamp;
        if (!CreateDirectoryA((base + name).c_str(), nullptr)) {
            if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
            continue;
        }
        // A run begun at the same moment in another second may hold the same
        // number: the one that finds the other after making its folder gives
        // the number up, so two never keep it.
        auto numbers = numbersOf();
        if (std::any_of(numbers.begin(), numbers.end(), [&](const auto& n) { return n.first == next && n.second != name; })) {
            RemoveDirectoryA((base + name).c_str());
            continue;
        }
        runName_ = name;
        runFolder_ = base + name + "\\";
        return true;
    }
    return false;
}

void UpdateBackup::fail(const std::string& relative) {
    failed_.push_back(relative);
    logLine("backup failed: " + relative);
}

bool UpdateBackup::addEntry(Kind kind, const std::string& relative, const std::string& quarantineName,
                            const std::optional<FileStamp>& written) {
    if (kind == Kind::Kept || kind == Kind::Added) touched_[folded(relative)] = entries_.size();
    entries_.push_back({kind, relative, quarantineName, false, written});
    return journalLocked(entryText(entries_.back()));
}

std::string UpdateBackup::entryText(const Entry& entry, bool stampOnly) const {
    std::vector<ManifestLine> lines;
    if (!stampOnly) lines.push_back({char(entry.kind), entry.relative, entry.quarantineName, {}});
    if (entry.written) lines.push_back({'W', entry.relative, {}, *entry.written});
    return manifestText(lines);
}

// Not flushed: the connections wait on this lock, and a flush under Wine costs
// as much as hundreds of files. What was written stays when the process is
// killed; the manifest written at the end is flushed.
bool UpdateBackup::journalLocked(const std::string& text) {
    std::string out = text;
    if (!journal_.valid() && !runFolder_.empty()) {
        journal_ = FileHandle(CreateFileA((runFolder_ + kBackupManifestName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{}, last{};
        char end = '\n';
        DWORD read = 0;
        // A line that a killed attempt cut short: the next begins a line of its own.
        if (journal_.valid() && GetFileSizeEx(journal_.get(), &size) && size.QuadPart > 0) {
            last.QuadPart = size.QuadPart - 1;
            if (SetFilePointerEx(journal_.get(), last, nullptr, FILE_BEGIN) &&
                ReadFile(journal_.get(), &end, 1, &read, nullptr) && read == 1 && end != '\n')
                out = "\r\n" + out;
        }
        if (journal_.valid() && !SetFilePointerEx(journal_.get(), LARGE_INTEGER{}, nullptr, FILE_END)) journal_.close();
    }
    if (journal_.valid() && writeAll(journal_.get(), out)) return true;
    if (!journalFailed_) fail(kBackupManifestName);
    journalFailed_ = true;
    return false;
}

FileKeeper::Outcome UpdateBackup::keep(std::unique_lock<std::mutex>& lock, const std::string& relative,
                                       const std::optional<FileStamp>& incoming) {
    const bool removing = !incoming;
    const std::string path = interfaceFolder_ + relative;
    const std::string key = folded(relative);
    // One call at a time for a file: the connections land different files,
    // but a manifest may name one file twice.
    idle_.wait(lock, [&] { return !inFlight_.count(key); });
    auto seen = touched_.find(key);
    if (seen != touched_.end() && !entries_[seen->second].dropped) {
        // Kept by an attempt that was cut off: unless the file there is still
        // the one kept, the run has no room for it.
        const Entry& entry = entries_[seen->second];
        if (entry.earlier && entry.kind == Kind::Kept && !sameContent(path, runFolder_ + relative)) {
            fail(relative);
            return Outcome::Refused;
        }
        // This run put the file there: the old one is kept already, or there was none.
        if (!removing) {
            pending_.erase(seen->first);
            rewrites_[key] = entries_[seen->second].written;
            entries_[seen->second].written = incoming;
            journalLocked(entryText(entries_[seen->second], true));
            return Outcome::NothingMoved;
        }
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileA(path.c_str()) || !fileExists(path)) return Outcome::NothingMoved;
        fail(relative);
        return Outcome::Refused;
    }
    // The file system work runs without the lock: under load each move waits
    // on the system, and the connections' moves then overlap.
    inFlight_.insert(key);
    struct Done {
        UpdateBackup& self;
        const std::string& key;
        ~Done() {
            self.inFlight_.erase(key);
            self.idle_.notify_all();
        }
    } done{*this, key};
    // The one name in a run folder that is not a kept file. A new file needs
    // the run folder too: its manifest names it.
    if ((key == folded(kBackupManifestName) && attributesOf(path) != INVALID_FILE_ATTRIBUTES) || !ensureRunFolder()) {
        fail(relative);
        return Outcome::Refused;
    }
    const std::string kept = runFolder_ + relative;
    lock.unlock();
    // A file to be replaced stays where it is until the new one is renamed
    // over it: its place is never empty, whenever the process may die.
    MoveAside moved = removing ? moveFileAside(path, kept) : keepBeside(path, kept);
    // A folder where the file belongs is refused without being named: nothing can replace it.
    bool folderThere = moved == MoveAside::Failed && isFolder(path);
    lock.lock();
    if (moved == MoveAside::Missing) {
        if (removing) return Outcome::NothingMoved;
        // A new file the manifest does not name would stay at a restore.
        if (!addEntry(Kind::Added, relative, {}, incoming)) {
            entries_.back().dropped = true;
            touched_.erase(key);
            fail(relative);
            return Outcome::Refused;
        }
        pending_.insert(key);
        return Outcome::NothingMoved;
    }
    if (moved == MoveAside::Failed) {
        if (!folderThere) fail(relative);
        return Outcome::Refused;
    }
    addEntry(Kind::Kept, relative, {}, incoming);
    if (removing) return Outcome::MovedAway;
    pending_.insert(key);
    return Outcome::Kept;
}

FileKeeper::Outcome UpdateBackup::beforeReplace(const std::string& path, const FileStamp& incoming) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ = false;
    std::string relative = relativeOf(path);
    if (relative.empty()) {
        fail(path);
        return Outcome::Refused;
    }
    return keep(lock, relative, incoming);
}

void UpdateBackup::replaceFailed(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string relative = relativeOf(path);
    if (relative.empty()) return;
    auto rewrite = rewrites_.find(folded(relative));
    auto seen = touched_.find(folded(relative));
    if (rewrite != rewrites_.end() && seen != touched_.end()) {
        Entry& entry = entries_[seen->second];
        entry.written = rewrite->second;
        rewrites_.erase(rewrite);
        if (entry.written) journalLocked(entryText(entry, true));
        return;
    }
    if (pending_.erase(folded(relative)) == 0 || seen == touched_.end()) return;
    Entry& entry = entries_[seen->second];
    if (entry.dropped) return;
    // The old file never left its place: only the kept copy goes.
    if (entry.kind == Kind::Kept && !DeleteFileA((runFolder_ + relative).c_str())) return;
    entry.dropped = true;
    touched_.erase(seen);
}


bool UpdateBackup::removeFile(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ = false;
    std::string relative = relativeOf(path);
    if (relative.empty() || !fileExists(path)) return false;
    return keep(lock, relative, std::nullopt) != Outcome::Refused;
}

bool UpdateBackup::removeTree(std::unique_lock<std::mutex>& lock, const std::string& folder,
                              const std::string& relative, int depth) {
    if (depth > kMaxTreeDepth) {
        fail(relative);
        return false;
    }
    bool ok = true;
    std::vector<std::string> subfolders;
    forEachEntry(folder, [&](const std::string& name, DWORD attributes) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A name the path rule refuses cannot be kept: it is left in place.
            if (!isSafeComponent(name)) {
                fail(relative + name);
                ok = false;
            } else {
                ok = keep(lock, relative + name, std::nullopt) != Outcome::Refused && ok;
            }
        } else if (isLink(attributes)) {
            ok = RemoveDirectoryA((folder + name).c_str()) && ok;  // the link, never its target
        } else {
            subfolders.push_back(name);
        }
    });
    for (const std::string& name : subfolders) {
        if (!isSafeComponent(name)) {
            fail(relative + name + "\\");
            ok = false;
            continue;
        }
        ok = removeTree(lock, folder + name + "\\", relative + name + "\\", depth + 1) && ok;
    }
    addEntry(Kind::Folder, relative);
    std::string self = withoutTrailingBackslash(folder);
    SetFileAttributesA(self.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryA(self.c_str()) && ok;
}

bool UpdateBackup::removeFolder(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ = false;
    std::string folder = withTrailingBackslash(path);
    std::string relative = relativeOf(withoutTrailingBackslash(folder));
    DWORD attributes = attributesOf(withoutTrailingBackslash(folder));
    if (relative.empty() || !isDirectory(attributes)) return false;
    // A plug-in folder that is itself a link goes as the link.
    if (isLink(attributes)) return RemoveDirectoryA(withoutTrailingBackslash(folder).c_str());
    return removeTree(lock, folder, relative + "\\", 0);
}

void UpdateBackup::noteIsolated(const std::string& folder, const std::string& quarantineName) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = false;
    if (!isSafeComponent(folder) || !isSafeComponent(quarantineName)) return;
    if (!ensureRunFolder()) {
        fail(folder + "\\");
        return;
    }
    addEntry(Kind::Isolated, folder, quarantineName);
}

void UpdateBackup::noteExclusion(const std::string& folder, bool excluded) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = false;
    if (!isSafeComponent(folder)) return;
    if (!ensureRunFolder()) {
        fail(folder + "\\");
        return;
    }
    addEntry(excluded ? Kind::Excluded : Kind::Included, folder);
}

void UpdateBackup::writeManifestLocked() {
    journal_.close();
    std::string text;
    for (const Entry& entry : entries_)
        if (!entry.dropped) text += entryText(entry);
    if (text.empty() || !ensureRunFolder()) return;
    // Through a rename: a process killed now leaves the manifest so far.
    if (!replaceFileContent(runFolder_ + kBackupManifestName, text)) fail(kBackupManifestName);
}

void UpdateBackup::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    bool changed = std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.dropped; });
    if (changed) {
        writeManifestLocked();
    } else if (!runFolder_.empty()) {
        journal_.close();
        removePluginFolder(runFolder_);
        RemoveDirectoryA(withoutTrailingBackslash(backupFolderOf(gameFolder_)).c_str());  // only when empty
        runFolder_.clear();
        runName_.clear();
    }
    if (!changed) return;
    std::vector<std::string> runs = backupRunNames(gameFolder_);
    for (size_t i = 0; i + kKeptBackupRuns < runs.size(); ++i)
        if (runs[i] != runName_) removeRun(gameFolder_, runs[i], runName_);
}

bool UpdateBackup::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = false;
    return ensureRunFolder();
}

void UpdateBackup::abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    journal_.close();
}

int UpdateBackup::changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.dropped; }));
}

std::vector<std::string> UpdateBackup::failedNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::string UpdateBackup::runName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runName_;
}

RestoreResult restoreBackupRun(const std::string& gameFolder, const std::string& runName) {
    RestoreResult result;
    if (gameFolder.empty() || !isBackupRunName(runName)) {
        result.noRun = true;
        return result;
    }
    const std::string runFolder = backupFolderOf(gameFolder) + runName + "\\";
    const std::string interfaceFolder = interfaceFolderOf(gameFolder);
    const std::string quarantine = quarantineFolderOf(gameFolder);
    DWORD runAttributes = attributesOf(withoutTrailingBackslash(runFolder));
    if (!isDirectory(runAttributes) || isLink(runAttributes)) {
        result.noRun = true;
        return result;
    }
    std::vector<ManifestLine> lines = readManifest(runFolder, &result.failedNames);
    std::vector<ManifestLine> left;  // what stays in the run for another attempt
    auto failed = [&](const ManifestLine& line, const std::string& name) {
        result.failedNames.push_back(name);
        logLine("restore failed: " + name);
        left.push_back(line);
    };
    // A file the game or the player changed after the run is not what the run
    // wrote: it goes into a run of its own, so that it can be restored too.
    std::map<std::string, FileStamp> written;
    for (const ManifestLine& line : lines)
        if (line.kind == 'W') written[folded(line.relative)] = line.stamp;
    // Before anything moves, the run is marked as being restored, with the run
    // that keeps what this restore sets aside: a restore cut off is taken up
    // again by the next one, never that run in its place.
    const std::string marker = restoreMarkerOf(gameFolder, runName);
    const std::string keptName = keptRunOfRestore(gameFolder, runName);
    const bool continued = !keptName.empty();
    std::optional<UpdateBackup> changes;
    if (continued) changes.emplace(gameFolder, keptName);
    else changes.emplace(gameFolder);
    if (!changes->open() || !replaceFileContent(marker, changes->runName() + "\r\n")) {
        changes->finish();
        result.failedNames.push_back(runName + ".restore");
        return result;
    }
    auto changedSince = [&](const std::string& relative, const std::string& path, const std::string& keptCopy) {
        FileStamp now, kept;
        if (!fileStampOf(path, now)) return true;
        auto stamp = written.find(folded(relative));
        if (stamp != written.end() && stamp->second == now) return false;
        // A run cut off before its rename left the kept file in place as well.
        return keptCopy.empty() || !fileStampOf(keptCopy, kept) || kept != now;
    };
    // replacement: the file about to take its place, when one will. The
    // changed file then stays until that one is moved over it (a second name
    // keeps it), so the place is never empty; the new run records what the
    // restore put there, and undoing it restores no further run.
    auto keepChanged = [&](const std::string& relative, const std::string& path, const std::string& replacement) {
        FileStamp incoming;
        bool kept = replacement.empty()
                        ? changes->removeFile(path)
                        : fileStampOf(replacement, incoming) &&
                              changes->beforeReplace(path, incoming) != FileKeeper::Outcome::Refused;
        if (kept) result.keptChanged.push_back(relative);
        return kept;
    };

    // A killed process writes nothing more.
    auto cutHere = [&](const std::string& relative) {
        if (!restoreCut() || !restoreCut()(relative)) return false;
        changes->abandon();
        return true;
    };

    // The files the run added go first: a kept file may need their folder.
    for (const ManifestLine& line : lines) {
        if (line.kind != 'A') continue;
        std::string path = pathBelow(interfaceFolder, line.relative);
        if (passesLink(interfaceFolder, line.relative)) {
            failed(line, line.relative);
            continue;
        }
        DWORD attributes = attributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // gone already
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            failed(line, line.relative);
            continue;
        }
        if (cutHere(line.relative)) return result;
        if (changedSince(line.relative, path, {})) {
            if (!keepChanged(line.relative, path, {})) failed(line, line.relative);
            continue;
        }
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path.c_str())) {
            SetFileAttributesA(path.c_str(), attributes);
            failed(line, line.relative);
            continue;
        }
        ++result.removed;
        removeEmptyParents(interfaceFolder, folderOf(line.relative));
    }
    for (const ManifestLine& line : lines) {
        if (line.kind != 'I') continue;
        std::string from = pathBelow(quarantine, line.quarantineName), to = pathBelow(interfaceFolder, line.relative);
        if (continued && !isFolder(from) && isFolder(to)) continue;  // brought back by the attempt cut off
        if (passesLink(quarantine, line.quarantineName) || passesLink(interfaceFolder, line.relative) ||
            attributesOf(to) != INVALID_FILE_ATTRIBUTES || !isFolder(from) ||
            !MoveFileExA(from.c_str(), to.c_str(), 0)) {
            failed(line, line.relative + "\\");
            continue;
        }
        ++result.restored;
    }
    for (const ManifestLine& line : lines)
        if (line.kind == 'F' && (passesLink(interfaceFolder, line.relative) ||
                                 !makeFolders(pathBelow(interfaceFolder, line.relative, true))))
            failed(line, line.relative);
    for (const ManifestLine& line : lines) {
        if (line.kind != 'K') continue;
        std::string from = pathBelow(runFolder, line.relative), to = pathBelow(interfaceFolder, line.relative);
        if (!fileExists(from) || passesLink(interfaceFolder, line.relative)) {
            failed(line, line.relative);
            continue;
        }
        std::string folder = folderOf(line.relative);
        if (!folder.empty() && !makeFolders(interfaceFolder + folder)) {
            failed(line, line.relative);
            continue;
        }
        DWORD present = attributesOf(to);
        if (isDirectory(present)) {
            failed(line, line.relative);
            continue;
        }
        if (cutHere(line.relative)) return result;
        bool changed = present != INVALID_FILE_ATTRIBUTES && changedSince(line.relative, to, from);
        if (changed && !keepChanged(line.relative, to, from)) {
            failed(line, line.relative);
            continue;
        }
        if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(to.c_str(), present & ~DWORD(FILE_ATTRIBUTE_READONLY));
        if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            if (present != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(to.c_str(), present);
            if (changed) {
                // The changed file never left: its second name goes again.
                changes->replaceFailed(to);
                result.keptChanged.pop_back();
            }
            failed(line, line.relative);
            continue;
        }
        ++result.restored;
    }
    // The exclusion list as it was before the run.
    bool listChanged = false;
    for (const ManifestLine& line : lines) {
        if (line.kind == 'X' && isInUnList(line.relative)) {
            removeFromUnList(line.relative);
            listChanged = true;
        } else if (line.kind == 'U' && !isInUnList(line.relative)) {
            appState().unList.push_back(line.relative);
            listChanged = true;
        }
    }
    if (listChanged) saveUnList();
    changes->finish();
    result.keptRun = changes->runName();
    if (left.empty() && result.failedNames.empty()) {
        removePluginFolder(runFolder);
    } else if (!replaceFileContent(runFolder + kBackupManifestName, manifestText(withStamps(left, lines)))) {
        result.failedNames.push_back(kBackupManifestName);
    }
    DeleteFileA(marker.c_str());
    RemoveDirectoryA(withoutTrailingBackslash(backupFolderOf(gameFolder)).c_str());  // only when empty
    return result;
}

void setRestoreCutForTests(std::function<bool(const std::string&)> cut) { restoreCut() = std::move(cut); }

RestoreResult restoreLastBackupRun(const std::string& gameFolder) {
    RestoreResult result;
    DownloadGuard guard = DownloadGuard::take();
    if (!guard) {
        result.refused = true;
        return result;
    }
    BackupRun run = lastBackupRun(gameFolder);
    if (run.exists()) result = restoreBackupRun(gameFolder, run.name);
    else result.noRun = true;
    return result;
}

std::string restoreQuestionText(const BackupRun& run) {
    return "将把插件恢复到 " + backupRunDate(run.name) + " 那次更新之前的状态，共涉及" + std::to_string(run.files) +
           "个文件。\r\n\r\n确定要恢复吗？";
}

namespace {

std::string namesText(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamesInText; ++i) text += (i ? "、" : "") + names[i];
    if (names.size() > kNamesInText) text += "等";
    return text;
}

}  // namespace

std::string restoreResultText(const RestoreResult& result) {
    if (result.refused) return "插件正在下载中，请稍候再试。";
    if (result.noRun) return kNoBackupText;
    std::string counts = "放回" + std::to_string(result.restored) + "个文件，移除" + std::to_string(result.removed) +
                         "个文件";
    std::string changed;
    if (!result.keptChanged.empty()) {
        changed = std::to_string(result.keptChanged.size()) + "个文件在那次更新之后有改动（" +
                  namesText(result.keptChanged) + "），已另存为备份 " + backupRunDate(result.keptRun) +
                  "，需要时可再次恢复。";
    }
    if (result.failedNames.empty()) return "已恢复上次更新前的插件：" + counts + "。" + changed;
    return "恢复未全部完成：" + counts + "，" + std::to_string(result.failed()) + "个文件未能恢复（" +
           namesText(result.failedNames) + "）。" + changed;
}
