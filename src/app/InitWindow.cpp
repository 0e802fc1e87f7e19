#include "app/InitWindow.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/ProcessObjects.h"
#include "app/ProcessTasks.h"
#include "app/ServerList.h"
#include "app/Settings.h"
#include "app/StartupSequence.h"
#include "common/FileIo.h"
#include "net/Encoding.h"
#include "net/HttpRequest.h"
#include "net/Machine.h"
#include "ui/MainWindow.h"
#include "ui/PngControl.h"
#include "ui/ModalLoop.h"

#include <objbase.h>
#include <shlobj.h>

#include <ctime>

namespace {

constexpr char kInitWindowClass[] = "ScWindow_VandraInit";
constexpr UINT_PTR kTimeoutTimer = 1;  // 时钟_初始化超时
constexpr int kWidth = 299;
constexpr int kHeight = 180;
constexpr int kSplashResource = 101;

HWND initWindow = nullptr;
HANDLE initWorkerThread = nullptr;
const InitOptions* activeOptions = nullptr;
PngControl splash;

std::string documentsFolder() {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
    return withTrailingBackslash(path);
}

Bytes splashPicture() {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kSplashResource), MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    return data ? Bytes(data, data + SizeofResource(module, found)) : Bytes();
}

void writeInstallPath() {
    std::string path = runningProgramPath();
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dravik\\Vandra", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        logLine("installPath: no access to the registry key");
        return;
    }
    RegSetValueExA(key, "installPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), DWORD(path.size() + 1));
    RegCloseKey(key);
}

DWORD WINAPI workerThread(void* window) {
    serverListWorker(static_cast<HWND>(window));
    return 0;
}

void failInitialisation() {
    MessageBoxA(appState().mainWindow, "初始化失败！请确认您的网络正常！", "提示",
                MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_TASKMODAL);
    exitApplication();
}

LRESULT CALLBACK initWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != initializeDoneMessage()) return processObjects().initHook.callPrevious(window, message, wParam, lParam);
    logLine("接收到初始化返回");
    KillTimer(window, kTimeoutTimer);
    if (wParam == 1) {
        logLine("初始化成功");
        readEnvironment(activeOptions ? activeOptions->environmentSteps : EnvironmentSteps{});
        logLine("后置初始化完成");
        DestroyWindow(window);
    } else {
        logLine("初始化失败");
        if (activeOptions && activeOptions->onFailure) activeOptions->onFailure();
        else failInitialisation();
        if (IsWindow(window)) DestroyWindow(window);
    }
    return 1;
}

LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        initWindow = window;
        initializeDoneMessage();
        processObjects().initHook.hook(window, initWindowProcedure);
        splash.attach(window);
        splash.setBackImageData(splashPicture());
        prepareInitialisation(activeOptions ? activeOptions->documentsFolder : std::string());
        long seconds = leadingInteger(readSetting(setting::initTimeoutSeconds));
        SetTimer(window, kTimeoutTimer, UINT(seconds > 0 ? seconds : 60) * 1000, nullptr);
        initWorkerThread = CreateThread(nullptr, 0, workerThread, window, 0, nullptr);
        return 0;
    }
    case WM_TIMER:
        if (wParam != kTimeoutTimer) break;
        KillTimer(window, kTimeoutTimer);
        // The worker gave no answer in time: it is stopped wherever it is.
        if (initWorkerThread) TerminateThread(initWorkerThread, 0);
        if (IsWindow(window)) PostMessageA(window, initializeDoneMessage(), 0, 0);
        return 0;
    case WM_NCHITTEST:
        return HTCAPTION;  // the splash can be dragged
    case WM_DESTROY:
        processObjects().initHook.unhook();
        if (initWorkerThread) CloseHandle(initWorkerThread);
        initWorkerThread = nullptr;
        initWindow = nullptr;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

UINT initializeDoneMessage() {
    static UINT message = RegisterWindowMessageA("Vandra_Initialize_Done");
    return message;
}

