#include "ui/DownloadConfigWindow.h"

#include "account/ConfigCloud.h"
#include "app/Log.h"
#include "app/WindowMessages.h"
#include "common/Text.h"
#include "net/ProgressDownload.h"
#include "ui/CommonControls.h"
#include "ui/FolderAccessPrompt.h"
#include "ui/NewestResult.h"
#include "ui/WindowFrame.h"

namespace {

constexpr int kWidth = 463, kHeight = 283;

constexpr ControlLayout kControls[] = {
    {"STATIC", SS_ICON, 6, 6, 16, 16, "", 0},  // 图片框1
    {"STATIC", SS_LEFT | SS_NOPREFIX, 26, 7, 417, 16, "", kDownloadStatusLabel},
    {WC_LISTVIEWA, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 6, 30, 445, 183, "", kDownloadList},
    {PROGRESS_CLASSA, 0, 6, 223, 215, 21, "", kDownloadProgress},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 230, 219, 70, 28, "删除(&D)", kDownloadDeleteButton},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 306, 219, 70, 28, "刷新(&R)", kDownloadRefreshButton},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 381, 219, 70, 28, "下载(&L)", kDownloadFetchButton},
};

struct Deletion {
    std::string serverFileName;
    bool confirmed = false;
};

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr WindowLayout kFrame{kDownloadConfigWindowClass, "配置下载", kWidth, kHeight, windowProcedure, kControls, true, true};

struct WindowData : FrameWindow {
    DownloadWindowInputs inputs;
    UINT listMessage = 0, deleteMessage = 0, downloadMessage = 0;
    std::vector<ConfigEntry> entries;  // row k (from 0) shows entry k
    bool downloading = false;          // one download at a time
    using Listing = std::optional<std::vector<ConfigEntry>>;  // nothing: the list failed
    std::shared_ptr<NewestResult<Listing>> lists = std::make_shared<NewestResult<Listing>>();
    std::shared_ptr<Mailbox<Deletion>> deletions = std::make_shared<Mailbox<Deletion>>();
    std::shared_ptr<Mailbox<InstallResult>> installs = std::make_shared<Mailbox<InstallResult>>();
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }
HWND item(HWND window, int id) { return GetDlgItem(window, id); }
void setStatus(HWND window, const std::string& text) { SetDlgItemTextA(window, kDownloadStatusLabel, text.c_str()); }
void setProgress(HWND window, int percent) {
    SendDlgItemMessageA(window, kDownloadProgress, PBM_SETPOS, WPARAM(percent), 0);
}

CloudJob cloudJob(const WindowData* data) {
    return {data->inputs.serverUrl, data->inputs.authKey, data->inputs.macAddress};
}

void showEntries(HWND window) {
    WindowData* data = dataOf(window);
    HWND list = item(window, kDownloadList);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t k = 0; k < data->entries.size(); ++k) {
        const ConfigEntry& e = data->entries[k];
        dialog_parts::addRow(list, LPARAM(k + 1), {e.region, e.server, e.role, e.uploadTime});
    }
}

void startList(HWND window) {
    WindowData* data = dataOf(window);
    setStatus(window, cloud_text::kListing);
    auto lists = data->lists;
    UINT message = data->listMessage;
    unsigned request = lists->start();
    bool started = startListWorker(
        cloudJob(data), [window, message, lists, request](std::optional<std::vector<ConfigEntry>> entries) {
            bool received = entries.has_value();
            lists->put(request, std::move(entries));
            PostMessageA(window, message, received ? 1 : 0, LPARAM(request));
        });
    if (!started) setStatus(window, cloud_text::kListFailed);
}

// The message names its request; the reply is judged by its own content.
void onList(HWND window, LPARAM request) {
    WindowData* data = dataOf(window);
    std::optional<WindowData::Listing> listing = data->lists->take(unsigned(request));
    if (!listing) return;  // overtaken by a newer refresh
    if (!*listing) {
        setStatus(window, cloud_text::kListFailed);
        return;
    }
    data->entries = std::move(**listing);
    showEntries(window);
    setStatus(window, cloud_text::listed(data->entries.size()));
}

const ConfigEntry* selectedEntry(HWND window) {
    WindowData* data = dataOf(window);
    HWND list = item(window, kDownloadList);
    int row = dialog_parts::selectedRow(list);
    if (row < 0) return nullptr;
    LPARAM k = dialog_parts::rowValue(list, row);
    return k >= 1 && size_t(k) <= data->entries.size() ? &data->entries[size_t(k - 1)] : nullptr;
}

