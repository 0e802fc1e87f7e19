// What a window's handler throws stops at its window procedure: unwinding into
// the system's code that called it would end the process.
#include "app/Log.h"
#include "ui/WindowFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr UINT kThrowRuntime = WM_APP + 7, kThrowAllocation = WM_APP + 8;

std::optional<LRESULT> throwingProcedure(HWND, UINT message, WPARAM, LPARAM) {
    if (message == kThrowRuntime) throw std::runtime_error("handler broke");
    if (message == kThrowAllocation) throw std::bad_alloc();
    return std::nullopt;
}

std::optional<LRESULT> throwingOnCreate(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_CREATE) throw std::bad_alloc();
    return std::nullopt;
}

struct CountedData : FrameWindow {
    explicit CountedData(int& alive) : alive(alive) { ++alive; }
    ~CountedData() override { --alive; }
    int& alive;
};

TEST(WindowFrame, AnExceptionStopsAtTheWindowProcedure) {
    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    int alive = 0;
    constexpr WindowLayout kLayout{"VandraThrowingFrameTest", "t", 120, 60, throwingProcedure, {}};
    HWND window = createFrameWindow(kLayout, nullptr, std::make_unique<CountedData>(alive));
    ASSERT_TRUE(window);
    for (UINT message : {kThrowRuntime, kThrowAllocation}) EXPECT_EQ(SendMessageA(window, message, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("handler broke"), std::string::npos) << lines.front();
    DestroyWindow(window);
    EXPECT_EQ(alive, 0);

    // Thrown while the window is made: no window, and its data freed once.
    constexpr WindowLayout kFailing{"VandraThrowingCreateTest", "t", 120, 60, throwingOnCreate, {}};
    EXPECT_EQ(createFrameWindow(kFailing, nullptr, std::make_unique<CountedData>(alive)), nullptr);
    EXPECT_EQ(alive, 0);
    setLogSink(nullptr);
}

// A dialog takes its focus where its table says, or on itself; the owner is
// disabled while it runs and enabled again after. A window that could not be
// made is named in the log and never run.
HWND focusSeen = nullptr;
std::optional<LRESULT> closingOnShow(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_APP) {
        focusSeen = GetFocus();
        EXPECT_FALSE(IsWindowEnabled(GetWindow(window, GW_OWNER)));
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_SHOWWINDOW) PostMessageA(window, WM_APP, 0, 0);
    return std::nullopt;
}

TEST(WindowFrame, ADialogRunsWithItsFocusAndGivesItsOwnerBack) {
    constexpr int kEdit = 101, kButton = 102;
    static constexpr ControlLayout kControls[] = {{"EDIT", 0, 8, 8, 80, 20, "", kEdit},
                                                  {"BUTTON", BS_PUSHBUTTON, 8, 32, 80, 20, "OK", kButton}};
    static constexpr WindowLayout kLayout{"VandraDialogRunTest", "t", 120, 60, closingOnShow, kControls};
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    for (int focusId : {kEdit, kButton, 0}) {
        SCOPED_TRACE(focusId);
        focusSeen = nullptr;
        HWND window = createDialogWindow(kLayout, owner, std::make_unique<FrameWindow>(), ICC_LISTVIEW_CLASSES, "x");
        ASSERT_TRUE(window);
        HWND expected = focusId ? GetDlgItem(window, focusId) : window;
        runDialogWindow(window, focusId);
        EXPECT_EQ(focusSeen, expected);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    constexpr WindowLayout kFailing{"VandraDialogFailTest", "t", 120, 60, throwingOnCreate, {}};
    HWND failed = createDialogWindow(kFailing, owner, std::make_unique<FrameWindow>(), 0, "test dialog not made");
    EXPECT_EQ(failed, nullptr);
    runDialogWindow(failed, kEdit);  // nothing to run
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("test dialog not made") != std::string::npos;
    }));
    setLogSink(nullptr);
    DestroyWindow(owner);
}

}  // namespace
