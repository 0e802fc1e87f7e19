#include "ui/UnknownPluginsWindow.h"
#include "plugins/PluginWork.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "plugins/UnknownPlugins.h"
#include "ui/CommonControls.h"
#include "ui/ModalLoop.h"

#include <commctrl.h>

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

struct WindowData {
    HWND owner = nullptr;
    bool reenableOwner = false;  // set by the modal loop when it disabled the owner
    UnknownPluginsChoice* choice = nullptr;
};

WindowData* dataOf(HWND window) { return reinterpret_cast<WindowData*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

HWND createControl(HWND window, const char* className, const char* text, DWORD style, int x, int y, int width,
                   int height, int id, DWORD exStyle = 0) {
    HWND control = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                   window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleA(nullptr), nullptr);
    HFONT font = appState().uiFont;
    SendMessageA(control, WM_SETFONT, WPARAM(font ? font : GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return control;
}

void addColumn(HWND list, int index, const char* title) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = 150;
    column.pszText = const_cast<char*>(title);
    SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(index), reinterpret_cast<LPARAM>(&column));
}

void fillList(HWND list) {
    int row = 0;
    for (const PluginRecord& plugin : pluginWork().unknownPlugins) {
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

void createControls(HWND window) {
    createControl(window, "STATIC",
                  "在您的系统里检测到不明插件，这些不明插件可能对游戏稳定性造成影响。\r\n"
                  "选择隔离会把这些不明插件放入[interfaceUnknown]文件夹中。",
                  SS_LEFT, 9, 8, 336, 40, 0);
    createControl(window, "STATIC", "为了保证游戏质量，您是否要隔离这些未知插件？", SS_LEFT, 77, 53, 260, 24, 0);
    createControl(window, "BUTTON", kShowDetails, WS_TABSTOP | BS_PUSHBUTTON, 8, 80, 74, 24, kIdDetails);
    createControl(window, "BUTTON", "以后都照此操作", WS_TABSTOP | BS_AUTOCHECKBOX, 87, 85, 104, 16, kIdRemember);
    createControl(window, "BUTTON", "隔离(&Q)", WS_TABSTOP | BS_PUSHBUTTON, 196, 80, 72, 24, kIdIsolate);
    createControl(window, "BUTTON", "保留(&H)", WS_TABSTOP | BS_PUSHBUTTON, 274, 80, 72, 24, kIdKeep);
    HWND list = createControl(window, WC_LISTVIEWA, "", WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                              8, 112, 338, 160, kIdList, WS_EX_CLIENTEDGE);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    addColumn(list, 0, "目录");
    addColumn(list, 1, "名称");
    fillList(list);
}

// Changes the window's height so that the client area is clientHeight high; the width stays.
void setClientHeight(HWND window, int clientHeight) {
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left,
                 outer.bottom - outer.top - client.bottom + clientHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void toggleDetails(HWND window) {
    HWND button = GetDlgItem(window, kIdDetails);
    char caption[64] = {};
    GetWindowTextA(button, caption, sizeof caption);
    bool show = std::string(caption) == kShowDetails;
    setClientHeight(window, show ? kTallClientHeight : kShortClientHeight);
    SetWindowTextA(button, show ? kHideDetails : kShowDetails);
}

// The owner is enabled before the window goes so that activation returns to it.
void finish(HWND window, UnknownPluginsChoice choice) {
    WindowData* data = dataOf(window);
    if (data->choice) *data->choice = choice;
    releaseOwner(data->owner, data->reenableOwner);
    DestroyWindow(window);
}

void answer(HWND window, UnknownPluginsChoice choice) {
    if (IsDlgButtonChecked(window, kIdRemember) == BST_CHECKED) {
        std::uint8_t policy = choice == UnknownPluginsChoice::Isolated ? 1 : 2;
        appState().unknownPolicy = policy;
        writeSetting(setting::doWithUnknowns.name, std::to_string(policy));
    }
    if (choice == UnknownPluginsChoice::Isolated) isolateUnknownPlugins();
    finish(window, choice);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        createControls(window);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // Labels, check boxes and group boxes on the dialog's own face colour
        // (some platforms hand them a black brush by default).
        SetBkColor(HDC(wParam), GetSysColor(COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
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
    case WM_DESTROY:
        // Destroyed some other way (with its owner, say): the owner is enabled all the same.
        if (WindowData* data = dataOf(window)) releaseOwner(data->owner, data->reenableOwner);
        return 0;
    case WM_NCDESTROY:
        delete dataOf(window);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerWindowClass() {
    static bool registered = false;
    if (registered) return;
    // Tests and the one-click update may get here before anything else needed
    // the list view class.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    startCommonControls(controls);
    registerDialogClass(kUnknownPluginsWindowClass, windowProcedure);
    registered = true;
}

HWND createWindow(HWND owner, WindowData* data) {
    registerWindowClass();
    data->owner = owner;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &area);
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT frame{0, 0, 0, kShortClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    int height = frame.bottom - frame.top;
    int x = area.left + (area.right - area.left - kWindowWidth) / 2, y = area.top + (area.bottom - area.top - height) / 2;
    HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, kUnknownPluginsWindowClass, "发现不明插件", style, x, y,
                                  kWindowWidth, height, owner, nullptr, GetModuleHandleA(nullptr), data);
    if (!window) {
        delete data;
        logLine("不明插件窗口创建失败");
        return nullptr;
    }
    // Measured rather than computed: the real frame decides.
    setClientHeight(window, kShortClientHeight);
    return window;
}

}  // namespace

HWND createUnknownPluginsWindow(HWND owner) { return createWindow(owner, new WindowData); }

UnknownPluginsChoice runUnknownPluginsWindow(HWND owner) {
    // Left without an answer (WM_QUIT, or destroyed with its owner) counts as keeping: nothing was moved.
    UnknownPluginsChoice choice = UnknownPluginsChoice::Kept;
    auto* data = new WindowData;
    data->choice = &choice;
    HWND window = createWindow(owner, data);
    if (!window) return choice;
    // An owner that was already disabled (by an outer modal window) stays so.
    data->reenableOwner = disableOwner(owner);
    ShowWindow(window, SW_SHOW);
    SetFocus(GetDlgItem(window, kIdIsolate));
    runModalLoop(window);
    if (IsWindow(window)) {
        data->choice = nullptr;
        DestroyWindow(window);
    }
    return choice;
}
