/*
 * Reads a frame's pass and time limits and measures elapsed time on the steady clock, so changes
 * of the system time do not move the deadline.
 */
#include "renderer/renderers/FrameBudget.h"

#include "renderer/api/Settings.h"

#include <chrono>

namespace Tessra {

void FrameBudget::start(Abstract::Settings const& settings) {
    passLimit = settings.value<SettingId::ProgressivePassLimit>();
    timeLimitMs = settings.value<SettingId::ProgressiveTimeLimit>();
    startMs = nowMs();
}

bool FrameBudget::timePassed() const noexcept {
    // Strictly later: with start 1000 and limit 500, 1500 is still in time and 1501 is not.
    return timeLimitMs != 0 && nowMs() > startMs + timeLimitMs;
}

std::int64_t FrameBudget::nowMs() noexcept {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace Tessra
