#pragma once

#include <atomic>
#include <cstdint>

namespace Tessra::Testing {

// A clock in nanoseconds that moves only when the test moves it, for a part that takes its clock
// as a function (the statistics' phase times, Stats::PhaseClock): what it measures is then exact,
// however long the machine takes between two statements. One clock per test process.
class SteppedClock {
public:
    static std::int64_t now() noexcept { return time().load(std::memory_order_relaxed); }
    static void advanceMs(std::int64_t const milliseconds) noexcept {
        time().fetch_add(milliseconds * NANOSECONDS_PER_MILLISECOND, std::memory_order_relaxed);
    }

private:
    static constexpr std::int64_t NANOSECONDS_PER_MILLISECOND = 1'000'000;

    static std::atomic<std::int64_t>& time() noexcept {
        static std::atomic<std::int64_t> nanoseconds{0};
        return nanoseconds;
    }
};

} // namespace Tessra::Testing
