#include "plugins/UpdateBackup.h"

#include "app/Log.h"
#include "app/Settings.h"
#include "common/Handles.h"
#include "common/SafePath.h"
#include "common/Text.h"
#include "plugins/PluginCatalogue.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

namespace {

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }
bool isDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
        else if (depth > 0 || foldedPath(name) != foldedPath(kBackupManifestName))
            lines.push_back({LineKind::Kept, relative + name, {}, {}});
    });
    for (const std::string& name : subfolders)
        scanKeptFiles(folder + name + "\\", relative + name + "\\", depth + 1, lines);
}

// Same size and content: a second name of the file, or a copy of it.
bool sameContent(const std::string& a, const std::string& b) {
    FileStamp first, second;
    return fileStampOf(a, first) && fileStampOf(b, second) && first == second;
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

std::vector<ManifestLine> readBackupRun(const std::string& runFolder, std::vector<std::string>* bad) {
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
    std::vector<ManifestLine> written = parseManifestText(textOf(content), bad);
    lines.insert(lines.end(), std::make_move_iterator(written.begin()), std::make_move_iterator(written.end()));
    return lines;
}

std::string restoreMarkerOf(const std::string& gameFolder, const std::string& runName) {
    return backupFolderOf(gameFolder) + runName + ".restore";
}

std::string keptRunOfRestore(const std::string& gameFolder, const std::string& runName) {
    Bytes content;
    if (!readFileHead(restoreMarkerOf(gameFolder, runName), 64, content)) return {};
    std::string name = textOf(content);
    name = name.substr(0, name.find_first_of("\r\n"));
    if (!isBackupRunName(name) || name == runName) return {};
    DWORD attributes = attributesOf(backupFolderOf(gameFolder) + name);
    return isDirectory(attributes) && !isLink(attributes) ? name : std::string();
}

std::vector<std::string> backupRunNames(const std::string& gameFolder) {
    std::vector<std::string> folders;
    for (const std::string& name : listSubfolders(backupFolderOf(gameFolder)))
        if (isBackupRunName(name) && !isLink(attributesOf(backupFolderOf(gameFolder) + name))) folders.push_back(name);
    // The runs of earlier versions carry no number: they come first, by their
    // time and then by their same-second count; the numbered ones by number.
    std::sort(folders.begin(), folders.end(), runComesBefore);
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
        std::vector<ManifestLine> lines = readBackupRun(backupFolderOf(gameFolder) + *name + "\\", &bad);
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
    for (const ManifestLine& line : readBackupRun(folder, nullptr)) {
        const std::string key = foldedPath(line.relative);
        auto seen = touched_.find(key);
        switch (line.kind) {
        case LineKind::Kept:
        case LineKind::Added:
            if (seen != touched_.end()) break;
            touched_[key] = entries_.size();
            entries_.push_back({line.kind, line.relative, {}, false, std::nullopt, true});
            break;
        case LineKind::Written:
            if (seen != touched_.end()) entries_[seen->second].written = line.stamp;
            break;
        default: entries_.push_back({line.kind, line.relative, line.quarantineName, false, std::nullopt});
        }
    }
}

std::string UpdateBackup::relativeOf(const std::string& path) const {
    if (gameFolder_.empty() || path.size() <= interfaceFolder_.size() ||
        foldedPath(path.substr(0, interfaceFolder_.size())) != foldedPath(interfaceFolder_))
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
        std::string name = runFolderName(next, stamp);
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

bool UpdateBackup::addEntry(LineKind kind, const std::string& relative, const std::string& quarantineName,
                            const std::optional<FileStamp>& written) {
    if (kind == LineKind::Kept || kind == LineKind::Added) touched_[foldedPath(relative)] = entries_.size();
    entries_.push_back({kind, relative, quarantineName, false, written});
    return journalLocked(entryText(entries_.back()));
}

std::string UpdateBackup::entryText(const Entry& entry, bool stampOnly) const {
    std::vector<ManifestLine> lines;
    if (!stampOnly) lines.push_back({entry.kind, entry.relative, entry.quarantineName, {}});
    if (entry.written) lines.push_back({LineKind::Written, entry.relative, {}, *entry.written});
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
    const std::string key = foldedPath(relative);
    // One call at a time for a file: the connections land different files,
    // but a manifest may name one file twice.
    idle_.wait(lock, [&] { return !inFlight_.count(key); });
    auto seen = touched_.find(key);
    if (seen != touched_.end() && !entries_[seen->second].dropped) {
        // Kept by an attempt that was cut off: unless the file there is still
        // the one kept, the run has no room for it.
        const Entry& entry = entries_[seen->second];
        if (entry.earlier && entry.kind == LineKind::Kept && !sameContent(path, runFolder_ + relative)) {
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
    if ((key == foldedPath(kBackupManifestName) && attributesOf(path) != INVALID_FILE_ATTRIBUTES) ||
        !ensureRunFolder()) {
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
        if (!addEntry(LineKind::Added, relative, {}, incoming)) {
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
    addEntry(LineKind::Kept, relative, {}, incoming);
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
    auto rewrite = rewrites_.find(foldedPath(relative));
    auto seen = touched_.find(foldedPath(relative));
    if (rewrite != rewrites_.end() && seen != touched_.end()) {
        Entry& entry = entries_[seen->second];
        entry.written = rewrite->second;
        rewrites_.erase(rewrite);
        if (entry.written) journalLocked(entryText(entry, true));
        return;
    }
    if (pending_.erase(foldedPath(relative)) == 0 || seen == touched_.end()) return;
    Entry& entry = entries_[seen->second];
    if (entry.dropped) return;
    // The old file never left its place: only the kept copy goes.
    if (entry.kind == LineKind::Kept && !DeleteFileA((runFolder_ + relative).c_str())) return;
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
    addEntry(LineKind::Folder, relative);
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
    addEntry(LineKind::Isolated, folder, quarantineName);
}

void UpdateBackup::noteExclusion(const std::string& folder, bool excluded) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = false;
    if (!isSafeComponent(folder)) return;
    if (!ensureRunFolder()) {
        fail(folder + "\\");
        return;
    }
    addEntry(excluded ? LineKind::Excluded : LineKind::Included, folder);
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
