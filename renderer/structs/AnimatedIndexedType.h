#pragma once

#include "base/common/Allocators.h"
#include "base/common/Array.h"

#include <cstdint>

namespace Tessra {

// One index into an array of T, either static or with one index per time sample (none, or at
// least two; sample k of n stands for the shutter time k / (n - 1)).
template <typename T, typename Allocator = HeapAllocator>
class AnimatedIndexedType {
public:
    using Index = std::int32_t;
    using Samples = Array<Index, Allocator>;

    AnimatedIndexedType() = default;
    explicit AnimatedIndexedType(const Index staticIndex) noexcept : mStatic(staticIndex) {}

    bool isStatic() const noexcept { return mSamples.empty(); }
    int sampleCount() const noexcept { return mSamples.size(); }

    Index staticValue() const noexcept { return mStatic; }
    void setStaticValue(const Index index) noexcept { mStatic = index; }

    const Samples& samples() const noexcept { return mSamples; }
    Samples& samples() noexcept { return mSamples; }

    Index sample(const int k) const noexcept { return mSamples[k]; }

private:
    Samples mSamples;
    Index mStatic = 0;
};

} // namespace Tessra
