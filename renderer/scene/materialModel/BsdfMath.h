#pragma once

#include "base/math/MathConstants.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Matrix33.h"
#include "renderer/structs/WideRGB.h"

#include <cmath>

// Small helpers shared by the BSDFs and their lobes.
namespace Tessra::BsdfMath {

using Math::INV_PI;
using Math::PI;
using Math::TWO_PI;

// 0.33333334 per channel, summed in channel order.
constexpr float mean(WideRGB const& c) noexcept {
    return 0.33333334f * c.r + 0.33333334f * c.g + 0.33333334f * c.b;
}

constexpr float maxChannel(WideRGB const& c) noexcept {
    return c.maxComponent();
}

constexpr bool anyChannelPositive(WideRGB const& c) noexcept {
    return c.r > 0.f || c.g > 0.f || c.b > 0.f;
}

// normalize(2 (v . m) m - v).
inline Dir mirror(Dir const& v, Dir const& m) noexcept {
    return normalize(2.f * dot(v, m) * m - v);
}

// The frame around a: columns tangent, bitangent, a, with the auxiliary axis (1, 0, 0) when
// |a.z| > 0.999, else (0, 0, 1).
inline Matrix33 frameAround(Dir const& a) noexcept {
    Dir const h = std::fabs(a.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
    Dir const ah = cross(a, h);
    return Matrix33::fromColumns(normalize(cross(ah, a)), normalize(ah), Dir(a.x, a.y, a.z));
}

// x tangent + y bitangent + z axis of the frame.
inline Dir toWorld(Matrix33 const& frame, float const x, float const y, float const z) noexcept {
    return frame * Dir(x, y, z);
}

// The dielectric Fresnel reflectance for cosine c (already limited to [0.0001, 1]) and ratio eta;
// 1 on total internal reflection.
inline float dielectricFresnel(float const c, float const eta) noexcept {
    float const s = 1.f - (1.f - c * c) / (eta * eta);
    if (s <= 0.f) {
        return 1.f;
    }
    float const g = std::sqrt(s);
    float const r1 = (c - eta * g) / (c + eta * g);
    float const r2 = (g - eta * c) / (g + eta * c);
    return (r1 * r1 + r2 * r2) * 0.5f;
}

} // namespace Tessra::BsdfMath
