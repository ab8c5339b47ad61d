#pragma once

#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/structs/Dir.h"

namespace Tessra::Detail {

// Turns c towards the unit direction `axis` until the angle between them is at most the limit's:
// kept when already within it, `axis` itself when c points almost opposite, else the direction at
// exactly the limit's angle in the plane of the two.
inline Dir limitAngle(Dir const& c, Dir const& axis, AngleLimit const& limit) noexcept {
    float const a = dot(c, axis);
    if (a >= limit.cosine) {
        return c;
    }
    if (a <= -0.999f) {
        return axis;
    }
    Dir const tangent = normalize(cross(axis, cross(c, axis)));
    return limit.sine * tangent + limit.cosine * axis;
}

// The shading normal that the renderers may use at a hit with geometry normal `geometryNormal`
// seen along the unit ray direction: at most the normal limit's angle from the geometry normal,
// mirroring the ray above the surface, and facing the ray at least by the view limit.
inline Dir correctShadingNormal(Dir const& shadingNormal, Dir const& geometryNormal, Dir const& direction,
                                AngleLimit const& normalLimit, AngleLimit const& viewLimit) noexcept {
    Dir c = limitAngle(shadingNormal, geometryNormal, normalLimit);
    Dir r = direction - 2.f * dot(direction, c) * c;
    float const below = dot(r, geometryNormal);
    if (below < 0.f) {
        r = r - 1.2f * below * geometryNormal;
        float const squared = dot(r, r);
        r = r * _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(squared)));
        c = normalize(r - direction);
    }
    return limitAngle(c, -direction, viewLimit);
}

} // namespace Tessra::Detail
