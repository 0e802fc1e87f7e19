#include "app/Initialisation.h"

#include "app/Log.h"
#include "app/ProcessTasks.h"
#include "app/ServerList.h"
#include "app/Settings.h"
#include "app/WindowMessages.h"
#include "common/FileIo.h"
#include "common/Handles.h"
#include "net/Encoding.h"
#include "net/HttpRequest.h"
#include "net/Machine.h"
#include "net/ProxyRoute.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

namespace {

constexpr unsigned long kDefaultTimeoutMs = 60000;
constexpr ULONGLONG kShortestAttemptMs = 1000;

std::string documentsFolder() {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
    return withTrailingBackslash(path);
}

void writeInstallPath() {
    std::string path = runningProgramPath();
    RegistryKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kInstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS) {
        logLine("installPath: no access to the registry key");
        return;
    }
    RegSetValueExA(key.get(), "installPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   DWORD(path.size() + 1));
}

}  // namespace

std::string userDataFolder(const std::string& documents) {
    return withTrailingBackslash(documents.empty() ? documentsFolder() : documents) + "玄枢匣\\";
}

UINT initializeDoneMessage() {
    static UINT message = RegisterWindowMessageA("Vandra_Initialize_Done");
    return message;
}

void prepareInitialisation(const std::string& documents) {
    AppState& state = appState();
    std::string full = runningProgramPath();
    state.programDir = withTrailingBackslash(full.substr(0, findLastBackslash(full)));
    std::string dataFolder = userDataFolder(documents);
    if (!isFolder(dataFolder)) makeFolders(dataFolder);
    state.configIniPath = dataFolder + "Vandra.ini";
    // Before the first request: the server list itself may need the proxy.
    setProxyMode(parseProxyMode(readSetting(setting::proxyMode)));
    state.serverListCachePath = dataFolder + "ServerDat.dll";
    state.priceZipPath = dataFolder + "Price.Zip";
    if (!fileExists(state.serverListCachePath))
        replaceFileContent(state.serverListCachePath,
                           defaultServerList(readSetting(setting::distServerA), readSetting(setting::distServerB),
                                             readSetting(setting::configServerHost)));
    state.macAddress = primaryMacAddress();
    state.authKey = readAuthKey();
    writeInstallPath();
}

namespace {

// The four limits of one request, shrunk to what is left before the deadline;
// false when too little is left to try.
bool limitTo(HttpRequest& request, ULONGLONG deadline) {
    ULONGLONG now = GetTickCount64();
    if (now + kShortestAttemptMs > deadline) return false;
    // The request waits in whole seconds, rounded up: the limits add up to whole seconds.
    long left = long((deadline - now) / 1000 * 1000) / 4;
    request.setTimeouts(std::min(6000L, left), std::min(6000L, left), std::min(15000L, left), std::min(10000L, left));
    return true;
}

}  // namespace

InitJob initJobFromState(unsigned long timeoutMs) {
    const AppState& state = appState();
    InitJob job;
    job.serverListCachePath = state.serverListCachePath;
    job.toolServerBase = readSetting(setting::toolServerBase);
    job.kingsoftUpdateBase = readSetting(setting::kingsoftUpdateBase);
    job.sndaUpdateBase = readSetting(setting::sndaUpdateBase);
    job.authKey = state.authKey;
    job.macAddress = state.macAddress;
    job.timeoutMs = timeoutMs;
    return job;
}

std::optional<InitialData> fetchInitialData(const InitJob& job) {
    // The attempts share the time the splash waits, so that the cached list
    // is reached well before it gives up; the later requests get what is left.
    const ULONGLONG started = GetTickCount64();
    const ULONGLONG listDeadline = started + job.timeoutMs / 2;
    const ULONGLONG deadline = started + job.timeoutMs * 3 / 4;
    InitialData data;
    HttpRequest request;
    request.create();
    auto get = [&](const std::string& url, Bytes& body, ULONGLONG until) {
        if (!limitTo(request, until)) return false;
        if (!request.open("GET", url) || !request.send() || request.status() != 200) return false;
        body = request.responseBody();
        return true;
    };

    std::optional<XmlElement> list;
    Bytes body;
    std::string listUrl = job.toolServerBase + "/jx3/vandra/SeverList.xml";
    for (int attempt = 0; attempt < 5 && GetTickCount64() < listDeadline; ++attempt) {
        if (get(listUrl, body, listDeadline)) list = parseXml(body);
        if (list && list->name == kServerListRoot) break;
    }
    if (list && list->name == kServerListRoot) {
        logLine("LoadServerXML...Done");
        replaceFileContent(job.serverListCachePath, textOf(body));
    } else {
        Bytes cached;
        if (!readFileBytes(job.serverListCachePath, cached)) return std::nullopt;
        logLine("LoadLocalXML");
        list = parseXml(cached);
    }
    // A cached copy that is not a server list leaves every field as it was.
    if (list && list->name == kServerListRoot) data.serverList = std::move(list);
    AppState announced;
    if (data.serverList) parseServerList(*data.serverList, announced);

    if (get(pickRandom(announced.clientUpdateInfo) + "verinfo.txt", body, deadline)) data.updateLogText = textOf(body);
    if (get(pickRandom(announced.priceInfo) + "?r=datagetter/GetFileMd5", body, deadline))
        data.priceMd5 = lowerAscii(textOf(body));
    if (get(job.kingsoftUpdateBase + "/jx3gc/zhcn/autoupdateentry.txt", body, deadline))
        data.formalUpdateEntry = textOf(body);
    if (get(job.sndaUpdateBase + "/jxqy3/zhcn_snda/autoupdateentry.txt", body, deadline))
        data.sndaUpdateEntry = textOf(body);

    if (!job.authKey.empty() && limitTo(request, deadline)) {
        request.open("POST", job.toolServerBase + "/jx3/vandra/login.php");
        request.setRequestHeader("Cache-Control", "no-cache");
        request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
        request.send(bytesOf("action=check&mac=" + job.macAddress + "&authkey=" + urlEncode(job.authKey)));
        data.keyConfirmed = textOf(request.responseBody()).find("verify OK") != std::string::npos;
    }
    return data;
}

void applyInitialData(const InitialData& data, AppState& state) {
    if (data.serverList) parseServerList(*data.serverList, state);
    if (data.updateLogText) state.updateLogText = *data.updateLogText;
    if (data.priceMd5) state.priceMd5 = *data.priceMd5;
    if (data.formalUpdateEntry) state.formalUpdateEntry.loadText(*data.formalUpdateEntry);
    if (data.sndaUpdateEntry) state.sndaUpdateEntry.loadText(*data.sndaUpdateEntry);
    if (state.authKey.empty()) return;
    if (!data.keyConfirmed) state.authKey.clear();
    else PostMessageA(state.mainWindow, mainWindowMessages().userCheck, 0, 0);
}

void serverListWorker(HWND window) {
    CoInitialize(nullptr);
    std::optional<InitialData> data = fetchInitialData(initJobFromState(kDefaultTimeoutMs));
    CoUninitialize();
    if (!data) return;  // without any list there is no report: the time-out tells the user
    applyInitialData(*data, appState());
    PostMessageA(window, initializeDoneMessage(), 1, 0);
}
