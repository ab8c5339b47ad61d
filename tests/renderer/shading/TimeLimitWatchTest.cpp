#include "renderer/frame/RunState.h"
#include "renderer/shading/TimeLimitWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Tessra {
namespace {

// Waits, within a bound, until the run state leaves `from`.
void waitForChange(RunState const& state, RunState::Value const from) {
    for (int i = 0; i < 1000 && state.load() == from; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A watch stops a running frame once its limit has passed; a watch without a limit, or ended
// before its limit, stops nothing.
TEST(TimeLimitWatchTest, StopsARunningFrameOnlyOnceItsLimitHasPassed) {
    constexpr std::int64_t HOUR_MS = 3600 * 1000;
    struct Case {
        char const* what;
        RunState::Value before;
        std::int64_t limitMs;
        RunState::Value after;
        bool stopped;
    };
    Case const cases[] = {
        {"running, limit passed", RunState::RUNNING, 1, RunState::STOPPED, true},
        {"running, no limit", RunState::RUNNING, 0, RunState::RUNNING, false},
        {"running, ended first", RunState::RUNNING, HOUR_MS, RunState::RUNNING, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RunState state;
        state = c.before;
        TimeLimitWatch const watch(state, c.limitMs);
        if (c.after != c.before) {
            waitForChange(state, c.before);
        }
        EXPECT_EQ(state.load(), c.after);
        EXPECT_EQ(watch.stopped(), c.stopped);
    }
}

} // namespace
} // namespace Tessra
