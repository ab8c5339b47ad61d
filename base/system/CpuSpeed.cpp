/*
 * Averages clock speed readings taken at least one interval apart on the steady clock; the sampler
 * here answers 0, so the average stays 0.
 */
#include "base/system/CpuSpeed.h"

#include <chrono>

namespace Tessra::Utils {
namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Dates the last sample one millisecond more than the interval back, so the first update samples
// at once.
CpuSpeedMonitor::CpuSpeedMonitor(long long const intervalMs)
    : mLastSampleTime(nowNs() - (intervalMs + 1) * 1000000), mIntervalMs(intervalMs) {}

// Keeps mLastSampleTime, so the next sample still waits out the interval.
void CpuSpeedMonitor::reset() {
    mSampleSum = 0.0;
    mSampleCount = 0;
}

void CpuSpeedMonitor::update() {
    std::int64_t const now = nowNs();
    if (now - mLastSampleTime < mIntervalMs * 1000000) {
        return;
    }
    mLastSampleTime = now;
    double const speed = mSampler.getCurrent();
    // A sampler without a measurement source answers 0; such readings are not samples.
    if (speed > 0.0) {
        mSampleSum += speed;
        ++mSampleCount;
    }
}

double CpuSpeedMonitor::getCurrentAverage() const {
    return mSampleCount == 0 ? 0.0 : mSampleSum / mSampleCount;
}

} // namespace Tessra::Utils
