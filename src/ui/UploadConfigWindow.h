#pragma once
// The window "配置上传": the character settings files of the game folder, one
// of which is uploaded with the account's config.dat; local files can be
// deleted here too.
#include "ui/AccountDialogParts.h"

#include <windows.h>

#include <string>

struct UploadWindowInputs {
    std::string gamePath;  // the selected edition's client folder, ending with "\"
    std::string serverHost, serverPath;
    int serverPort = 80;
    std::string authKey, macAddress;
    MessagePrompt prompt;  // the system's message box when empty
};

void runUploadConfigWindow(HWND owner, const UploadWindowInputs& inputs);
HWND createUploadConfigWindow(HWND owner, const UploadWindowInputs& inputs);  // not modal, for tests
// The menu item and the button: inputs from appState().
void showUploadConfigWindow(HWND owner);

inline constexpr char kUploadConfigWindowClass[] = "ScWindow_VandraUploadConfig";

enum UploadControl : int {
    kUploadStatusLabel = 1001,
    kUploadList,
    kUploadProgress,
    kUploadDeleteButton,
    kUploadRefreshButton,
    kUploadSendButton,
};
