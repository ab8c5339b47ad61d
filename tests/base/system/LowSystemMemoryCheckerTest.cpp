/*
 * Checks starting and stopping the memory checker, and the average of a CPU speed monitor created
 * with 0. The result of stop() tells whether there was a running thread to stop.
 */
#include "base/system/LowSystemMemoryChecker.h"

#include "base/system/CpuSpeed.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

// Gives start() a callback that is not null; whether it gets called is not checked.
void ignore() {}

TEST(LowSystemMemoryCheckerTest, NullCallbackStartsNoThread) {
    LowSystemMemoryChecker checker(50);
    checker.start(nullptr);
    EXPECT_FALSE(checker.stop());
}

TEST(LowSystemMemoryCheckerTest, StopsAndRestartsForEveryInterval) {
    for (long long const interval : {0LL, 20LL, 60000LL}) {
        LowSystemMemoryChecker checker(interval);
        checker.start(&ignore);
        // Restarting replaces the running thread.
        checker.start(&ignore);
        EXPECT_TRUE(checker.stop()) << interval;
        // The first stop() already ended the thread, so a repeated call is allowed and returns
        // false.
        EXPECT_FALSE(checker.stop()) << interval;
    }
}

TEST(CpuSpeedMonitorTest, AverageIsZeroWithoutMeasurementSource) {
    Utils::CpuSpeedMonitor monitor(0);
    EXPECT_EQ(monitor.getCurrentAverage(), 0.0);
    for (int i = 0; i < 5; ++i) {
        monitor.update();
    }
    EXPECT_EQ(monitor.getCurrentAverage(), 0.0);
    monitor.reset();
    EXPECT_EQ(monitor.getCurrentAverage(), 0.0);
}

} // namespace
} // namespace Tessra
