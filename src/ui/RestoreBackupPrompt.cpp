#include "ui/RestoreBackupPrompt.h"

#include "app/AppState.h"
#include "plugins/PluginInstaller.h"
#include "ui/FolderAccessPrompt.h"

void updateRestoreMenuItem(HMENU menu, UINT item) {
    EnableMenuItem(menu, item, MF_BYCOMMAND | (downloadRunning() ? MF_GRAYED : MF_ENABLED));
}

void takeBackExclusions(const RestoreResult& result) {
    if (applyExclusionChanges(result.exclusions, appState().unList)) saveUnList();
}

std::optional<RestoreResult> askAndRestoreLastUpdate(HWND owner, const std::string& gameFolder,
                                                     const MessagePrompt& prompt) {
    RestoreResult refused;
    refused.refused = true;
    if (downloadRunning()) {
        showMessage(prompt, owner, restoreResultText(refused), kRestoreCaption, MB_OK | MB_ICONINFORMATION);
        return std::nullopt;
    }
    BackupRun run = lastBackupRun(gameFolder);
    if (!run.exists()) {
        showMessage(prompt, owner, kNoBackupText, kRestoreCaption, MB_OK | MB_ICONINFORMATION);
        return std::nullopt;
    }
    // Named before the question: an undo into a folder that cannot be written would only half happen.
    FolderAccessActions actions;
    actions.prompt = prompt;
    if (!ensureGameFolderWritable(owner, gameFolder, actions).writable) return std::nullopt;
    if (showMessage(prompt, owner, restoreQuestionText(run), kRestoreCaption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return std::nullopt;
    RestoreResult result = restoreLastBackupRun(gameFolder);
    takeBackExclusions(result);
    showMessage(prompt, owner, restoreResultText(result), kRestoreCaption,
                MB_OK | (result.failedNames.empty() && !result.refused ? MB_ICONINFORMATION : MB_ICONWARNING));
    return result;
}
