// Process entry: an elevated run's one job (/grant-folder), or the process-wide
// objects, the module start-ups, the hidden main window (whose creation runs the
// start-up sequence) and the message loop.
#include "app/AppState.h"
#include "app/ProcessObjects.h"
#include "game/FolderGrant.h"
#include "ui/DisplayScale.h"
#include "ui/MainWindow.h"
#include "ui/PngControl.h"
#include "ui/UnattendedUpdate.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    // An elevated run that only opens a folder to the user: nothing else starts.
    if (std::optional<int> status = runGrantFolderSwitch(commandLine ? commandLine : "")) return *status;
    // An unattended update: refused at once when malformed, handed to the
    // instance that runs when there is one, else this run's own.
    if (std::optional<UnattendedRequest> request = parseUnattendedRequest(commandLine ? commandLine : "")) {
        if (!request->error.empty()) return refuseUnattendedRequest(*request);
        if (std::optional<int> code = handOverToRunningInstance(*request)) return *code;
        setUnattendedRequest(*request);
    }
    AppState& state = appState();
    ProcessObjects& objects = processObjects();
    objects.networkB.start();
    objects.networkA.start();
    startPngControlModule();
    state.uiFont = programFont(systemDpi());
    // The common controls start with the main window's controls, after the splash.

    if (!createMainWindow(instance)) return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