void onDelete(HWND window) {
    WindowData* data = dataOf(window);
    const ConfigEntry* entry = selectedEntry(window);
    if (!entry) {
        setStatus(window, cloud_text::kSelectFirst);
        return;
    }
    std::string name = entry->serverFileName;
    if (showMessage(data->inputs.prompt, window, cloud_text::confirmDelete(entry->role), "删除确认",
                    MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK)
        return;
    setStatus(window, cloud_text::kDeleting);
    auto deletions = data->deletions;
    UINT message = data->deleteMessage;
    bool started = startDeleteWorker(cloudJob(data), name, [window, message, deletions, name](bool confirmed) {
        deletions->put({name, confirmed});
        PostMessageA(window, message, confirmed ? 1 : 0, 0);
    });
    if (!started) setStatus(window, cloud_text::kDeleteFailed);
}

void onDeleted(HWND window) {
    WindowData* data = dataOf(window);
    std::optional<Deletion> deletion = data->deletions->take();
    if (!deletion || !deletion->confirmed) {
        setStatus(window, cloud_text::kDeleteFailed);
        return;
    }
    // The entry of that stored name: a list reply meanwhile may have moved it.
    std::erase_if(data->entries,
                  [&](const ConfigEntry& e) { return e.serverFileName == deletion->serverFileName; });
    showEntries(window);
    setStatus(window, cloud_text::kDeleted);
}

void setDownloading(HWND window, bool downloading) {
    dataOf(window)->downloading = downloading;
    EnableWindow(item(window, kDownloadFetchButton), !downloading);
}

void onDownload(HWND window) {
    WindowData* data = dataOf(window);
    // A second click while one runs: two downloads in the same second would
    // back up the first one's file as the original.
    if (data->downloading) return;
    if (data->inputs.gamePath.empty()) {
        setStatus(window, cloud_text::kNoGameFolder);
        return;
    }
    const ConfigEntry* entry = selectedEntry(window);
    if (!entry) return;
    FolderAccessActions actions;
    actions.prompt = data->inputs.prompt;
    if (WriteAccess access = ensureUserdataWritable(window, data->inputs.gamePath, actions); !access.writable) {
        setStatus(window, access.text);
        return;
    }
    DownloadJob job;
    job.url = downloadUrlOf(*entry, data->inputs.downloadBase, data->inputs.userName);
    job.install = {*entry, data->inputs.gamePath, data->inputs.backupRoot, localTimeStamp()};
    auto installs = data->installs;
    UINT message = data->downloadMessage;
    DownloadReporter report{
        [window, message](unsigned code, long value) { PostMessageA(window, message, code, value); },
        [window, message, installs](const InstallResult& result) {
            installs->put(result);
            PostMessageA(window, message, kDownloadWritten, result.overwritten ? 1 : 0);
        }};
    if (!startDownloadWorker(std::move(job), std::move(report))) {
        setStatus(window, cloud_text::downloadFailed(1));
        return;
    }
    setDownloading(window, true);
}

void onDownloadReport(HWND window, WPARAM code, LPARAM value) {
    switch (code) {
    case kDownloadStarted:
        setProgress(window, 0);
        setStatus(window, cloud_text::downloadStarted((unsigned long long)(unsigned long)(value)));
        break;
    case kDownloadPercent:
        setProgress(window, int(value));
        setStatus(window, cloud_text::downloadPercent(long(value)));
        break;
    case kDownloadFinished: setProgress(window, 99); break;
    case kDownloadFailed:
        setDownloading(window, false);
        setProgress(window, 0);
        setStatus(window, cloud_text::downloadFailed(long(value)));
        break;
    case kDownloadWritten: {
        setDownloading(window, false);
        std::optional<InstallResult> result = dataOf(window)->installs->take();
        if (!result) break;
        setProgress(window, result->kind == InstallResult::kWritten ? 100 : 0);
        setStatus(window, cloud_text::downloadDone(*result));
        break;
    }
    }
}

void finish(HWND window) {
    releaseFrameOwner(window);
    DestroyWindow(window);
}

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowData* data = dataOf(window);
    if (data && message && message == data->listMessage) {
        onList(window, lParam);
        return 0;
    }
    if (data && message && message == data->deleteMessage) {
        onDeleted(window);
        return 0;
    }
    if (data && message && message == data->downloadMessage) {
        onDownloadReport(window, wParam, lParam);
        return 0;
    }
    switch (message) {
    case WM_CREATE: {
        data->listMessage = RegisterWindowMessageA(msg::kDownConfigList);
        data->deleteMessage = RegisterWindowMessageA(msg::kDelConfigFile);
        data->downloadMessage = RegisterWindowMessageA(msg::kDownConfigFile);
        HWND list = item(window, kDownloadList);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        const char* titles[] = {"大区", "服务器", "角色名", "上传时间"};
        const int widths[] = {90, 60, 120, 150};
        for (int i = 0; i < 4; ++i) addFrameColumn(window, list, i, titles[i], widths[i]);
        SendDlgItemMessageA(window, kDownloadProgress, PBM_SETRANGE32, 0, 100);
        dialog_parts::removeEdge(item(window, kDownloadProgress));
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        switch (LOWORD(wParam)) {
        case kDownloadFetchButton: onDownload(window); break;
        case kDownloadRefreshButton: startList(window); break;
        case kDownloadDeleteButton: onDelete(window); break;
        case IDCANCEL: finish(window); break;
        }
        return 0;
    case WM_CLOSE:
        finish(window);
        return 0;
    }
    return std::nullopt;
}

HWND createWindow(HWND owner, std::unique_ptr<WindowData> data) {
    HWND window = createDialogWindow(kFrame, owner, std::move(data), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS,
                                     "配置下载窗口创建失败");
    if (!window) return nullptr;
    startList(window);
    return window;
}

}  // namespace

HWND createDownloadConfigWindow(HWND owner, const DownloadWindowInputs& inputs) {
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    return createWindow(owner, std::move(data));
}

void runDownloadConfigWindow(HWND owner, const DownloadWindowInputs& inputs) {
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    runDialogWindow(createWindow(owner, std::move(data)), kDownloadList);
}

void showDownloadConfigWindow(HWND owner) {
    const AppState& state = appState();
    DownloadWindowInputs inputs;
    inputs.gamePath = state.currentGamePath;
    inputs.serverUrl = state.configServerUrl;
    inputs.downloadBase = state.configDownloadBase;
    inputs.userName = state.userName;
    inputs.authKey = state.authKey;
    inputs.macAddress = state.macAddress;
    std::string data = state.configIniPath;
    size_t slash = findLastBackslash(data);
    inputs.backupRoot = slash == std::string::npos ? std::string() : data.substr(0, slash + 1) + "backup\\";
    runDownloadConfigWindow(owner, inputs);
}
