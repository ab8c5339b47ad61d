#pragma once

#include "base/math/Vector2.h"
#include "renderer/lights/EmissionProfile.h"
#include "renderer/lights/LightMath.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

// Diffuse emission: the same radiance in every direction of the front (and, two-sided, the back).
struct CosineDirSampler {
    bool twoSided = false;

    // For the unit surface normal n and the unit leaving direction d.
    ProfileValue evaluate(float, Dir const& n, Dir const& d) const noexcept {
        float density = dot(n, d) * LightMath::INV_PI;
        if (twoSided) {
            density = std::fabs(density) * 0.5f;
        }
        return density > 0.f ? ProfileValue{1.f, density} : ProfileValue{};
    }

    // A cosine-distributed direction about n (two-sided: w.x below 0.5 chooses the back).
    ProfileDraw draw(float, Dir const& n, Vector2 const& w) const noexcept {
        Dir axis = n;
        float xi = w.x;
        float side = 1.f;
        if (twoSided) {
            side = 0.5f;
            if (w.x < 0.5f) {
                axis = -n;
                xi = std::min(2.f * w.x, LightMath::BELOW_ONE);
            } else {
                xi = std::min(2.f * (w.x - 0.5f), LightMath::BELOW_ONE);
            }
        }
        float const sinTheta = std::sqrt(xi);
        float const cosTheta = std::sqrt(1.f - xi);
        return {LightMath::directionAround(axis, sinTheta, cosTheta, LightMath::TWO_PI * w.y), 1.f,
                side * cosTheta * LightMath::INV_PI};
    }
};

} // namespace Tessra
