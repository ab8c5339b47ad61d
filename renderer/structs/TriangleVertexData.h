#pragma once

#include "renderer/structs/AnimatedIndexedType.h"
#include "renderer/structs/AnimatedVecI3.h"

namespace Tessra::Utils {

// The triplets of three per-corner indices. With n samples of a (n >= 2), sample i of the result is
// (a's sample i, b's sample i, c's sample i), where a static corner repeats its static index. With
// no samples of a the result is static: (a's static index, b's first sample or static index, the
// same for c). With one sample of a the result is the static triplet of sample 0. Corners with
// samples must have at least n of them.
template <typename T, typename Allocator>
AnimatedVecI3<T, Allocator> triangleVertexDataToAnimatedVecI(const AnimatedIndexedType<T, Allocator>& a,
                                                             const AnimatedIndexedType<T, Allocator>& b,
                                                             const AnimatedIndexedType<T, Allocator>& c) {
    const auto indexAt = [](const AnimatedIndexedType<T, Allocator>& corner, const int k) {
        return corner.isStatic() ? corner.staticValue() : corner.sample(k);
    };
    const int count = a.sampleCount();
    AnimatedVecI3<T, Allocator> result;
    if (count < 2) {
        result.staticValue() = IndexTriplet(count == 0 ? a.staticValue() : a.sample(0), indexAt(b, 0), indexAt(c, 0));
        return result;
    }
    result.samples().resize(count, false);
    for (int k = 0; k < count; ++k) {
        result.sample(k) = IndexTriplet(a.sample(k), indexAt(b, k), indexAt(c, k));
    }
    return result;
}

} // namespace Tessra::Utils
