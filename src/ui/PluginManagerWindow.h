#pragma once
// The plug-in manager "插件管理": every plug-in the server publishes for the
// selected edition with its installed and published versions, author and
// state; a search narrows the rows, and the user checks rows and installs,
// updates or uninstalls them. When it opens, a worker fetches
// the edition's manifest and reports with "Vandra_Get_UIConfig" (wParam 1
// fetched, 0 failed); the list is then built from that manifest and the
// local catalogue. It cannot be closed while that worker or a download runs,
// and saves the exclusion list "UnList" when it closes.
#include <windows.h>

#include <functional>

struct PluginManagerInputs {
    // Opens the settings window when no game folder is set; when empty, the
    // settings window is opened modally over the owner.
    std::function<void()> openSettings;
};

// Opens the window modally over owner (disabled meanwhile) and returns once it
// has been destroyed. Without a game folder it goes at once and the settings
// window opens instead.
void runPluginManagerWindow(HWND owner, const PluginManagerInputs& inputs = {});

// The same window created hidden and not modal, its list worker started. Null
// without a game folder (the settings window has then been opened) or when it
// cannot be created.
HWND createPluginManagerWindow(HWND owner, const PluginManagerInputs& inputs = {});

// The class name of the window, for finding it while it is open.
inline constexpr char kPluginManagerWindowClass[] = "ScWindow_VandraPluginManager";

// Control ids, for tests that drive the window.
enum PluginManagerControl : int {
    kManagerIcon = 1001,   // 图片框1
    kManagerHint,          // 标签_提示
    kManagerList,          // 超级列表框
    kManagerSelectAll,     // 单选框_全选
    kManagerInvert,        // 单选框_反选
    kManagerInstalled,     // 单选框_已安装
    kManagerNotInstalled,  // 单选框_未安装
    kManagerOutdated,      // 单选框_需更新
    kManagerInstall,       // 按钮_下载更新
    kManagerUninstall,     // 按钮_卸载插件
    kManagerProgress,      // 进度条
    kManagerSearchLabel,   // "搜索："
    kManagerSearch,        // the search box: narrows the rows as the user types
};
