// What a window's handler throws stops at its window procedure: unwinding into
// the system's code that called it would end the process.
#include "app/Log.h"
#include "ui/WindowFrame.h"

#include <gtest/gtest.h>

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

}  // namespace
