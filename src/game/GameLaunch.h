#pragma once
// The game controls of the main window as logic: the edition switch, the helper
// switch's setting, the client version check and the launch. The window gives
// the launch its inputs and the few things only it can do (LaunchShell).
#include <cstdint>
#include <functional>
#include <string>

// ---- Edition ----

// The client folder appState() holds for an edition (0 experience, 1 formal,
// 2 Shanda); empty for any other number.
std::string editionFolder(int edition);
// The selector's rule: the experience and formal editions need a folder or a
// "JX3Client.exe" where the empty folder points; Shanda needs a folder.
bool editionSwitchAllowed(int edition);

// Makes an edition current: edition and currentGamePath change together.
// False, and nothing changes, for a number that is no edition.
bool applyEdition(int edition);

enum class EditionRule {
    RequireClient,  // the selector: refused by editionSwitchAllowed
    Unconditional,  // the settings window's OK: the selected edition's folder, whatever it is
};
struct EditionSwitch {
    bool accepted = false;
    int edition = 0;  // the edition in force afterwards: the selector shows this one
};
// The one way the edition changes after start-up. "nowgametype" is written with
// the edition in force, after a refusal too. A refused switch leaves edition and
// currentGamePath as they were; the caller puts the selector back and, for the
// selector, opens the settings window.
EditionSwitch switchEdition(int requested, EditionRule rule);

// ---- Helper switch ----

// "AssistantTreasure" = "1" or "0".
void saveHelperChoice(bool checked);

// ---- Version check ----

// "LatestVersion" of section "version" of the edition's update entry, trimmed;
// empty for the experience edition and when the entry was not downloaded.
std::string latestClientVersion(int edition);
// "Sword3.version" of section "Version" of version.cfg ("NULL" when missing),
// with "-" read as ".", trimmed.
std::string installedClientVersion(const std::string& clientFolder);
// Both known and not byte for byte equal (there is no ordering of versions).
bool versionsDiffer(const std::string& latest, const std::string& installed);
bool isClientOutdated();

// ---- Launch ----

inline constexpr char kClientProgram[] = "JX3Client.exe";
inline constexpr char kUpdaterProgram[] = "gameupdater.exe";
inline constexpr char kClientParameter[] = "DOTNOTSTARTGAMEBYJX3CLIENT.EXE";
inline constexpr unsigned kPakCheckPeriodMs = 5000;

struct LaunchPlan {
    bool warnOutdated = false;  // show the warning, then the updater; nothing afterwards
    bool addHelper = false;
    const char* program = kUpdaterProgram;
    const char* parameters = "";
};
// The launch table: helper box, selector index, and (asked only when it
// matters) whether the client is outdated.
LaunchPlan planLaunch(bool helperChecked, int selectedEdition, const std::function<bool()>& clientOutdated);

struct StartResult {
    bool started = false;
    long code = 0;       // ShellExecuteA's result
    std::string reason;  // for the user when not started
};
// ShellExecuteA "open" of folder + program with the parameters, working in the folder.
StartResult startGameProgram(const std::string& folder, const char* program, const char* parameters);
// The user's words for a ShellExecuteA result of 32 or less.
std::string startFailureReason(long code);
// "启动游戏失败！" and the reason, as the message box shows it.
std::string startFailureText(const StartResult& result, const std::string& path);

// What the main window does for a launch.
struct LaunchShell {
    bool helperChecked = false;
    int selectedEdition = 0;
    std::function<void()> openSettings;
    std::function<void(unsigned periodMs)> setPakTimer;  // 0 stops it
    std::function<void()> warnOutdated;                  // returns when the box is closed
    std::function<void(const std::string& text)> tellStartFailed;
    std::function<void()> hideToTray;
    // Whether the helper package may be written (asked only when it is to be
    // added); without it the client starts without the helper. Empty: always.
    std::function<bool()> helperFoldersWritable;
    unsigned waitMs = 5000;
    // Waits while the thread's messages keep being dispatched.
    std::function<void(unsigned ms)> wait;
};

enum class LaunchOutcome { NoClient, Busy, UpdaterForOutdatedClient, Started, StartFailed };
LaunchOutcome launchGame(const LaunchShell& shell);

// Dispatches the calling thread's messages for ms milliseconds. A quit message
// ends the wait early and is posted again for the outer loop.
void waitDispatchingMessages(unsigned ms);
