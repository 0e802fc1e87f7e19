#include "app/AppState.h"
#include "app/ProcessTasks.h"
#include "app/WindowMessages.h"
#include "common/FileIo.h"
#include "plugins/UnattendedUpdate.h"
#include "support/TempFolder.h"
#include "ui/UnattendedUpdate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A running instance's main window in this process: its procedure takes the
// hand-over as the program's does.
LRESULT CALLBACK runningInstance(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (std::optional<LRESULT> handled = onUnattendedMessage(window, message, wParam, lParam)) return *handled;
    return DefWindowProcA(window, message, wParam, lParam);
}

class HandOverTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().configIniPath = data.path() + "Vandra.ini";
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = runningInstance;
        windowClass.lpszClassName = kMainWindowClass;
        RegisterClassA(&windowClass);
    }
    void TearDown() override {
        if (running) DestroyWindow(running);
        UnregisterClassA(kMainWindowClass, nullptr);
        acceptHandOvers(false);
        appState() = AppState{};
    }
    void startInstance() {
        running = CreateWindowA(kMainWindowClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(running);
    }
    std::string report() const {
        Bytes content;
        return readFileBytes(data.path() + kUnattendedReportName, content) ? textOf(content) : "<none>";
    }
    TempFolder data;
    HWND running = nullptr;
};

TEST_F(HandOverTest, WithoutARunningInstanceThisRunIsItsOwn) {
    EXPECT_EQ(handOverToRunningInstance({}, data.path()), std::nullopt);
    // Its own main window is not another instance.
    startInstance();
    appState().mainWindow = running;
    EXPECT_EQ(handOverToRunningInstance({}, data.path()), std::nullopt);
}

TEST_F(HandOverTest, WhatTheRunningInstanceCannotTakeEndsWithTwoAndSaysWhy) {
    startInstance();
    struct Case {
        const char* name;
        bool accepting;
        std::string gameFolder;
        const char* reportSays;
    } cases[] = {
        {"still starting", false, "", "尚未就绪"},
        {"no game folder", true, "", "没有找到游戏目录"},
        {"a folder without the client", true, data.path(), "没有找到游戏目录"},
    };
    for (const Case& c : cases) {
        acceptHandOvers(c.accepting);
        appState().gamePathFormal = c.gameFolder;
        UnattendedRequest request;
        request.edition = kEditionFormal;
        EXPECT_EQ(handOverToRunningInstance(request, data.path(), 5000), std::optional<int>(kUnattendedNotStarted))
            << c.name;
        EXPECT_NE(report().find(c.reportSays), std::string::npos) << c.name << ": " << report();
    }
}

TEST_F(HandOverTest, RequestsThatAreNotTheProgramsAreNotTaken) {
    startInstance();
    acceptHandOvers(true);
    auto send = [&](ULONG_PTR kind, const void* data, DWORD size, HWND from) {
        COPYDATASTRUCT copy{kind, size, const_cast<void*>(data)};
        return SendMessageA(running, WM_COPYDATA, WPARAM(from), LPARAM(&copy));
    };
    struct Payload {
        std::uint32_t size;
        std::int32_t edition;
    };
    const ULONG_PTR request = 0x56555044;
    const Payload good{sizeof(Payload), 1}, badEdition{sizeof(Payload), 3}, badSize{4, 1};
    const char shortOne[4] = {};
    EXPECT_EQ(send(0x1234, &good, sizeof good, running), 0) << "another kind of data";
    EXPECT_EQ(send(request, shortOne, sizeof shortOne, running), 0) << "too short";
    EXPECT_EQ(send(request, &badEdition, sizeof badEdition, running), 0) << "an edition that is none";
    EXPECT_EQ(send(request, &badSize, sizeof badSize, running), 0) << "a size that is not its own";
    EXPECT_EQ(send(request, &good, sizeof good, nullptr), 0) << "no sender";
    EXPECT_EQ(report(), "<none>");  // none of them started anything
}

TEST_F(HandOverTest, OnlyAnUnattendedRunIsEndedByTheEndOfItsRun) {
    startInstance();
    // Any process may post it: an instance the player started goes on (this
    // test's process would end here otherwise).
    SendMessageA(running, RegisterWindowMessageA("Vandra_Unattended_Done"), 0, 0);
    EXPECT_TRUE(IsWindow(running));
}

TEST(HandOverSender, IsCheckedToRunThisProgram) {
    HWND own = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(own);
    const std::string program = runningProgramPath();
    std::string upper = program;
    for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_TRUE(windowRunsProgram(own, program));
    EXPECT_TRUE(windowRunsProgram(own, upper));
    EXPECT_FALSE(windowRunsProgram(own, program + "x"));
    EXPECT_FALSE(windowRunsProgram(own, "C:\\windows\\system32\\notepad.exe"));
    // A copy of the program file is the program; a file of its size but not its bytes is not.
    TempFolder copies;
    Bytes content;
    ASSERT_TRUE(readFileBytes(program, content));
    const std::string copy = copies.path() + "Vandra.exe", changed = copies.path() + "Other.exe";
    ASSERT_TRUE(writeFileBytes(copy, content));
    content[content.size() / 2] ^= 1;
    ASSERT_TRUE(writeFileBytes(changed, content));
    EXPECT_TRUE(windowRunsProgram(own, copy));
    EXPECT_FALSE(windowRunsProgram(own, changed));
    EXPECT_FALSE(windowRunsProgram(GetDesktopWindow(), program));  // another process's window
    DestroyWindow(own);
    EXPECT_FALSE(windowRunsProgram(own, program));  // gone
}

}  // namespace
