#pragma once

#include "base/common/Allocators.h"
#include "base/common/Array.h"
#include "renderer/structs/Lerp.h"

#include <algorithm>

namespace Tessra {

// A value that is either static (no samples; the static value holds at every time) or sampled at
// n >= 2 times spread evenly over the shutter interval, sample k standing for the time k / (n - 1).
// The type needs a lerp(a, b, f) giving (1 - f) a + f b.
template <typename T, typename Allocator = HeapAllocator>
class AnimatedType {
public:
    using Samples = Array<T, Allocator>;

    AnimatedType() = default;
    explicit AnimatedType(const T& staticValue) : mStatic(staticValue) {}

    bool isStatic() const noexcept { return mSamples.empty(); }
    int sampleCount() const noexcept { return mSamples.size(); }

    const T& staticValue() const noexcept { return mStatic; }
    T& staticValue() noexcept { return mStatic; }

    const Samples& samples() const noexcept { return mSamples; }
    Samples& samples() noexcept { return mSamples; }

    const T& sample(const int index) const noexcept { return mSamples[index]; }
    T& sample(const int index) noexcept { return mSamples[index]; }

    // Drops the samples and holds one value at every time.
    void setStatic(const T& value) {
        mSamples.dealloc();
        mStatic = value;
    }

    // The value at shutter time t in [0, 1): with s = (n - 1) t, i = s truncated and f = s - i,
    // (1 - f) sample i + f sample i + 1. A single sample is returned as it is, and the blend never
    // reads past the last sample (a time of 1 gives the last sample).
    T evaluate(const float time) const noexcept {
        const int count = mSamples.size();
        if (count == 0) {
            return mStatic;
        }
        if (count == 1) {
            return mSamples[0];
        }
        const float s = float(count - 1) * time;
        const int index = std::clamp(int(s), 0, count - 2);
        return lerp(mSamples[index], mSamples[index + 1], s - float(index));
    }

private:
    Samples mSamples;
    T mStatic{};
};

} // namespace Tessra
