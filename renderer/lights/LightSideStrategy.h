#pragma once

#include "base/math/Float4Functions.h"
#include "renderer/lights/CosineDirSampler.h"
#include "renderer/lights/GonioSampler.h"
#include "renderer/lights/PowerCosSampler.h"
#include "renderer/structs/Dir.h"

#include <algorithm>

// What the bidirectional triangle lights need of an emission profile beyond evaluating and drawing
// it: the constant that sets how readily the light draws directions the way the profile emits, and
// the profile that light-side draws use for a triangle whose vertex normals spread.
namespace Tessra::LightSide {

// The profile constant K: the light-side share of a receiver that sees the light with projected
// area A' is A' / (K + A'). A diffuse profile never reaches the share's threshold.
inline float profileConstant(CosineDirSampler const&) noexcept {
    return 12.2f;
}

inline float profileConstant(PowerCosSampler const& profile) noexcept {
    return 20.f * 418.57199f / (301.32599f * profile.exponent + 381.59698f);
}

inline float profileConstant(GonioSampler const& profile) noexcept {
    return 20.f * profile.peakQuotient;
}

// The share of light-side draws for the projected area A': 0 unless it reaches 0.2, at most 0.8.
inline float share(float const constant, float const projectedArea) noexcept {
    if (0.2f * (constant + projectedArea) > projectedArea) {
        return 0.f;
    }
    return std::min(projectedArea / (constant + projectedArea), 0.8f);
}

// The power-cosine exponent of light-side draws: a triangle whose vertex normals spread emits into
// a wider lobe than its exponent says. m is the cosine between the corner-0 normal and the mean
// corner normal.
inline float effectiveExponent(float const exponent, Dir const& n0, Dir const& n1, Dir const& n2) noexcept {
    float const m = dot(normalize(n0 + n1 + n2), n0);
    if (m > 0.999f) {
        return exponent;
    }
    float const power = powApprox(Float4(m), Float4(exponent))[0];
    return m * (1.f - power) / (1.f - m);
}

// The profile that light-side draws and light-side densities use: the power-cosine profile with the
// effective exponent, every other profile as it is.
template <typename S>
S const& lightSideProfile(S const& profile, float) noexcept {
    return profile;
}

inline PowerCosSampler lightSideProfile(PowerCosSampler const& profile, float const effectiveExponent) noexcept {
    return PowerCosSampler{profile.twoSided, effectiveExponent};
}

} // namespace Tessra::LightSide
