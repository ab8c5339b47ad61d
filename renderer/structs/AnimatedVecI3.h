#pragma once

#include "base/common/Allocators.h"
#include "base/common/Array.h"
#include "base/common/StaticArray.h"

#include <cstdint>

namespace Tessra {

// Three indices into an array of T, one per triangle corner.
using IndexTriplet = StaticArray<std::int32_t, 3>;

// A triplet of indices into an array of T, either static or with one triplet per time sample
// (none, or at least two; sample k of n stands for the shutter time k / (n - 1)).
template <typename T, typename Allocator = HeapAllocator>
class AnimatedVecI3 {
public:
    using Samples = Array<IndexTriplet, Allocator>;

    AnimatedVecI3() = default;
    explicit AnimatedVecI3(const IndexTriplet& staticValue) noexcept : mStatic(staticValue) {}

    // Copies the samples and the static triplet of another kind of storage; the samples are
    // stored through the given allocator.
    template <typename OtherAllocator>
    AnimatedVecI3(const AnimatedVecI3<T, OtherAllocator>& other, const Allocator& allocator)
        : mStatic(other.staticValue()) {
        mSamples.allocator() = allocator;
        mSamples.resize(other.sampleCount(), false);
        for (int k = 0; k < other.sampleCount(); ++k) {
            mSamples[k] = other.sample(k);
        }
    }

    bool isStatic() const noexcept { return mSamples.empty(); }
    int sampleCount() const noexcept { return mSamples.size(); }

    const IndexTriplet& staticValue() const noexcept { return mStatic; }
    IndexTriplet& staticValue() noexcept { return mStatic; }

    const Samples& samples() const noexcept { return mSamples; }
    Samples& samples() noexcept { return mSamples; }

    const IndexTriplet& sample(const int k) const noexcept { return mSamples[k]; }
    IndexTriplet& sample(const int k) noexcept { return mSamples[k]; }

    // The first sample when there are samples, else the static triplet.
    const IndexTriplet& first() const noexcept { return mSamples.empty() ? mStatic : mSamples[0]; }

private:
    Samples mSamples;
    IndexTriplet mStatic{};
};

} // namespace Tessra
