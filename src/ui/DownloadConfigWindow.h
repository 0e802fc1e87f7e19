#pragma once
// The window "配置下载": the configurations the user keeps in the cloud, with
// download into the game folder and delete on the server.
#include "ui/AccountDialogParts.h"

#include <windows.h>

#include <string>

struct DownloadWindowInputs {
    std::string gamePath;      // the selected edition's client folder, ending with "\"; may be empty
    std::string serverUrl;     // "http://" + host + path of the configuration server
    std::string downloadBase;  // where stored files are fetched from
    std::string userName, authKey, macAddress;
    std::string backupRoot;    // replaced local files are kept below it
    MessagePrompt prompt;      // the system's message box when empty
};

void runDownloadConfigWindow(HWND owner, const DownloadWindowInputs& inputs);
HWND createDownloadConfigWindow(HWND owner, const DownloadWindowInputs& inputs);  // not modal, for tests
// The menu item and the button: inputs from appState(); backups go to the
// data folder's "backup\".
void showDownloadConfigWindow(HWND owner);

inline constexpr char kDownloadConfigWindowClass[] = "ScWindow_VandraDownloadConfig";

enum DownloadControl : int {
    kDownloadStatusLabel = 1001,
    kDownloadList,
    kDownloadProgress,
    kDownloadDeleteButton,
    kDownloadRefreshButton,
    kDownloadFetchButton,
};
