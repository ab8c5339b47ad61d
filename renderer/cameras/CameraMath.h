#pragma once

#include "renderer/structs/Dir.h"

#include <smmintrin.h>

// The fast approximations of the camera models: the processor's single-precision reciprocal square
// root estimate (about 12 bits) and what is derived from it.
namespace Tessra::Detail {

inline float rsqrtApprox(float const value) noexcept {
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(value)));
}

// The reciprocal of the estimate; exactly 0 for 0.
inline float sqrtApprox(float const value) noexcept {
    return 1.f / rsqrtApprox(value);
}

inline Dir normalizeFast(Dir const& value) noexcept {
    return value * rsqrtApprox(dot(value, value));
}

} // namespace Tessra::Detail
