#pragma once

#include "base/math/Float4.h"

#include <smmintrin.h>

namespace Tessra::Detail {

// The per-pixel steps of the multi-scale denoiser between its filter passes, on whole SIMD words
// (lanes 0 to 2 the colour channels).

// The variance of the second pass: the pixel's variance divided by the first pass's weight sum
// (the filtered value's variance), every channel raised to at least the mean of the three; a mean
// of exactly 0 becomes 1e-6.
inline Float4 secondPassVariance(Float4 const& variance, float const weightSum) noexcept {
    static constexpr float OFFSET = 1e-6f;
    Float4 const v = variance / Float4(weightSum + OFFSET);
    Float4 mean = _mm_dp_ps(v, _mm_setr_ps(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f), 0x7F);
    mean = _mm_blendv_ps(mean, Float4(OFFSET), _mm_cmpeq_ps(mean, _mm_setzero_ps()));
    return _mm_max_ps(mean, v);
}

// The merge of the two levels at one pixel: the fine result's detail (fine - lowPass) on top of the
// coarse result, blended back towards the fine result by t = min(1, sqrt(mean3(gradient)) /
// (mean3(fine) + 1e-6)) where the coarse result changes strongly against the pixel's brightness,
// and kept between the least and the largest of the three inputs. The square root is the
// approximate reciprocal of the approximate reciprocal square root (a gradient of 0 gives 0).
inline Float4 mergeLevels(Float4 const& fine, Float4 const& lowPass, Float4 const& coarse,
                          Float4 const& gradient) noexcept {
    Float4 const third = _mm_setr_ps(1.f / 3.f, 1.f / 3.f, 1.f / 3.f, 0.f);
    Float4 const root = _mm_rcp_ps(_mm_rsqrt_ps(_mm_dp_ps(gradient, third, 0x7F)));
    Float4 const brightness = Float4(_mm_dp_ps(fine, third, 0x7F)) + Float4(1e-6f);
    Float4 const t = _mm_min_ps(Float4(1.f), root / brightness);
    Float4 const merged = (Float4(1.f) - t) * (fine - lowPass + coarse) + t * fine;
    Float4 const low = _mm_min_ps(fine, _mm_min_ps(lowPass, coarse));
    Float4 const high = _mm_max_ps(fine, _mm_max_ps(lowPass, coarse));
    return _mm_min_ps(_mm_max_ps(merged, low), high);
}

} // namespace Tessra::Detail
