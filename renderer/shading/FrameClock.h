#pragma once

#include <chrono>
#include <cstdint>

namespace Tessra {

// The clock of a frame's limits: the frame budget's time limit, the work loops' report intervals,
// the engines' refresh intervals and the GI solvers' and the session's timings read it, so that
// they agree on what time it is. It is the steady clock, which never goes back. Parts that only
// pace their own reports or time themselves read the steady clock directly (the structure builds'
// BuildProgress, the denoiser's ProgressSegment, the statistics' phase times, whose clock a test
// may replace).
//
// Threads: any thread, at any time.
struct FrameClock {
    using TimePoint = std::chrono::steady_clock::time_point;

    static TimePoint now() noexcept;
    // now() in whole milliseconds.
    static std::int64_t nowMs() noexcept;
    // The milliseconds from `start` to now, with their fraction.
    static double millisecondsSince(TimePoint start) noexcept;
};

// Says when a task's next report is due: `intervalMs` milliseconds after its last one (0: at every
// ask), the first after `intervalMs` from the timer's start or, with `dueAtStart`, at the first ask.
//
// Threads: one timer belongs to one task.
class ReportTimer {
public:
    ReportTimer(std::int64_t const intervalMs, bool const dueAtStart) noexcept
        : mIntervalMs(intervalMs), mLastMs(FrameClock::nowMs()), mDue(dueAtStart) {}

    // True when a report is due; the next one is then due an interval later.
    bool due() noexcept {
        std::int64_t const now = FrameClock::nowMs();
        if (!mDue && now - mLastMs < mIntervalMs) {
            return false;
        }
        mDue = false;
        mLastMs = now;
        return true;
    }

private:
    std::int64_t const mIntervalMs;
    std::int64_t mLastMs;
    bool mDue;
};

} // namespace Tessra
