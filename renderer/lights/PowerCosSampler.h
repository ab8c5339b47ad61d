#pragma once

#include "base/math/Vector2.h"
#include "renderer/lights/EmissionProfile.h"
#include "renderer/lights/LightMath.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

// Focused emission: radiance factor (e + 1) c^e for the cosine c between the normal and the leaving
// direction, emitted with density (e + 2)/(2 pi) c^(e + 1) (half on each side when two-sided).
struct PowerCosSampler {
    bool twoSided = false;
    // e >= 1e-5
    float exponent = 1.f;

    ProfileValue evaluate(float, Dir const& n, Dir const& d) const noexcept {
        float c = dot(n, d);
        float side = 1.f;
        if (twoSided) {
            c = std::fabs(c);
            side = 0.5f;
        }
        if (!(c > 0.f)) {
            return {};
        }
        float const power = std::pow(c, exponent);
        return {(exponent + 1.f) * power, side * (exponent + 2.f) / LightMath::TWO_PI * power * c};
    }

    // A direction about n distributed as the density; the density is raised to at least 1e-6.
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
        float const cosTheta = std::pow(1.f - xi, 1.f / (exponent + 2.f));
        float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
        float const power = std::pow(cosTheta, exponent);
        return {LightMath::directionAround(axis, sinTheta, cosTheta, LightMath::TWO_PI * w.y),
                (exponent + 1.f) * power,
                std::max(1e-6f, (exponent + 2.f) * side / LightMath::TWO_PI * power * cosTheta)};
    }
};

} // namespace Tessra
