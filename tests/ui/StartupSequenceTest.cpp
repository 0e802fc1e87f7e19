#include "app/AppState.h"
#include "ui/StartupSequence.h"
#include "app/WindowMessages.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(StartupSequence, OnlyANewerServerVersionAsksForAnUpdate) {
    struct Case {
        const char* version;
        bool newer;
    } cases[] = {{"2.41", false},   {"2.40", false}, {"2.410", false}, {"2.42", true},
                 {"2.4101", true},  {"2.4", false},  {"3", true},      {"10", true},
                 {"", false},       {"abc", false},  {"2.4100000001", false}};
    for (const Case& c : cases) EXPECT_EQ(serverVersionIsNewer(c.version), c.newer) << c.version;
}

int exitCalls;
LRESULT CALLBACK otherInstance(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == RegisterWindowMessageA(msg::kExit)) ++exitCalls;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(StartupSequence, NotifiesEveryOtherMainWindowButItsOwn) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = otherInstance;
    windowClass.lpszClassName = kMainWindowClass;
    RegisterClassA(&windowClass);
    HWND own = CreateWindowA(kMainWindowClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND a = CreateWindowA(kMainWindowClass, "a", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowA(kMainWindowClass, "b", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    appState().mainWindow = own;
    exitCalls = 0;
    EXPECT_EQ(notifyOtherInstances(RegisterWindowMessageA(msg::kExit), 0, 0), 2);
    EXPECT_EQ(exitCalls, 2);
    DestroyWindow(a);
    DestroyWindow(b);
    EXPECT_EQ(notifyOtherInstances(RegisterWindowMessageA(msg::kExit), 0, 0), 0);
    DestroyWindow(own);
    appState().mainWindow = nullptr;
    UnregisterClassA(kMainWindowClass, nullptr);
}

// An instance whose window thread no longer answers (hung, or its process
// ending) is given a bounded time, then skipped.
TEST(StartupSequence, AnInstanceThatDoesNotAnswerIsSkipped) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = otherInstance;
    windowClass.lpszClassName = kMainWindowClass;
    RegisterClassA(&windowClass);
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND hung = nullptr;
    std::thread instance([&] {
        hung = CreateWindowA(kMainWindowClass, "hung", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        SetEvent(created);
        WaitForSingleObject(release, 30000);  // no message is handled meanwhile
        DestroyWindow(hung);
    });
    WaitForSingleObject(created, 5000);
    ASSERT_TRUE(hung);
    exitCalls = 0;
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(notifyOtherInstances(RegisterWindowMessageA(msg::kExit), 0, 0), 0);
    EXPECT_LT(GetTickCount64() - start, ULONGLONG(kNotifyTimeoutMs) + 2000);
    SetEvent(release);
    instance.join();
    CloseHandle(created);
    CloseHandle(release);
    UnregisterClassA(kMainWindowClass, nullptr);
}

TEST(StartupSequence, RegisteredNamesGiveTheSameNumbers) {
    MainWindowMessages first = registerMainWindowMessages();
    MainWindowMessages again = registerMainWindowMessages();
    EXPECT_EQ(first.update, again.update);
    EXPECT_EQ(first.update, RegisterWindowMessageA("Vandra_Update"));
    EXPECT_NE(first.update, first.gotoLog);
    EXPECT_GE(first.exit, 0xC000u);
}

}  // namespace
