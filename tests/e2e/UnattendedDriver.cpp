// Watches the program from a process of its own for the unattended update's
// end-to-end test (unattended-update.sh). Each command prints what it saw as
// "key: value" lines; every wait is bounded.
//
//   watch-windows MS   until MS have passed, or a program instance was seen and
//                      has gone: each process with a main window when first
//                      seen, whether one was seen, and every top-level window
//                      of those processes that was ever visible
//   wait-main MS       until a main window is shown and enabled (exit 1 if none)
#include "app/WindowMessages.h"
#include "support/WindowQueries.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

BOOL CALLBACK collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(collect, LPARAM(&windows));
    return windows;
}

DWORD processOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

int watchWindows(DWORD limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    std::set<DWORD> programs;  // processes with a main window
    std::set<std::string> shown;
    bool seen = false;
    while (GetTickCount64() < end) {
        bool present = false;
        std::vector<HWND> windows = topLevelWindows();
        for (HWND window : windows)
            if (classOf(window) == kMainWindowClass) {
                // Told at once: a watch that is ended from outside has said it.
                if (programs.insert(processOf(window)).second) {
                    std::printf("main-window-process: %lu\n", processOf(window));
                    std::fflush(stdout);
                }
                present = seen = true;
            }
        for (HWND window : windows)
            if (IsWindowVisible(window) && programs.count(processOf(window)))
                shown.insert(classOf(window) + " \"" + windowTextOf(window) + "\"");
        if (seen && !present) break;
        Sleep(20);
    }
    std::printf("main-window-seen: %s\n", seen ? "yes" : "no");
    for (const std::string& window : shown) std::printf("visible: %s\n", window.c_str());
    return 0;
}

int waitMain(DWORD limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (GetTickCount64() < end) {
        HWND main = FindWindowA(kMainWindowClass, nullptr);
        if (main && IsWindowVisible(main) && IsWindowEnabled(main)) {
            std::printf("main-window: shown\n");
            return 0;
        }
        Sleep(100);
    }
    std::printf("main-window: none\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "watch-windows") return watchWindows(std::strtoul(argv[2], nullptr, 10));
    if (argc == 3 && std::string(argv[1]) == "wait-main") return waitMain(std::strtoul(argv[2], nullptr, 10));
    std::fprintf(stderr, "usage: unattended_driver watch-windows MS | wait-main MS\n");
    return 2;
}
