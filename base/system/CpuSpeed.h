#pragma once

#include <cstdint>

namespace Tessra::Utils {

// The processor's current clock speed in MHz. This platform offers no measurement, so the answer
// is always 0.
class CpuSpeedSampler {
public:
    double getCurrent() const { return 0.0; }
};

// The average processor speed over a render, sampled at most once per interval by update().
class CpuSpeedMonitor {
public:
    explicit CpuSpeedMonitor(long long intervalMs);

    void reset();
    void update();
    // The mean of the samples in MHz, 0 without samples.
    double getCurrentAverage() const;

private:
    CpuSpeedSampler mSampler;
    std::int64_t mLastSampleTime;
    long long mIntervalMs;
    double mSampleSum = 0.0;
    std::uint32_t mSampleCount = 0;
};

} // namespace Tessra::Utils
