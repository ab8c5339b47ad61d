#pragma once

#include <cstdint>

namespace Tessra {

namespace Abstract {
class Settings;
}

// The limits of one frame of a render engine and the clock they run against. Started by the
// rendering thread when the engine's work begins; read by every worker afterwards.
struct FrameBudget {
    // "progressive.passLimit"; 0 for none.
    std::int32_t passLimit = 0;
    // "progressive.timeLimit" in milliseconds; 0 for none.
    std::int64_t timeLimitMs = 0;
    // The steady clock in milliseconds when the budget was started.
    std::int64_t startMs = 0;

    // Reads both limits and starts the clock.
    void start(Abstract::Settings const& settings);
    // Whether the time limit has passed; never without one.
    bool timePassed() const noexcept;

    // The steady clock in milliseconds.
    static std::int64_t nowMs() noexcept;
};

} // namespace Tessra
