#pragma once

#include "renderer/shadingContext/HitGeometry.h"
#include "renderer/structs/Ray.h"

// The ray test of the unit sphere at the origin, shared by the sphere primitive and the ray
// engines that test spheres themselves.
namespace Tessra::Detail {

// Accepts distances t with tNear + bias < t < tFar (bias unscaled). A ray that only touches the
// sphere misses. Takes the nearer root unless it lies within tNear + bias, then the farther one (a
// ray from inside leaves through the far side). On a hit writes distance, position (the hit point
// projected onto the sphere) and the outward geometryNormal; on a miss writes nothing.
inline bool intersectUnitSphere(const LimitedRay& ray, HitGeometry& hit) noexcept {
    const Float4 origin = toFloat4(ray.origin);
    const Float4 direction = toFloat4(ray.direction);
    // Lane 0: d . d, lane 1: o . d, lane 2: o . o.
    const Float4 products = _mm_or_ps(_mm_or_ps(_mm_dp_ps(direction, direction, 0x71), _mm_dp_ps(origin, direction, 0x72)),
                                      _mm_dp_ps(origin, origin, 0x74));
    const float dd = products[0];
    const float od = products[1];
    const float oo = products[2];
    const float disc = od * od - (oo - 1.f) * dd;
    if (!(disc > 0.f)) {
        return false;
    }
    const float q = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(disc)));
    const float limit = ray.tNear + ray.bias;
    const float nearer = -od - q;
    const float root = dd * limit < nearer ? nearer : q - od;
    const float t = root / dd;
    if (!((limit < t) & (t < ray.tFar))) {
        return false;
    }
    const Float4 point = origin + direction * Float4(t);
    const Float4 normal = normalize3(point);
    hit.setDistance(t);
    hit.setPositionXyz(normal);
    hit.setGeometryNormalXyz(normal);
    return true;
}

} // namespace Tessra::Detail
