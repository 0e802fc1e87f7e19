#include "ui/UploadConfigWindow.h"

#include "account/ConfigUpload.h"
#include "app/Log.h"
#include "app/WindowMessages.h"
#include "ui/CommonControls.h"
#include "ui/NewestResult.h"
#include "ui/WindowFrame.h"

namespace {

constexpr int kClientWidth = 495, kClientHeight = 253;
// Codes of the window's message: an upload's progress and result, and the
// files a discovery found (lParam: its request's number).
constexpr WPARAM kReportProgress = 1, kReportResult = 2, kReportDiscovered = 3;
constexpr char kNoFiles[] = "您的本地配置数量为[0]，请确认您已经在主界面选择了正确的版本。";

constexpr ControlLayout kControls[] = {
    {"STATIC", SS_ICON, 12, 6, 16, 16, "", 0},  // 图片框1
    {"STATIC", SS_LEFT | SS_NOPREFIX, 32, 7, 417, 16, "请选择您需要上传的配置，然后点击上传。", kUploadStatusLabel},
    {WC_LISTVIEWA, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 12, 30, 470, 183, "", kUploadList},
    {PROGRESS_CLASSA, 0, 12, 224, 240, 21, "", kUploadProgress},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 260, 220, 70, 28, "删除(&D)", kUploadDeleteButton},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 336, 220, 70, 28, "刷新(&R)", kUploadRefreshButton},
    {"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 412, 220, 70, 28, "上传(&U)", kUploadSendButton},
};

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
constexpr WindowLayout kFrame{kUploadConfigWindowClass, "配置上传", kClientWidth, kClientHeight, windowProcedure, kControls};

struct WindowData : FrameWindow {
    UploadWindowInputs inputs;
    UINT upMessage = 0;
    std::vector<LocalConfigFile> files;  // one per row, in row order
    // The walk of userdata\ runs on a worker: a folder tree can be any size.
    std::shared_ptr<NewestResult<std::vector<LocalConfigFile>>> discoveries =
        std::make_shared<NewestResult<std::vector<LocalConfigFile>>>();
    // The running upload: which file it sends, and how to stop it.
    std::string uploadPath, uploadRole;
    UploadStop stop;
};

WindowData* dataOf(HWND window) { return frameData<WindowData>(window); }
HWND item(HWND window, int id) { return GetDlgItem(window, id); }
void setStatus(HWND window, const std::string& text) { SetDlgItemTextA(window, kUploadStatusLabel, text.c_str()); }
void setProgress(HWND window, int percent) { SendDlgItemMessageA(window, kUploadProgress, PBM_SETPOS, WPARAM(percent), 0); }

void showFiles(HWND window, std::vector<LocalConfigFile> files) {
    WindowData* data = dataOf(window);
    HWND list = item(window, kUploadList);
    data->files = std::move(files);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < data->files.size(); ++i) {
        const LocalConfigFile& f = data->files[i];
        dialog_parts::addRow(list, LPARAM(i), {f.account, f.region, f.server, f.role, ""});
    }
}

// Rows of the last walk go at once, so that none of them is acted on while
// the new walk runs; its files arrive with the message.
void discover(HWND window) {
    WindowData* data = dataOf(window);
    showFiles(window, {});
    auto discoveries = data->discoveries;
    unsigned request = discoveries->start();
    UINT message = data->upMessage;
    if (data->inputs.gamePath.empty() ||
        !startDiscoveryWorker(data->inputs.gamePath,
                              [window, message, discoveries, request](std::vector<LocalConfigFile> files) {
                                  discoveries->put(request, std::move(files));
                                  PostMessageA(window, message, kReportDiscovered, LPARAM(request));
                              }))
        setStatus(window, kNoFiles);
}

void onDiscovered(HWND window, LPARAM request) {
    std::optional<std::vector<LocalConfigFile>> files = dataOf(window)->discoveries->take(unsigned(request));
    if (!files) return;  // overtaken by a newer walk
    showFiles(window, std::move(*files));
    if (dataOf(window)->files.empty()) setStatus(window, kNoFiles);
}

void stopUpload(WindowData* data) {
    if (data->stop) data->stop->store(true);
    data->stop.reset();
}