void prepareInitialisation(const std::string& documents) {
    AppState& state = appState();
    std::string full = runningProgramPath();
    state.programDir = withTrailingBackslash(full.substr(0, findLastBackslash(full)));
    std::string dataFolder = withTrailingBackslash(documents.empty() ? documentsFolder() : documents) + "玄枢匣\\";
    if (!isFolder(dataFolder)) makeFolders(dataFolder);
    state.configIniPath = dataFolder + "Vandra.ini";
    state.serverListCachePath = dataFolder + "ServerDat.dll";
    state.priceZipPath = dataFolder + "Price.Zip";
    if (!fileExists(state.serverListCachePath))
        writeFileBytes(state.serverListCachePath,
                       bytesOf(defaultServerList(readSetting(setting::distServerA), readSetting(setting::distServerB),
                                                 readSetting(setting::configServerHost))));
    state.macAddress = primaryMacAddress();
    state.authKey = readAuthKey();
    setMainTitleCaption(state.titleText + " [未登录]");
    writeInstallPath();
}

namespace {

// Steps of the worker between COM start and end; false when no list was had.
bool fetchInitialData() {
    AppState& state = appState();
    HttpRequest request;
    request.create();
    request.setTimeouts(6000, 6000, 15000, 10000);
    auto get = [&](const std::string& url, Bytes& body) {
        if (!request.open("GET", url) || !request.send() || request.status() != 200) return false;
        body = request.responseBody();
        return true;
    };

    std::optional<XmlElement> list;
    Bytes body;
    std::string listUrl = readSetting(setting::toolServerBase) + "/jx3/vandra/SeverList.xml";
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (get(listUrl, body)) list = parseXml(body);
        if (list && list->name == kServerListRoot) break;
    }
    if (list && list->name == kServerListRoot) {
        logLine("LoadServerXML...Done");
        writeFileBytes(state.serverListCachePath, body);
    } else {
        Bytes cached;
        if (!readFileBytes(state.serverListCachePath, cached)) return false;
        logLine("LoadLocalXML");
        list = parseXml(cached);
    }
    // A cached copy that is not a server list leaves every field as it was.
    if (list && list->name == kServerListRoot) parseServerList(*list, state);
    std::srand(unsigned(std::time(nullptr)) ^ GetCurrentThreadId());

    if (get(pickRandom(state.clientUpdateInfo) + "verinfo.txt", body)) state.updateLogText = textOf(body);
    if (get(pickRandom(state.priceInfo) + "?r=datagetter/GetFileMd5", body)) state.priceMd5 = lowerAscii(textOf(body));
    if (get(readSetting(setting::kingsoftUpdateBase) + "/jx3gc/zhcn/autoupdateentry.txt", body))
        state.formalUpdateEntry.loadText(textOf(body));
    if (get(readSetting(setting::sndaUpdateBase) + "/jxqy3/zhcn_snda/autoupdateentry.txt", body))
        state.sndaUpdateEntry.loadText(textOf(body));

    if (!state.authKey.empty()) {
        request.open("POST", readSetting(setting::toolServerBase) + "/jx3/vandra/login.php");
        request.setRequestHeader("Cache-Control", "no-cache");
        request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
        request.send(bytesOf("action=check&mac=" + state.macAddress + "&authkey=" + urlEncode(state.authKey)));
        if (textOf(request.responseBody()).find("verify OK") == std::string::npos) state.authKey.clear();
        else PostMessageA(state.mainWindow, mainWindowMessages().userCheck, 0, 0);
    }
    return true;
}

}  // namespace

void serverListWorker(HWND window) {
    CoInitialize(nullptr);
    bool listed = fetchInitialData();
    CoUninitialize();
    // Without any list there is no report: the time-out tells the user.
    if (listed) PostMessageA(window, initializeDoneMessage(), 1, 0);
}

void runInitWindow(HWND owner, const InitOptions& options) {
    activeOptions = &options;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = classProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kInitWindowClass;
    RegisterClassExA(&windowClass);
    int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    EnableWindow(owner, FALSE);
    HWND window = CreateWindowExA(WS_EX_LAYERED | WS_EX_TOOLWINDOW, kInitWindowClass, "玄枢匣", WS_POPUP | WS_VISIBLE,
                                  x, y, kWidth, kHeight, owner, nullptr, windowClass.hInstance, nullptr);
    runModalLoop(window);
    EnableWindow(owner, TRUE);
    activeOptions = nullptr;
}
