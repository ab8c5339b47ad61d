#pragma once

#include <cstdint>

namespace Tessra {

namespace Abstract {
class Settings;
}
class RunState;

// The limits of one frame of a render engine (or of one particle-tracer run), timed by the frame
// clock. Started by the rendering thread when the work begins; read by every worker afterwards.
struct FrameBudget {
    // "progressive.passLimit"; 0 for none.
    std::int32_t passLimit = 0;
    // "progressive.timeLimit" in milliseconds; 0 for none.
    std::int64_t timeLimitMs = 0;
    // The frame clock in milliseconds when the budget was started.
    std::int64_t startMs = 0;

    // Reads both limits and starts the clock.
    void start(Abstract::Settings const& settings);
    // Only a time limit (0 for none), from now.
    void startTimeLimit(std::int64_t limitMs) noexcept;
    // Whether the time limit has passed; never without one.
    bool timePassed() const noexcept;
    // Whether the time limit has passed; the run is then stopped, as at every time limit, while a
    // cancel stays a cancel.
    bool stopWhenPassed(RunState& runState) const noexcept;
    // The milliseconds since the start.
    std::int64_t elapsedMs() const noexcept;
};

} // namespace Tessra
