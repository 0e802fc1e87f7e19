#pragma once
// The dialog "发现不明插件": lists pluginWork().unknownPlugins (folder, name) and
// lets the user isolate them into interfaceUnknown\ or keep them, and, with its
// check box, make that answer the policy for later updates. Only its two
// buttons close it.
#include <windows.h>

enum class UnknownPluginsChoice { Isolated, Kept };

// Opens the dialog modally over owner (disabled meanwhile) and returns the
// user's answer once the window has been destroyed.
UnknownPluginsChoice runUnknownPluginsWindow(HWND owner);

// The same window created hidden and not modal; its buttons work as in the
// modal one. Null when it cannot be created.
HWND createUnknownPluginsWindow(HWND owner);

// The class name of the window, for finding it while it is open.
inline constexpr char kUnknownPluginsWindowClass[] = "ScWindow_VandraUnknownPlugins";
