#pragma once

#include "renderer/lights/ShadingPtType.h"
#include "renderer/structs/Dir.h"

namespace Tessra {

class Sun;

// The cone of the sun's disc as its lights see it: the propagation direction of the disc's centre
// (the negated direction towards the sun), the cosine and sine of the angular radius
// r = sizeMult * Sun::PROJECTED_HALF_ANGLE, its solid angle (1 - cos r) 2 pi and the power E that
// the sun sends through it.
struct SunCone {
    SunCone() = default;
    explicit SunCone(Sun const& sun) noexcept;

    // Strictly inside: a direction exactly on the rim is outside.
    bool contains(Dir const& propagation) const noexcept { return dot(propagation, axis) > cosRadius; }

    // The bound of the light that a receiver gets from the disc: E for a point without a surface;
    // for a surface, E times the cosine between its normal and the direction towards the sun
    // reduced by r (at most 1); -1 for a FrontSide receiver that the whole disc lies behind.
    float radianceBound(Dir const& normal, ShadingPtType type) const noexcept;

    Dir axis;
    float cosRadius = 1.f;
    float sinRadius = 0.f;
    float solidAngle = 0.f;
    float power = 0.f;
};

} // namespace Tessra
