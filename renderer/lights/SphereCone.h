#pragma once

#include "renderer/lights/LightMath.h"
#include "renderer/structs/Pos.h"

#include <cmath>

namespace Tessra {

// The cone of directions that a sphere subtends as seen from a receiving point, with a frame
// around its axis for sampling directions inside it uniformly.
struct SphereCone {
    // Below this solid angle the cone is too narrow to sample reliably.
    static constexpr float MIN_SOLID_ANGLE = 1e-5f;
    // A receiver no farther from the centre than the radius times (1 + ON_SURFACE) lies on the
    // sphere: a point of the sphere's own surface, whose position is only rounded onto it. Its cone
    // would be a hemisphere whose directions meet the sphere at the receiver itself.
    static constexpr float ON_SURFACE = 1e-4f;

    // The receiver lies inside the sphere or on its surface: there is no cone.
    bool inside = false;
    float cosMax = 1.f;
    float solidAngle = 0.f;

    // The cone seen from q of the sphere with centre c and radius r.
    static SphereCone from(Pos const& q, Pos const& c, float const r) noexcept {
        SphereCone result;
        float const distance = length(c - q);
        if (!(distance > r * (1.f + ON_SURFACE))) {
            result.inside = true;
            return result;
        }
        float const ratio = r / distance;
        result.cosMax = std::sqrt(1.f - ratio * ratio);
        result.solidAngle = LightMath::TWO_PI * (1.f - result.cosMax);
        return result;
    }

    bool usable() const noexcept { return !inside && solidAngle >= MIN_SOLID_ANGLE; }
};

// A right-handed orthonormal frame (a, b, v) around the unit axis v, with a x b = v.
struct ConeFrame {
    Dir a;
    Dir b;
    Dir v;

    static ConeFrame around(Dir const& v) noexcept {
        Dir const helper = std::abs(v.z) > 0.999f ? Dir(1.f, 0.f, 0.f) : Dir(0.f, 0.f, 1.f);
        Dir const side = cross(v, helper);
        return {normalize(cross(side, v)), normalize(side), v};
    }
};

} // namespace Tessra
