#pragma once

#include <smmintrin.h>

namespace Tessra {

// The largest size a colour channel of a sample may have when it enters the frame: above the
// squares (the second moments kept for adaptive sampling and the denoiser) of the samples of any
// light a scene may give, and low enough that a pixel's weighted sums stay finite.
constexpr float MAX_SAMPLE_VALUE = 1e30f;

// Lanes 0 to 2 of a sample within the frame's range: not-a-number becomes 0, a value beyond
// MAX_SAMPLE_VALUE in size (an infinity too) the bound of its sign. Lane 3 passes unchanged.
// `outOfRange` says whether one of the three lanes was changed.
inline __m128 sampleInRange(__m128 const sample, bool& outOfRange) noexcept {
    __m128 const limit = _mm_set1_ps(MAX_SAMPLE_VALUE);
    __m128 const numbers = _mm_and_ps(sample, _mm_cmpord_ps(sample, sample));
    __m128 const bounded = _mm_max_ps(_mm_min_ps(numbers, limit), _mm_sub_ps(_mm_setzero_ps(), limit));
    // A lane that was not-a-number compares unequal as well.
    outOfRange = (_mm_movemask_ps(_mm_cmpneq_ps(bounded, sample)) & 0x7) != 0;
    return _mm_blend_ps(bounded, sample, 0x8);
}

} // namespace Tessra
