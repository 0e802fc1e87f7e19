#pragma once
// What the tests that start the main window share: the server list a scripted
// server answers with, and a message pump with a time limit.
#include <windows.h>

#include <string>

inline std::string serverList(const std::string& base) {
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<VandraSerList>\r\n<Client version=\"2.41\"/>\r\n"
           "<Plugin><KingSoft><Server OnlinePath=\"" + base + "/Plugin/KingSoft/\"/></KingSoft></Plugin>\r\n"
           "</VandraSerList>\r\n";
}

// Pumps the window thread's messages until done() or the time limit.
template <class Done>
bool pumpUntil(Done done, DWORD limitMs = 20000) {
    DWORD start = GetTickCount();
    MSG m;
    while (!done()) {
        if (GetTickCount() - start > limitMs) return false;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(5);
    }
    return true;
}
