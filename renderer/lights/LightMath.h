#pragma once

#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

#include <cmath>
#include <utility>

// Constants and small helpers shared by the lights and their emission profiles.
namespace Tessra::LightMath {

using Math::FOUR_PI;
using Math::INV_FOUR_PI;
using Math::INV_PI;
using Math::PI;
using Math::TWO_PI;
// The largest random number used after a rescaling: the float two units in the last place below 1.
inline constexpr float BELOW_ONE = 0.99999988f;

// The plain mean of the three channels, as the lights weigh a colour.
inline float average(WideRGB const& color) noexcept {
    constexpr float THIRD = 0.33333334f;
    return color.r * THIRD + color.g * THIRD + color.b * THIRD;
}

// (sin angle, cos angle) from the shared vectorised sine and cosine.
inline std::pair<float, float> sinCos(float const angle) noexcept {
    auto const [s, c] = sincos(Float4(angle));
    return {s[0], c[0]};
}

// The direction with polar angle (sinTheta, cosTheta) and azimuth angle phi around the unit axis:
// lx T + ly B + lz axis with B = normalise(axis x a), T = normalise(B x axis), the reference a being
// (1, 0, 0) when |axis.z| > 0.999 and (0, 0, 1) otherwise.
inline Dir directionAround(Dir const& axis, float const sinTheta, float const cosTheta, float const phi) noexcept {
    Dir const reference = std::fabs(axis.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const b = normalize(cross(axis, reference));
    Dir const t = normalize(cross(b, axis));
    auto const [sinPhi, cosPhi] = sinCos(phi);
    return (sinTheta * cosPhi) * t + (sinTheta * sinPhi) * b + cosTheta * axis;
}

} // namespace Tessra::LightMath
