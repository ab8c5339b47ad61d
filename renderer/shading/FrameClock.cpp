/*
 * Reads the steady clock as a time point, as whole milliseconds or as a fractional span.
 */
#include "renderer/shading/FrameClock.h"

namespace Tessra {

FrameClock::TimePoint FrameClock::now() noexcept {
    return std::chrono::steady_clock::now();
}

std::int64_t FrameClock::nowMs() noexcept {
    // The cast drops the fraction: 1.9 ms counts as 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

double FrameClock::millisecondsSince(TimePoint const start) noexcept {
    return std::chrono::duration<double, std::milli>(now() - start).count();
}

} // namespace Tessra