void onUpload(HWND window) {
    WindowData* data = dataOf(window);
    int row = dialog_parts::selectedRow(item(window, kUploadList));
    if (row < 0 || size_t(row) >= data->files.size() || data->stop) return;
    const std::string path = data->files[size_t(row)].path;
    std::string role;
    std::optional<UploadJob> job = uploadJobFor(data->inputs.gamePath, path, &role);
    if (!job) {
        showMessage(data->inputs.prompt, window, "您选择的不是剑三配置文件。", "信息：", MB_OK);
        return;
    }
    Bytes bundle;
    BundleProblem problem = readUploadBundle(*job, bundle);
    if (problem != BundleProblem::None) {
        setStatus(window, bundleProblemText(problem, role));
        return;
    }
    job->host = data->inputs.serverHost;
    job->path = data->inputs.serverPath;
    job->port = data->inputs.serverPort;
    job->authKey = data->inputs.authKey;
    job->macAddress = data->inputs.macAddress;
    setStatus(window, "正在上传配置文件[" + role + "]！");
    setProgress(window, 0);
    UploadStop stop = std::make_shared<std::atomic<bool>>(false);
    UINT message = data->upMessage;
    UploadReporter report{[window, message](int percent) { PostMessageA(window, message, kReportProgress, percent); },
                          [window, message](bool confirmed) {
                              PostMessageA(window, message, kReportResult, confirmed ? 1 : 0);
                          }};
    if (!startUploadWorker(std::move(*job), std::move(bundle), std::move(report), stop)) {
        setProgress(window, 100);
        setStatus(window, "配置上传失败！请稍后重试……");
        return;
    }
    // One upload at a time: its result then always belongs to this file.
    data->stop = stop;
    data->uploadPath = path;
    data->uploadRole = role;
    EnableWindow(item(window, kUploadSendButton), FALSE);
}

void onUploadReport(HWND window, WPARAM code, LPARAM value) {
    WindowData* data = dataOf(window);
    if (!data->stop) return;  // a report of an upload this window no longer waits for
    if (code == kReportProgress) {
        setProgress(window, int(value));
        return;
    }
    setProgress(window, 100);
    data->stop.reset();
    EnableWindow(item(window, kUploadSendButton), TRUE);
    if (!value) {
        setStatus(window, "配置上传失败！请稍后重试……");
        return;
    }
    setStatus(window, "配置文件[" + data->uploadRole + "]上传成功！");
    // The row of that file, wherever a refresh has put it meanwhile.
    for (size_t i = 0; i < data->files.size(); ++i)
        if (data->files[i].path == data->uploadPath) dialog_parts::setCell(item(window, kUploadList), int(i), 4, "已上传");
}

void onDelete(HWND window) {
    WindowData* data = dataOf(window);
    int row = dialog_parts::selectedRow(item(window, kUploadList));
    if (row < 0 || size_t(row) >= data->files.size()) return;
    if (showMessage(data->inputs.prompt, window, "您确认要删除这个配置吗？此操作无法还原。", "删除确认",
                    MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK)
        return;
    bool deleted = DeleteFileA(data->files[size_t(row)].path.c_str()) != 0;
    setStatus(window, deleted ? "您选择的配置已删除成功。" : "您选择的配置删除失败。");
    discover(window);
}

void finish(HWND window) {
    WindowData* data = dataOf(window);
    stopUpload(data);  // closing stops a running upload; nothing is shown for it
    releaseFrameOwner(window);
    DestroyWindow(window);
}

std::optional<LRESULT> windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowData* data = dataOf(window);
    if (data && message == data->upMessage) {
        if (wParam == kReportDiscovered) {
            onDiscovered(window, lParam);
        } else {
            onUploadReport(window, wParam, lParam);
        }
        return 0;
    }
    switch (message) {
    case WM_CREATE: {
        data->upMessage = RegisterWindowMessageA(msg::kUpConfigFile);
        HWND list = item(window, kUploadList);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        const char* titles[] = {"帐号", "大区", "服务器", "角色名", "状态"};
        const int widths[] = {130, 90, 60, 120, 48};
        for (int i = 0; i < 5; ++i) addFrameColumn(window, list, i, titles[i], widths[i]);
        SendDlgItemMessageA(window, kUploadProgress, PBM_SETRANGE32, 0, 100);
        dialog_parts::removeEdge(item(window, kUploadProgress));
        discover(window);
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        switch (LOWORD(wParam)) {
        case kUploadSendButton: onUpload(window); break;
        case kUploadRefreshButton: discover(window); break;
        case kUploadDeleteButton: onDelete(window); break;
        case IDCANCEL: finish(window); break;
        }
        return 0;
    case WM_CLOSE:
        finish(window);
        return 0;
    case WM_DESTROY:
        stopUpload(data);
        return 0;
    }
    return std::nullopt;
}

HWND createWindow(HWND owner, std::unique_ptr<WindowData> data) {
    return createDialogWindow(kFrame, owner, std::move(data), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS,
                              "配置上传窗口创建失败");
}

}  // namespace

HWND createUploadConfigWindow(HWND owner, const UploadWindowInputs& inputs) {
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    return createWindow(owner, std::move(data));
}

void runUploadConfigWindow(HWND owner, const UploadWindowInputs& inputs) {
    auto data = std::make_unique<WindowData>();
    data->inputs = inputs;
    runDialogWindow(createWindow(owner, std::move(data)), kUploadList);
}

void showUploadConfigWindow(HWND owner) {
    const AppState& state = appState();
    UploadWindowInputs inputs;
    inputs.gamePath = state.currentGamePath;
    inputs.serverHost = state.configServerHost;
    inputs.serverPath = state.configServerPath;
    inputs.serverPort = state.configServerPort;
    inputs.authKey = state.authKey;
    inputs.macAddress = state.macAddress;
    runUploadConfigWindow(owner, inputs);
}
