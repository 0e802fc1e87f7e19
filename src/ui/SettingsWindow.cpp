#include "ui/SettingsWindow.h"

#include "app/AppState.h"
#include "app/Environment.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "game/GameLaunch.h"
#include "net/ProxyRoute.h"
#include "ui/WindowFrame.h"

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
    kIdProxy,              // the way to the servers
    kIdOk = IDOK,          // 按钮_确定
    kIdCancel = IDCANCEL,  // 按钮_取消
};

// Group boxes are drawn behind plain siblings rather than parenting their
// controls, so every notification reaches this window; positions inside a
// group are its origin plus the offset of the control.
constexpr int kGroup1X = 10, kGroup1Y = 10;
constexpr int kGroup2X = 10, kGroup2Y = 120;
constexpr int kGroup3X = 10, kGroup3Y = 209;

constexpr DWORD kGroup = BS_GROUPBOX, kLabel = SS_LEFT, kEdit = WS_TABSTOP | ES_AUTOHSCROLL,
                kButton = WS_TABSTOP | BS_PUSHBUTTON, kCheck = WS_TABSTOP | BS_AUTOCHECKBOX;
// The three radio buttons are one group: it starts at the first and ends at
// the next control with WS_GROUP (the OK button).
constexpr DWORD kFirstRadio = WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, kRadio = BS_AUTORADIOBUTTON;

constexpr ControlLayout kControls[] = {
    {"BUTTON", kGroup, kGroup1X, kGroup1Y, 408, 100, "路径设置", 0},
    {"STATIC", kLabel, kGroup1X + 13, kGroup1Y + 18, 48, 16, "金山版:", 0},
    {"EDIT", kEdit, kGroup1X + 61, kGroup1Y + 18, 300, 16, "", kIdEditFormal},
    {"BUTTON", kButton, kGroup1X + 370, kGroup1Y + 18, 20, 16, "..", kIdBrowseFormal},
    {"STATIC", kLabel, kGroup1X + 13, kGroup1Y + 46, 48, 16, "体验版:", 0},
    {"EDIT", kEdit, kGroup1X + 61, kGroup1Y + 46, 300, 16, "", kIdEditExp},
    {"BUTTON", kButton, kGroup1X + 370, kGroup1Y + 46, 20, 16, "..", kIdBrowseExp},
    {"STATIC", kLabel, kGroup1X + 13, kGroup1Y + 75, 48, 16, "盛大版:", 0},
    {"EDIT", kEdit, kGroup1X + 61, kGroup1Y + 75, 300, 16, "", kIdEditSnda},
    {"BUTTON", kButton, kGroup1X + 370, kGroup1Y + 75, 20, 16, "..", kIdBrowseSnda},
    {"BUTTON", kGroup, kGroup2X, kGroup2Y, 408, 80, "更新", 0},
    {"BUTTON", kCheck, kGroup2X + 15, kGroup2Y + 17, 376, 16, "软件启动时如发现可更新插件，自动更新", kIdAutoUpdate},
    {"BUTTON", kCheck, kGroup2X + 15, kGroup2Y + 36, 376, 16, "软件启动时如发现新的价格数据，自动更新", kIdAutoPrice},
    {"BUTTON", kCheck, kGroup2X + 15, kGroup2Y + 56, 376, 16, "更新完毕后自动运行剑侠情缘叁", kIdAutoRunGame},
    {"BUTTON", kGroup, kGroup3X, kGroup3Y, 408, 80, "对不明插件实行", 0},
    {"BUTTON", kFirstRadio, kGroup3X + 15, kGroup3Y + 18, 256, 16, "总是隔离不明插件", kIdIsolate},
    {"BUTTON", kRadio, kGroup3X + 15, kGroup3Y + 38, 256, 16, "总是保留不明插件", kIdKeep},
    {"BUTTON", kRadio, kGroup3X + 15, kGroup3Y + 59, 256, 16, "弹出对话框询问", kIdAsk},
    {"STATIC", kLabel, 12, 308, 34, 16, "代理:", 0},
    {"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 48, 304, 196, 120, "", kIdProxy},
    {"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 253, 299, 80, 32, "确定(&O)", kIdOk},
    {"BUTTON", kButton, 337, 299, 80, 32, "取消(&Q)", kIdCancel},
};

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Not clipping its children: the group boxes draw only their frames, and the
// window's own background must show through them.
constexpr WindowLayout kFrame{kSettingsWindowClass, "设置", kClientWidth, kClientHeight, windowProcedure, kControls};

// Per window: what the caller passed in and what the modal loop needs back.
struct WindowData : FrameWindow {
    SettingsWindowInputs inputs;
    bool* accepted = nullptr;  // the modal loop's result, when there is one
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }

bool isChecked(HWND window, int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }

std::string controlText(HWND control) {
    int length = GetWindowTextLengthA(control);
    std::string text(size_t(length) + 1, '\0');
    text.resize(size_t(GetWindowTextA(control, text.data(), length + 1)));
    return text;
}

constexpr char kSystemProxy[] = "系统设置", kNoProxy[] = "不使用代理";

// The setting as the box shows it, and back.
std::string proxyShown(const ProxyMode& mode) {
    return mode.kind == ProxyMode::None ? kNoProxy : mode.kind == ProxyMode::Given ? mode.proxy : kSystemProxy;
}

ProxyMode proxyOfBox(const std::string& shown) {
    if (shown == kNoProxy) return {ProxyMode::None, {}};
    if (shown == kSystemProxy) return {};
    return parseProxyMode(shown);
}

void fill(HWND window) {
    const AppState& state = appState();
    HWND proxy = GetDlgItem(window, kIdProxy);
    for (const char* item : {kSystemProxy, kNoProxy}) SendMessageA(proxy, CB_ADDSTRING, 0, LPARAM(item));
    SetWindowTextA(proxy, proxyShown(parseProxyMode(readSetting(setting::proxyMode))).c_str());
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
    form.proxy = controlText(GetDlgItem(window, kIdProxy));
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
    releaseFrameOwner(window);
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

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CREATE: fill(window); return 0;
    case WM_COMMAND:
        // Only clicks (and IsDialogMessage's IDOK / IDCANCEL) act; edit notifications do not.
        if (HIWORD(wParam) == BN_CLICKED) onCommand(window, LOWORD(wParam));
        return 0;
    case WM_CLOSE: finish(window, false); return 0;
    }
    return std::nullopt;
}

HWND createWindow(HWND owner, std::unique_ptr<WindowData> data) {
    HWND window = createDialogWindow(kFrame, owner, std::move(data), 0, "设置窗口创建失败");
    if (!window) return nullptr;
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
    // What cannot be read as a proxy is the system's way, as the setting's reader takes it.
    const ProxyMode proxy = proxyOfBox(trimText(form.proxy));
    writeSetting(setting::proxyMode.name,
                 proxy.kind == ProxyMode::None ? "none" : proxy.kind == ProxyMode::Given ? proxy.proxy : "system");
    setProxyMode(proxy);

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
    // An owner that was already disabled (by an outer modal window) stays so.
    runDialogWindow(createWindow(owner, std::move(data)), 0);
    return accepted;
}
