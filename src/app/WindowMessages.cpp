#include "app/WindowMessages.h"

#include "app/AppState.h"

int notifyOtherInstances(UINT message, WPARAM wParam, LPARAM lParam) {
    int count = 0;
    HWND previous = nullptr;
    for (;;) {
        HWND found = FindWindowExA(nullptr, previous, kMainWindowClass, nullptr);
        if (!found) return count;
        if (found != appState().mainWindow) {
            SendMessageA(found, message, wParam, lParam);
            ++count;
        }
        previous = found;
    }
}
