#pragma once

#include "base/math/Float4Functions.h"

#include <cmath>

namespace Tessra::Utils {

// Scales |ln r|^3.2 so that roughness 1e-7 maps to an exponent of about 1e7 + 1.
inline float const PHONG_SCALE_FACTOR = 1e7f / powf(fabsf(logf(1e-7f)), 3.2f);

// The Phong-like exponent of a roughness: PHONG_SCALE_FACTOR x |ln max(r, 1e-7)|^3.2 + 1, so that
// roughness 1 (glossiness 0) gives 1.
inline float phongExponent(float const roughness) noexcept {
    float const r = roughness > 1e-7f ? roughness : 1e-7f;
    return PHONG_SCALE_FACTOR * powApprox(Float4(fabsf(logf(r))), Float4(3.2f))[0] + 1.f;
}

} // namespace Tessra::Utils
