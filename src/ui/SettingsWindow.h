#pragma once
// The settings window "设置": each edition's client folder, the start-up
// options and the policy for unknown plug-ins. It keeps no state of its own:
// it is filled from appState() when created, and OK writes the settings file
// and appState(); Cancel or closing the window writes nothing.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// What the window shows, as plain data: the three folder edit boxes, the three
// check boxes and the policy the radio buttons stand for.
struct SettingsForm {
    std::string pathFormal, pathExp, pathSnda;
    bool autoUpdateOnStart = false;
    bool autoDownloadPrice = false;
    bool autoRunGame = false;
    std::uint8_t unknownPolicy = 0;  // 0 ask, 1 always isolate, 2 always keep
    // As the box shows it: "系统设置", "不使用代理" or a proxy "host:port".
    std::string proxy = "系统设置";
};

// What OK does with the form: writes the options and the policy, saves each
// folder that exists (as typed; appState() gets it with a trailing backslash)
// and makes selectedEdition (the index of the main window's edition selector)
// current with its folder; an index that is no edition changes neither.
void applySettingsForm(const SettingsForm& form, int selectedEdition);

// The folder-browse dialog: returns the chosen folder, empty when cancelled.
using FolderChooser = std::function<std::string(HWND owner, const std::string& prompt)>;
// The system's own folder-browse dialog.
std::string chooseFolderWithSystemDialog(HWND owner, const std::string& prompt);

struct SettingsWindowInputs {
    // Index of the main window's 组合框_游戏版本 (0 experience, 1 formal, 2 Shanda).
    int selectedEdition = 0;
    // Used by the three ".." buttons; the system dialog when empty.
    FolderChooser chooseFolder;
};

// Opens the window modally over owner (disabled meanwhile) and returns once it
// has been destroyed: true when it was closed with OK.
bool runSettingsWindow(HWND owner, const SettingsWindowInputs& inputs);

// The same window created hidden and not modal; its buttons work as in the
// modal one (OK and Cancel destroy it). Null when it cannot be created.
HWND createSettingsWindow(HWND owner, const SettingsWindowInputs& inputs);

// The class name of the window, for finding it while it is open.
inline constexpr char kSettingsWindowClass[] = "ScWindow_VandraSettings";
