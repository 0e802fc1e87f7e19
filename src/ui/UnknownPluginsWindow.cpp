#include "ui/UnknownPluginsWindow.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "plugins/UnknownPlugins.h"
#include "ui/CommonControls.h"
#include "ui/WindowFrame.h"

#include <commctrl.h>

#include <memory>
#include <string>

namespace {

constexpr int kWindowWidth = 360;
constexpr int kShortClientHeight = 110;  // the list, which starts at 112, is out of sight
constexpr int kTallClientHeight = 280;
constexpr char kShowDetails[] = "查看详细(&D)";
constexpr char kHideDetails[] = "隐藏详细(&D)";

// No control uses IDCANCEL: Escape must not close the window either.
enum : int {
    kIdDetails = 1001,  // 按钮_查看详细
    kIdRemember,        // 选择框_不再提示
    kIdIsolate,         // 按钮_隔离
    kIdKeep,            // 按钮_保留
    kIdList,            // 超级列表框1
};

constexpr ControlLayout kControls[] = {
    {"STATIC", SS_LEFT, 9, 8, 336, 40,
     "在您的系统里检测到不明插件，这些不明插件可能对游戏稳定性造成影响。\r\n"
     "选择隔离会把这些不明插件放入[interfaceUnknown]文件夹中。",
     0},
    {"STATIC", SS_LEFT, 77, 53, 260, 24, "为了保证游戏质量，您是否要隔离这些未知插件？", 0},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 8, 80, 74, 24, kShowDetails, kIdDetails},
    {"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 87, 85, 104, 16, "以后都照此操作", kIdRemember},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 196, 80, 72, 24, "隔离(&Q)", kIdIsolate},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 274, 80, 72, 24, "保留(&H)", kIdKeep},
    {WC_LISTVIEWA, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 8, 112, 338, 160, "", kIdList},
};

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The width is the whole window's, the height the client area's.
constexpr WindowLayout kFrame{kUnknownPluginsWindowClass, "发现不明插件", kWindowWidth, kShortClientHeight,
                           windowProcedure, kControls, true, false, WS_CLIPCHILDREN};

struct WindowData : FrameWindow {
    UnknownPluginsRequest request;
    UnknownPluginsAnswer* answer = nullptr;
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }

void fillList(HWND list, const PluginList& unknown) {
    int row = 0;
    for (const PluginRecord& plugin : unknown) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<char*>(plugin.folder.c_str());
        item.lParam = row;
        int at = int(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        LVITEMA second{};
        second.iSubItem = 1;
        second.pszText = const_cast<char*>(plugin.name.c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(at), reinterpret_cast<LPARAM>(&second));
        ++row;
    }
}

void toggleDetails(HWND window) {
    HWND button = GetDlgItem(window, kIdDetails);
    char caption[64] = {};
    GetWindowTextA(button, caption, sizeof caption);
    bool show = std::string(caption) == kShowDetails;
    setFrameHeight(window, show ? kTallClientHeight : kShortClientHeight);
    SetWindowTextA(button, show ? kHideDetails : kShowDetails);
}

// The owner is enabled before the window goes so that activation returns to it.
void finish(HWND window, UnknownPluginsChoice choice, std::vector<IsolatedFolder> moved) {
    WindowData* data = dataOf(window);
    if (data->answer) {
        data->answer->choice = choice;
        data->answer->moved = std::move(moved);
    }
    releaseFrameOwner(window);
    DestroyWindow(window);
}

void answer(HWND window, UnknownPluginsChoice choice) {
    if (IsDlgButtonChecked(window, kIdRemember) == BST_CHECKED) {
        std::uint8_t policy = choice == UnknownPluginsChoice::Isolated ? 1 : 2;
        appState().unknownPolicy = policy;
        writeSetting(setting::doWithUnknowns.name, std::to_string(policy));
    }
    std::vector<IsolatedFolder> moved;
    if (choice == UnknownPluginsChoice::Isolated) {
        const UnknownPluginsRequest& request = dataOf(window)->request;
        isolateUnknownPlugins(request.gameFolder, request.unknown, appState().mainWindow, &moved);
    }
    finish(window, choice, std::move(moved));
}

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CREATE: {
        HWND list = GetDlgItem(window, kIdList);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        addFrameColumn(window, list, 0, "目录", 150);
        addFrameColumn(window, list, 1, "名称", 150);
        fillList(list, dataOf(window)->request.unknown);
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        switch (LOWORD(wParam)) {
        case kIdDetails: toggleDetails(window); break;
        case kIdIsolate: answer(window, UnknownPluginsChoice::Isolated); break;
        case kIdKeep: answer(window, UnknownPluginsChoice::Kept); break;
        }
        return 0;
    // The user must answer: the close button, Alt+F4 and the system menu's
    // close command are refused.
    case WM_CLOSE: return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
        break;
    }
    return std::nullopt;
}

HWND createWindow(HWND owner, std::unique_ptr<WindowData> data) {
    // Tests and the one-click update may get here before anything else needed
    // the list view class.
    return createDialogWindow(kFrame, owner, std::move(data), ICC_LISTVIEW_CLASSES, "不明插件窗口创建失败");
}

}  // namespace

HWND createUnknownPluginsWindow(HWND owner, const UnknownPluginsRequest& request, UnknownPluginsAnswer* answer) {
    auto data = std::make_unique<WindowData>();
    data->request = request;
    data->answer = answer;
    return createWindow(owner, std::move(data));
}

UnknownPluginsAnswer runUnknownPluginsWindow(HWND owner, const UnknownPluginsRequest& request) {
    UnknownPluginsAnswer answer;
    // An owner that was already disabled (by an outer modal window) stays so.
    runDialogWindow(createUnknownPluginsWindow(owner, request, &answer), kIdIsolate);
    return answer;
}
