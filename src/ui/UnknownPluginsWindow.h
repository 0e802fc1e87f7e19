#pragma once
// The dialog "发现不明插件": lists the unknown plug-ins it is given (folder,
// name) and lets the user isolate them into interfaceUnknown\ of their game
// folder or keep them, and, with its check box, make that answer the policy
// for later updates. Only its two buttons close it.
#include "plugins/PluginRecord.h"
#include "plugins/PluginWork.h"

#include <windows.h>

#include <string>
#include <vector>

enum class UnknownPluginsChoice { Isolated, Kept };

// The unknown plug-ins of one game folder (ending with "\"): a run's own.
struct UnknownPluginsRequest {
    std::string gameFolder;
    PluginList unknown;
};

struct UnknownPluginsAnswer {
    UnknownPluginsChoice choice = UnknownPluginsChoice::Kept;
    std::vector<IsolatedFolder> moved;  // what an isolation moved
};

// Opens the dialog modally over owner (disabled meanwhile) and returns the
// user's answer once the window has been destroyed; left without an answer
// (WM_QUIT, or destroyed with its owner), it is Kept and nothing moved.
UnknownPluginsAnswer runUnknownPluginsWindow(HWND owner, const UnknownPluginsRequest& request);

// The same window created hidden and not modal; its buttons work as in the
// modal one and write the answer to *answer. Null when it cannot be created.
HWND createUnknownPluginsWindow(HWND owner, const UnknownPluginsRequest& request, UnknownPluginsAnswer* answer);

// The class name of the window, for finding it while it is open.
inline constexpr char kUnknownPluginsWindowClass[] = "ScWindow_VandraUnknownPlugins";
