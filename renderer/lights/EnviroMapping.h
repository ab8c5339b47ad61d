#pragma once

#include "base/math/Vector2.h"
#include "renderer/lights/LightMath.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

#include <algorithm>
#include <cmath>

// What every environment sampler shares: the map between the unit square and directions, the
// luminance by which colours are weighed, and the record of one drawn direction.
//
// Directions of the environment are propagation directions, from the environment towards the
// scene; the direction in which the environment is looked up is their negation. A point (a, b) of
// the unit square (a along the environment bitmap's columns, b along its rows) stands for the
// propagation direction (sqrt(1 - z^2) cos 2 pi a, sqrt(1 - z^2) sin 2 pi a, z) with z = 1 - 2b, a
// map of constant Jacobian 4 pi.
namespace Tessra::EnviroMath {

using LightMath::BELOW_ONE;
using LightMath::FOUR_PI;
using LightMath::INV_FOUR_PI;
using LightMath::PI;
using LightMath::TWO_PI;

// The floor of a mean luminance by which an evaluated density is divided.
inline constexpr float MIN_MEAN_LUMINANCE = 1e-6f;

// The mean of the three channels, each weighted by the float nearest to 1/3.
inline float luminance(WideRGB const& color) noexcept {
    return LightMath::average(color);
}

// The density of a propagation direction from the radiance that arrives along it: its luminance
// over 4 pi times the mean luminance, the mean floored at 1e-6.
inline float evaluatedDensity(WideRGB const& radiance, float const meanLuminance) noexcept {
    return luminance(radiance) / (FOUR_PI * std::max(meanLuminance, MIN_MEAN_LUMINANCE));
}

// The propagation direction of the point (a, b) of the unit square.
inline Dir squareToDirection(float const a, float const b) noexcept {
    float const z = 1.f - 2.f * b;
    float const s = std::sqrt(std::max(0.f, 1.f - z * z));
    auto const [sinPhi, cosPhi] = LightMath::sinCos(TWO_PI * a);
    return Dir(s * cosPhi, s * sinPhi, z);
}

// The inverse of squareToDirection: (a, b) with a in [0, 1] and b in [0, 1].
inline Vector2 directionToSquare(Dir const& d) noexcept {
    float phi = std::atan2(d.y, d.x);
    if (phi < 0.f) {
        phi += TWO_PI;
    }
    return Vector2(phi / TWO_PI, (1.f - d.z) * 0.5f);
}

// The cell of a grid of `count` cells that the fraction falls in, clamped into the grid; a
// fraction that is not a number gives cell 0.
inline int cellOf(float const fraction, int const count) noexcept {
    float const scaled = float(count) * fraction;
    if (!(scaled >= 0.f)) {
        return 0;
    }
    return scaled < float(count - 1) ? int(scaled) : count - 1;
}

// One direction drawn from a sampler: the propagation direction, the radiance arriving along it
// and the density per unit solid angle with which it was drawn.
struct Draw {
    Dir direction;
    WideRGB radiance;
    float pdf = 0.f;
};

// The radiance arriving along a propagation direction and the sampler's density of it.
struct Arrival {
    WideRGB radiance;
    float density = 0.f;
};

} // namespace Tessra::EnviroMath
