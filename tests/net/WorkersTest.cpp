#include "net/Workers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <new>
#include <stdexcept>

namespace {

TEST(Workers, TheShutdownAsksRunningWorkersToStopAndWaitsABoundedTime) {
    std::atomic<bool> sawStop{false};
    ASSERT_NE(startWorker([&] {
                  while (!workersStopRequested()) Sleep(5);
                  sawStop = true;
              }),
              0u);
    // A worker that never looks at the request holds the shutdown only for the grace time.
    std::atomic<bool> release{false};
    ASSERT_NE(startWorker([&] {
                  while (!release) Sleep(5);
              }),
              0u);
    EXPECT_EQ(runningWorkers(), 2);
    requestWorkersStop();
    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(waitForWorkers(300));
    EXPECT_LT(GetTickCount64() - start, 2000u);
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(runningWorkers(), 1);
    release = true;
    EXPECT_TRUE(waitForWorkers(5000));
    EXPECT_EQ(runningWorkers(), 0);
    resetWorkersStop();
}

// A worker that throws (memory exhausted, anything else) ends alone; the
// process and the count of running workers go on.
TEST(Workers, AnExceptionEndsOnlyItsWorker) {
    ASSERT_NE(startWorker([] { throw std::bad_alloc(); }), 0u);
    ASSERT_NE(startWorker([] { throw std::runtime_error("reply"); }), 0u);
    ASSERT_NE(startWorker([] { throw 7; }), 0u);
    EXPECT_TRUE(waitForWorkers(5000));
    EXPECT_EQ(runningWorkers(), 0);
}

}  // namespace
