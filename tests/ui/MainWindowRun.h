#pragma once
// What the tests that start the main window share: the server list a scripted
// server answers with.
#include "app/AppState.h"
#include "plugins/PluginWork.h"
#include "support/RegistryValues.h"
#include "support/TempFolder.h"
#include "ui/MainWindow.h"
#include "ui/StartupSequence.h"

#include <windows.h>

#include <string>

inline std::string serverList(const std::string& base) {
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<VandraSerList>\r\n<Client version=\"2.41\"/>\r\n"
           "<Plugin><KingSoft><Server OnlinePath=\"" + base + "/Plugin/KingSoft/\"/></KingSoft></Plugin>\r\n"
           "</VandraSerList>\r\n";
}

// The main window as the program starts it, with the documents folder of the
// test (its settings written there first). The program copies itself over its
// registered installation: registered is given one of the test's own.
inline HWND startMainWindowIn(const TempFolder& documents, RegistryValues& registered, HKEY root) {
    setStartupDocumentsFolder(documents.path());
    registered.setText(root, "SOFTWARE\\Dravik\\Vandra", "installPath",
                       documents.write("installed\\Vandra.exe", "old"));
    return createMainWindow(GetModuleHandleA(nullptr));
}

// Its end: the window and what is queued for it gone, the state forgotten.
inline void endMainWindowRun(HWND window) {
    DestroyWindow(window);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    appState() = AppState{};
    pluginWork() = PluginWork{};
    setStartupDocumentsFolder("");
}
