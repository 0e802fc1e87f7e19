#include "plugins/BackupRestore.h"

#include "app/Log.h"
#include "common/FileIo.h"
#include "common/SafePath.h"
#include "plugins/DownloadGuard.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/UpdateBackup.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {

constexpr size_t kNamesInText = 5;

std::function<bool(const std::string&)>& restoreCut() {
    static std::function<bool(const std::string&)> cut;
    return cut;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Removes the empty folders from folder (below base) upwards, base itself never.
void removeEmptyParents(const std::string& base, std::string relativeFolder) {
    while (!relativeFolder.empty()) {
        std::string path = base + withoutTrailingBackslash(relativeFolder);
        if (!RemoveDirectoryA(path.c_str())) return;
        relativeFolder = folderOf(withoutTrailingBackslash(relativeFolder));
    }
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

// One restore of one run, phase by phase. Each phase that moves files returns
// false where the test cut ended it as a killed process would: nothing more
// is written then.
class Restore {
public:
    Restore(const std::string& gameFolder, const std::string& runName)
        : gameFolder_(gameFolder), runName_(runName), runFolder_(backupFolderOf(gameFolder) + runName + "\\"),
          interface_(interfaceFolderOf(gameFolder)), quarantine_(quarantineFolderOf(gameFolder)),
          marker_(restoreMarkerOf(gameFolder, runName)) {}

    // Reads the run and marks it as being restored; false when there is no
    // run or the mark cannot be written (result says which).
    bool begin();
    // The files the run added go first: a kept file may need their folder.
    bool removeAdded();
    void bringBackIsolated();
    void makeRemovedFolders();
    bool putBackKept();
    // The exclusion list as it was before the run, for the caller to apply.
    void collectExclusions();
    // Keeps what is left for another attempt, or removes the run restored whole.
    void end();

    RestoreResult result;

private:
    void failed(const ManifestLine& line, const std::string& name);
    bool changedSince(const std::string& relative, const std::string& path, const std::string& keptCopy) const;
    bool keepChanged(const std::string& relative, const std::string& path, const std::string& replacement);
    bool cutHere(const std::string& relative);

    const std::string gameFolder_, runName_, runFolder_, interface_, quarantine_, marker_;
    std::vector<ManifestLine> lines_;
    std::vector<ManifestLine> left_;  // what stays in the run for another attempt
    // What the run wrote, by folded path: a file the game or the player changed
    // after the run goes into a run of its own, so that it can be restored too.
    std::map<std::string, FileStamp> written_;
    bool continued_ = false;  // taking up a restore that was cut off
    std::optional<UpdateBackup> changes_;
};

bool Restore::begin() {
    DWORD runAttributes = attributesOf(withoutTrailingBackslash(runFolder_));
    if (gameFolder_.empty() || !isBackupRunName(runName_) || runAttributes == INVALID_FILE_ATTRIBUTES ||
        !(runAttributes & FILE_ATTRIBUTE_DIRECTORY) || isLink(runAttributes)) {
        result.noRun = true;
        return false;
    }
    lines_ = readBackupRun(runFolder_, &result.failedNames);
    for (const ManifestLine& line : lines_)
        if (line.kind == LineKind::Written) written_[foldedPath(line.relative)] = line.stamp;
    // Before anything moves, the run is marked as being restored, with the run
    // that keeps what this restore sets aside: a restore cut off is taken up
    // again by the next one, never that run in its place.
    const std::string keptName = keptRunOfRestore(gameFolder_, runName_);
    continued_ = !keptName.empty();
    if (continued_) changes_.emplace(gameFolder_, keptName);
    else changes_.emplace(gameFolder_);
    if (!changes_->open() || !replaceFileContent(marker_, changes_->runName() + "\r\n")) {
        changes_->finish();
        result.failedNames.push_back(runName_ + ".restore");
        return false;
    }
    return true;
}

void Restore::failed(const ManifestLine& line, const std::string& name) {
    result.failedNames.push_back(name);
    logLine("restore failed: " + name);
    left_.push_back(line);
}

bool Restore::changedSince(const std::string& relative, const std::string& path, const std::string& keptCopy) const {
    FileStamp now, kept;
    if (!fileStampOf(path, now)) return true;
    auto stamp = written_.find(foldedPath(relative));
    if (stamp != written_.end() && stamp->second == now) return false;
    // A run cut off before its rename left the kept file in place as well.
    return keptCopy.empty() || !fileStampOf(keptCopy, kept) || kept != now;
}

// replacement: the file about to take its place, when one will. The changed
// file then stays until that one is moved over it (a second name keeps it),
// so the place is never empty; the new run records what the restore put
// there, and undoing it restores no further run.
bool Restore::keepChanged(const std::string& relative, const std::string& path, const std::string& replacement) {
    FileStamp incoming;
    bool kept = replacement.empty() ? changes_->removeFile(path)
                                    : fileStampOf(replacement, incoming) &&
                                          changes_->beforeReplace(path, incoming) != FileKeeper::Outcome::Refused;
    if (kept) result.keptChanged.push_back(relative);
    return kept;
}

bool Restore::cutHere(const std::string& relative) {
    if (!restoreCut() || !restoreCut()(relative)) return false;
    changes_->abandon();
    return true;
}

bool Restore::removeAdded() {
    for (const ManifestLine& line : lines_) {
        if (line.kind != LineKind::Added) continue;
        std::string path = pathBelow(interface_, line.relative);
        if (passesLink(interface_, line.relative)) {
            failed(line, line.relative);
            continue;
        }
        DWORD attributes = attributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // gone already
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            failed(line, line.relative);
            continue;
        }
        if (cutHere(line.relative)) return false;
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
        removeEmptyParents(interface_, folderOf(line.relative));
    }
    return true;
}

void Restore::bringBackIsolated() {
    for (const ManifestLine& line : lines_) {
        if (line.kind != LineKind::Isolated) continue;
        std::string from = pathBelow(quarantine_, line.quarantineName), to = pathBelow(interface_, line.relative);
        if (continued_ && !isFolder(from) && isFolder(to)) continue;  // brought back by the attempt cut off
        if (passesLink(quarantine_, line.quarantineName) || passesLink(interface_, line.relative) ||
            attributesOf(to) != INVALID_FILE_ATTRIBUTES || !isFolder(from) ||
            !MoveFileExA(from.c_str(), to.c_str(), 0)) {
            failed(line, line.relative + "\\");
            continue;
        }
        ++result.restored;
    }
}

void Restore::makeRemovedFolders() {
    for (const ManifestLine& line : lines_)
        if (line.kind == LineKind::Folder &&
            (passesLink(interface_, line.relative) || !makeFolders(pathBelow(interface_, line.relative, true))))
            failed(line, line.relative);
}

bool Restore::putBackKept() {
    for (const ManifestLine& line : lines_) {
        if (line.kind != LineKind::Kept) continue;
        std::string from = pathBelow(runFolder_, line.relative), to = pathBelow(interface_, line.relative);
        if (!fileExists(from) || passesLink(interface_, line.relative)) {
            failed(line, line.relative);
            continue;
        }
        std::string folder = folderOf(line.relative);
        if (!folder.empty() && !makeFolders(interface_ + folder)) {
            failed(line, line.relative);
            continue;
        }
        DWORD present = attributesOf(to);
        if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_DIRECTORY)) {
            failed(line, line.relative);
            continue;
        }
        if (cutHere(line.relative)) return false;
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
                changes_->replaceFailed(to);
                result.keptChanged.pop_back();
            }
            failed(line, line.relative);
            continue;
        }
        ++result.restored;
    }
    return true;
}

