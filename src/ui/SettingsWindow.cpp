#include "ui/SettingsWindow.h"

#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "game/GameLaunch.h"
#include "ui/ModalLoop.h"

#include <shlobj.h>

#include <memory>

namespace {

constexpr int kClientWidth = 426;
constexpr int kClientHeight = 338;

// Control identifiers. OK and Cancel carry IDOK and IDCANCEL so that Enter and
// Escape work through IsDialogMessage in the modal loop.
enum : int {
    kIdEditFormal = 1001,  // 编辑框_路径_金山版
    kIdEditExp,            // 编辑框_路径_体验版
    kIdEditSnda,           // 编辑框_路径_盛大版
    kIdBrowseFormal,       // 按钮_选择路径_金山
    kIdBrowseExp,          // 按钮_选择路径_体验
    kIdBrowseSnda,         // 按钮_选择路径_盛大
    kIdAutoUpdate,         // 选择框_自动更新
    kIdAutoPrice,          // 选择框_自动更新价格
    kIdAutoRunGame,        // 选择框_自动运行游戏
    kIdIsolate,            // 单选框_总是隔离
    kIdKeep,               // 单选框_总是保留
    kIdAsk,                // 单选框_询问不明插件
    kIdOk = IDOK,          // 按钮_确定
    kIdCancel = IDCANCEL,  // 按钮_取消
};

enum class Kind { Group, Label, Edit, Button, Check, FirstRadio, Radio };

struct ControlLayout {
    Kind kind;
    int x, y, width, height;  // in the client area of the window
    const char* text;
    int id;
};

// Group boxes are drawn behind plain siblings rather than parenting their
// controls, so every notification reaches this window; positions inside a
// group are its origin plus the offset of the control.
constexpr int kGroup1X = 10, kGroup1Y = 10;
constexpr int kGroup2X = 10, kGroup2Y = 120;
constexpr int kGroup3X = 10, kGroup3Y = 209;

constexpr ControlLayout kControls[] = {
    {Kind::Group, kGroup1X, kGroup1Y, 408, 100, "路径设置", 0},
    {Kind::Label, kGroup1X + 13, kGroup1Y + 18, 48, 16, "金山版:", 0},
    {Kind::Edit, kGroup1X + 61, kGroup1Y + 18, 300, 16, "", kIdEditFormal},
    {Kind::Button, kGroup1X + 370, kGroup1Y + 18, 20, 16, "..", kIdBrowseFormal},
    {Kind::Label, kGroup1X + 13, kGroup1Y + 46, 48, 16, "体验版:", 0},
    {Kind::Edit, kGroup1X + 61, kGroup1Y + 46, 300, 16, "", kIdEditExp},
    {Kind::Button, kGroup1X + 370, kGroup1Y + 46, 20, 16, "..", kIdBrowseExp},
    {Kind::Label, kGroup1X + 13, kGroup1Y + 75, 48, 16, "盛大版:", 0},
    {Kind::Edit, kGroup1X + 61, kGroup1Y + 75, 300, 16, "", kIdEditSnda},
    {Kind::Button, kGroup1X + 370, kGroup1Y + 75, 20, 16, "..", kIdBrowseSnda},
    {Kind::Group, kGroup2X, kGroup2Y, 408, 80, "更新", 0},
    {Kind::Check, kGroup2X + 15, kGroup2Y + 17, 376, 16, "软件启动时如发现可更新插件，自动更新", kIdAutoUpdate},
    {Kind::Check, kGroup2X + 15, kGroup2Y + 36, 376, 16, "软件启动时如发现新的价格数据，自动更新", kIdAutoPrice},
    {Kind::Check, kGroup2X + 15, kGroup2Y + 56, 376, 16, "更新完毕后自动运行剑侠情缘叁", kIdAutoRunGame},
    {Kind::Group, kGroup3X, kGroup3Y, 408, 80, "对不明插件实行", 0},
    {Kind::FirstRadio, kGroup3X + 15, kGroup3Y + 18, 256, 16, "总是隔离不明插件", kIdIsolate},
    {Kind::Radio, kGroup3X + 15, kGroup3Y + 38, 256, 16, "总是保留不明插件", kIdKeep},
    {Kind::Radio, kGroup3X + 15, kGroup3Y + 59, 256, 16, "弹出对话框询问", kIdAsk},
    {Kind::Button, 253, 299, 80, 32, "确定(&O)", kIdOk},
    {Kind::Button, 337, 299, 80, 32, "取消(&Q)", kIdCancel},
};

// Per window: what the caller passed in and what the modal loop needs back.
struct WindowData {
    SettingsWindowInputs inputs;
    HWND owner = nullptr;
    bool reenableOwner = false;  // set by the modal loop when it disabled the owner
    bool* accepted = nullptr;    // the modal loop's result, when there is one
};

WindowData* dataOf(HWND window) { return reinterpret_cast<WindowData*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

HFONT windowFont() {
    HFONT font = appState().uiFont;
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HWND createControl(HWND window, const ControlLayout& layout) {
    const char* className = "BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE, exStyle = 0;
    switch (layout.kind) {
    case Kind::Group: style |= BS_GROUPBOX; break;
    case Kind::Label: className = "STATIC"; style |= SS_LEFT; break;
    case Kind::Edit:
        className = "EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case Kind::Button: style |= WS_TABSTOP | (layout.id == kIdOk ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON); break;
    case Kind::Check: style |= WS_TABSTOP | BS_AUTOCHECKBOX; break;
    // The three radio buttons are one group: it starts at the first and ends
    // at the next control with WS_GROUP (the OK button).
    case Kind::FirstRadio: style |= WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON; break;
    case Kind::Radio: style |= BS_AUTORADIOBUTTON; break;
    }
    HWND control = CreateWindowExA(exStyle, className, layout.text, style, layout.x, layout.y, layout.width, layout.height,
                                   window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)),
                                   GetModuleHandleA(nullptr), nullptr);
    SendMessageA(control, WM_SETFONT, WPARAM(windowFont()), FALSE);
    return control;
}

bool isChecked(HWND window, int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }

std::string controlText(HWND control) {
    int length = GetWindowTextLengthA(control);
    std::string text(size_t(length) + 1, '\0');
    text.resize(size_t(GetWindowTextA(control, text.data(), length + 1)));
    return text;
}

void fill(HWND window) {
    const AppState& state = appState();
    int radio = state.unknownPolicy == 0 ? kIdAsk : state.unknownPolicy == 1 ? kIdIsolate : kIdKeep;
    CheckRadioButton(window, kIdIsolate, kIdAsk, radio);
    CheckDlgButton(window, kIdAutoUpdate, state.autoUpdateOnStart ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, kIdAutoRunGame, state.autoRunGame ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, kIdAutoPrice, state.autoDownloadPrice ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(window, kIdEditFormal, state.gamePathFormal.c_str());
    SetDlgItemTextA(window, kIdEditExp, state.gamePathExp.c_str());
    SetDlgItemTextA(window, kIdEditSnda, state.gamePathSnda.c_str());
}

SettingsForm readForm(HWND window) {
    SettingsForm form;
    form.pathFormal = controlText(GetDlgItem(window, kIdEditFormal));
    form.pathExp = controlText(GetDlgItem(window, kIdEditExp));
    form.pathSnda = controlText(GetDlgItem(window, kIdEditSnda));
    form.autoUpdateOnStart = isChecked(window, kIdAutoUpdate);
    form.autoDownloadPrice = isChecked(window, kIdAutoPrice);
    form.autoRunGame = isChecked(window, kIdAutoRunGame);
    form.unknownPolicy = isChecked(window, kIdIsolate) ? 1 : isChecked(window, kIdKeep) ? 2 : 0;
    return form;
}

// The folder choice of the ".." buttons; edition 1 formal, 0 experience, 2 Shanda.
void browseGameFolder(HWND window, HWND edit, int edition) {
    const char* prompt = edition == kEditionFormal       ? "请选择金山版剑叁安装目录下的bin\\zhcn目录"
                         : edition == kEditionExperience ? "请选择金山版剑叁安装目录下的bin\\zhcn_exp目录"
                                                         : "请选择盛大版剑叁安装目录下";
    const FolderChooser& chooser = dataOf(window)->inputs.chooseFolder;
    std::string folder = withTrailingBackslash(chooser ? chooser(window, prompt) : chooseFolderWithSystemDialog(window, prompt));
    if (folder.empty()) return;
    if (fileExists(folder + "Lua5.dll")) SetWindowTextA(edit, folder.c_str());
    else MessageBoxA(window, "您选择的并不是剑叁目录！", "提示", MB_OK | MB_TASKMODAL);
}

// Closes the window; the owner is enabled first so that activation returns to
// it rather than to another program.
void finish(HWND window, bool ok) {
    WindowData* data = dataOf(window);
    if (data->accepted) *data->accepted = ok;
    releaseOwner(data->owner, data->reenableOwner);
    DestroyWindow(window);
}

void onCommand(HWND window, int id) {
    switch (id) {
    case kIdBrowseFormal: browseGameFolder(window, GetDlgItem(window, kIdEditFormal), kEditionFormal); break;
    case kIdBrowseExp: browseGameFolder(window, GetDlgItem(window, kIdEditExp), kEditionExperience); break;
    case kIdBrowseSnda: browseGameFolder(window, GetDlgItem(window, kIdEditSnda), kEditionSnda); break;
    case kIdOk:
        applySettingsForm(readForm(window), dataOf(window)->inputs.selectedEdition);
        finish(window, true);
        break;
    case kIdCancel: finish(window, false); break;
    }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        for (const ControlLayout& layout : kControls) createControl(window, layout);
        fill(window);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // Labels, check boxes and group boxes on the dialog's own face colour
        // (some platforms hand them a black brush by default).
        SetBkColor(HDC(wParam), GetSysColor(COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
        // Only clicks (and IsDialogMessage's IDOK / IDCANCEL) act; edit notifications do not.
        if (HIWORD(wParam) == BN_CLICKED) onCommand(window, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        finish(window, false);
        return 0;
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

HWND createWindow(HWND owner, std::unique_ptr<WindowData> data) {
    registerDialogClass(kSettingsWindowClass, windowProcedure);
    data->owner = owner;
    // Centred over the owner, or over the screen without one.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &area);
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = area.left + (area.right - area.left - width) / 2, y = area.top + (area.bottom - area.top - height) / 2;
    // Not clipping its children: the group boxes draw only their frames, and the
    // window's own background must show through them.
    HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, kSettingsWindowClass, "设置",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width, height, owner,
                                  nullptr, GetModuleHandleA(nullptr), data.get());
    if (!window) {
        logLine("设置窗口创建失败");
        return nullptr;
    }
    data.release();  // owned by the window from here, freed at WM_NCDESTROY
    // Exactly 426 x 338 of client area, whatever the frame sizes really are.
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left - client.right + kClientWidth,
                 outer.bottom - outer.top - client.bottom + kClientHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetFocus(window);
    return window;
}

}  // namespace

void applySettingsForm(const SettingsForm& form, int selectedEdition) {
    AppState& state = appState();
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    writeSetting(setting::updateOnStart.name, flag(form.autoUpdateOnStart));
    state.autoUpdateOnStart = form.autoUpdateOnStart;
    writeSetting(setting::autoDownloadPrice.name, flag(form.autoDownloadPrice));
    state.autoDownloadPrice = form.autoDownloadPrice;
    writeSetting(setting::autorunGame.name, flag(form.autoRunGame));
    state.autoRunGame = form.autoRunGame;
    state.unknownPolicy = form.unknownPolicy;
    writeSetting(setting::doWithUnknowns.name, std::to_string(form.unknownPolicy));

    // A folder that does not exist (an emptied box included) leaves the old value.
    auto saveFolder = [](const std::string& typed, const SettingKey& key, std::string& field) {
        if (!isFolder(typed)) return;
        writeSetting(key.name, typed);
        field = withTrailingBackslash(typed);
    };
    saveFolder(form.pathFormal, setting::gamePathFormal, state.gamePathFormal);
    saveFolder(form.pathExp, setting::gamePathExp, state.gamePathExp);
    saveFolder(form.pathSnda, setting::gamePathSnda, state.gamePathSnda);

    // The selected edition's folder may have changed: edition, currentGamePath
    // and nowgametype follow the selector together.
    switchEdition(selectedEdition, EditionRule::Unconditional);
}

std::string chooseFolderWithSystemDialog(HWND owner, const std::string& prompt) {
    // The shell's namespace objects need COM on this thread.
    HRESULT com = CoInitialize(nullptr);
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.lpszTitle = prompt.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    char path[MAX_PATH] = {};
    BOOL ok = chosen && SHGetPathFromIDListA(chosen, path);
    if (chosen) CoTaskMemFree(chosen);
    if (SUCCEEDED(com)) CoUninitialize();
    return ok ? std::string(path) : std::string();
}

HWND createSettingsWindow(HWND owner, const SettingsWindowInputs& inputs) {
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    return createWindow(owner, std::move(data));
}

bool runSettingsWindow(HWND owner, const SettingsWindowInputs& inputs) {
    bool accepted = false;
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    data->accepted = &accepted;
    WindowData* shared = data.get();
    HWND window = createWindow(owner, std::move(data));
    if (!window) return false;
    // An owner that was already disabled (by an outer modal window) stays so.
    shared->reenableOwner = disableOwner(owner);
    showModal(window, window);
    return accepted;
}
