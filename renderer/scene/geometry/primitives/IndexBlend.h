#pragma once

#include "base/common/Array.h"
#include "renderer/structs/AnimatedVecI3.h"
#include "renderer/structs/SimdVector.h"

#include <algorithm>

namespace Tessra::Detail {

// The three entries of `values` that the triplets name, at shutter time t: with no samples those of
// the static triplet; otherwise, with s = (n - 1) t, i = s truncated and f = s - i, the blend
// (1 - f) sample i + f sample i + 1 per corner. A single sample is used as it is and the blend never
// reads past the last sample. Values are 16-byte words (Pos or Dir).
template <typename T, typename Allocator, typename Value>
void blendCorners(const AnimatedVecI3<T, Allocator>& indices, const Value* values, const float time,
                  Float4 (&out)[3]) noexcept {
    const int count = indices.sampleCount();
    if (count < 2) {
        const IndexTriplet& triplet = indices.first();
        for (int k = 0; k < 3; ++k) {
            out[k] = toFloat4(values[triplet[k]]);
        }
        return;
    }
    const float s = float(count - 1) * time;
    const int i = std::clamp(int(s), 0, count - 2);
    const Float4 f(s - float(i));
    const Float4 g = Float4(1.f) - f;
    const IndexTriplet& from = indices.sample(i);
    const IndexTriplet& to = indices.sample(i + 1);
    for (int k = 0; k < 3; ++k) {
        out[k] = g * toFloat4(values[from[k]]) + f * toFloat4(values[to[k]]);
    }
}

} // namespace Tessra::Detail