void Restore::collectExclusions() {
    // Put on the list by the run: taken off again; taken off by it: put back.
    for (const ManifestLine& line : lines_) {
        if (line.kind == LineKind::Excluded) result.exclusions.push_back({line.relative, false});
        else if (line.kind == LineKind::Included) result.exclusions.push_back({line.relative, true});
    }
}

void Restore::end() {
    changes_->finish();
    result.keptRun = changes_->runName();
    if (left_.empty() && result.failedNames.empty()) {
        removePluginFolder(runFolder_);
    } else if (!replaceFileContent(runFolder_ + kBackupManifestName, manifestText(withStamps(left_, lines_)))) {
        result.failedNames.push_back(kBackupManifestName);
    }
    DeleteFileA(marker_.c_str());
    RemoveDirectoryA(withoutTrailingBackslash(backupFolderOf(gameFolder_)).c_str());  // only when empty
}

std::string namesText(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamesInText; ++i) text += (i ? "、" : "") + names[i];
    if (names.size() > kNamesInText) text += "等";
    return text;
}

}  // namespace

RestoreResult restoreBackupRun(const std::string& gameFolder, const std::string& runName) {
    Restore restore(gameFolder, runName);
    if (!restore.begin()) return restore.result;
    if (!restore.removeAdded()) return restore.result;
    restore.bringBackIsolated();
    restore.makeRemovedFolders();
    if (!restore.putBackKept()) return restore.result;
    restore.collectExclusions();
    restore.end();
    return restore.result;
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

bool applyExclusionChanges(const std::vector<ExclusionChange>& changes, std::vector<std::string>& list) {
    bool changed = false;
    for (const ExclusionChange& change : changes) {
        auto found = std::find(list.begin(), list.end(), change.folder);
        if (!change.excluded && found != list.end()) {
            std::erase(list, change.folder);
            changed = true;
        } else if (change.excluded && found == list.end()) {
            list.push_back(change.folder);
            changed = true;
        }
    }
    return changed;
}

std::string restoreQuestionText(const BackupRun& run) {
    return "将把插件恢复到 " + backupRunDate(run.name) + " 那次更新之前的状态，共涉及" + std::to_string(run.files) +
           "个文件。\r\n\r\n确定要恢复吗？";
}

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
