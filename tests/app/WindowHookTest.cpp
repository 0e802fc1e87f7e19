#include "app/WindowHook.h"

#include <gtest/gtest.h>

namespace {

constexpr UINT kForeign = WM_APP + 7;
UINT ownMessage;
WindowHook* activeHook;

// The window's own procedure answers the foreign message with a known value.
LRESULT CALLBACK baseProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kForeign) return LRESULT(wParam * 1000 + lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK hookedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ownMessage) return 1;
    return activeHook->callPrevious(window, message, wParam, lParam);
}

class WindowHookTest : public testing::Test {
protected:
    void SetUp() override {
        ownMessage = RegisterWindowMessageA("Vandra_Test_Hook");
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = baseProcedure;
        windowClass.lpszClassName = "VandraHookTest";
        RegisterClassA(&windowClass);
        first = CreateWindowA("VandraHookTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        second = CreateWindowA("VandraHookTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(first);
        DestroyWindow(second);
    }
    HWND first{}, second{};
};

TEST_F(WindowHookTest, RoutesOwnMessagesAndPassesOthersWithTheirResults) {
    WindowHook hook;
    activeHook = &hook;
    LONG_PTR previous = hook.hook(first, hookedProcedure);
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(baseProcedure));
    EXPECT_EQ(SendMessageA(first, ownMessage, 0, 0), 1);
    EXPECT_EQ(SendMessageA(first, kForeign, 3, 4), 3004);
    char text[8] = {};
    SendMessageA(first, WM_SETTEXT, 0, LPARAM("abc"));
    GetWindowTextA(first, text, sizeof text);
    EXPECT_STREQ(text, "abc");
}

TEST_F(WindowHookTest, HookingAgainRestoresTheFirstWindow) {
    WindowHook hook;
    activeHook = &hook;
    hook.hook(first, hookedProcedure);
    hook.hook(second, hookedProcedure);
    EXPECT_EQ(GetWindowLongPtrA(first, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(baseProcedure));
    EXPECT_EQ(SendMessageA(first, ownMessage, 0, 0), 0);
    EXPECT_EQ(SendMessageA(second, ownMessage, 0, 0), 1);
    EXPECT_EQ(hook.window(), second);
}

TEST_F(WindowHookTest, UnhookAndDestructionGiveTheProcedureBack) {
    {
        WindowHook hook;
        activeHook = &hook;
        hook.hook(first, hookedProcedure);
        hook.hook(second, hookedProcedure);
        hook.unhook();
        EXPECT_EQ(hook.window(), nullptr);
        EXPECT_EQ(GetWindowLongPtrA(second, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(baseProcedure));
        hook.hook(first, hookedProcedure);
    }
    EXPECT_EQ(GetWindowLongPtrA(first, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(baseProcedure));
}

}  // namespace
