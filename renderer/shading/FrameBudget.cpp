/*
 * Records a frame's limits and compares the elapsed frame-clock time with the time limit; the pass
 * limit is only stored here.
 */
#include "renderer/shading/FrameBudget.h"

#include "renderer/api/Settings.h"
#include "renderer/frame/RunState.h"
#include "renderer/shading/FrameClock.h"

namespace Tessra {

void FrameBudget::start(Abstract::Settings const& settings) {
    passLimit = settings.value<SettingId::ProgressivePassLimit>();
    startTimeLimit(settings.value<SettingId::ProgressiveTimeLimit>());
}

void FrameBudget::startTimeLimit(std::int64_t const limitMs) noexcept {
    timeLimitMs = limitMs;
    startMs = FrameClock::nowMs();
}

bool FrameBudget::timePassed() const noexcept {
    // The zero test comes first, so without a limit the clock is not read. A limit of 500 still
    // holds at 500 ms and has passed at 501.
    return timeLimitMs != 0 && elapsedMs() > timeLimitMs;
}

bool FrameBudget::stopWhenPassed(RunState& runState) const noexcept {
    if (!timePassed()) {
        return false;
    }
    runState.stopUnlessCancelled();
    return true;
}

std::int64_t FrameBudget::elapsedMs() const noexcept {
    return FrameClock::nowMs() - startMs;
}

} // namespace Tessra
