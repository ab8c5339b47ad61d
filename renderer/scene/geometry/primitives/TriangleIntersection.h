#pragma once

#include "renderer/shadingContext/HitGeometry.h"
#include "renderer/structs/Ray.h"

#include <cstdint>

// The ray-triangle test and the completion of a triangle hit, shared by the static and the
// animated triangle. Corners are Float4 words whose lane 3 is ignored.
namespace Tessra::Detail {

// Tests the ray against the triangle p0 p1 p2 from both sides. Accepts distances t with
// tNear + margin < t < tFar, where margin = min(20, 1 / |cos|) * bias grows with the angle between
// the ray and the plane normal, and barycentric weights of at least 0 (edges and corners hit). On a
// hit writes distance = t, localU = weight of p0 and localV = weight of p1; on a miss writes
// nothing. The direction need not be of unit length: t is in units of its length. A triangle of
// zero area, or a ray in the triangle's plane, reports no hit.
inline bool intersectTriangle(const Float4& p0, const Float4& p1, const Float4& p2, const LimitedRay& ray,
                              HitGeometry& hit) noexcept {
    const Float4 origin = toFloat4(ray.origin);
    const Float4 direction = toFloat4(ray.direction);
    const Float4 e1 = p1 - p0;
    const Float4 e2 = p2 - p0;
    const Float4 n = cross3(e2, e1);
    const Float4 a = p0 - origin;
    const Float4 c = cross3(a, direction);

    const __m128 det = _mm_dp_ps(n, direction, 0x7f);
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.f), det);
    // Lane 0: a . n, lane 1: e2 . c, lane 2: e1 . c; times 1 / det these are the distance, minus
    // the weight of p1 and the weight of p2.
    const __m128 numerators =
        _mm_or_ps(_mm_or_ps(_mm_dp_ps(a, n, 0x71), _mm_dp_ps(e2, c, 0x72)), _mm_dp_ps(e1, c, 0x74));
    const Float4 scaled = _mm_mul_ps(numerators, inv);

    // 1 / |cos| = |D| |n| / |det| from the processor's estimates of 1 / |D| and 1 / |n|.
    const __m128 squares = _mm_or_ps(_mm_dp_ps(direction, direction, 0x71), _mm_dp_ps(n, n, 0x72));
    const __m128 inverseLengths = _mm_rsqrt_ps(squares);
    const __m128 absDet = _mm_andnot_ps(_mm_set1_ps(-0.f), det);
    const __m128 cosine = _mm_mul_ss(_mm_mul_ss(absDet, inverseLengths),
                                     _mm_shuffle_ps(inverseLengths, inverseLengths, _MM_SHUFFLE(1, 1, 1, 1)));
    const float angleFactor = _mm_cvtss_f32(_mm_min_ss(_mm_rcp_ss(cosine), _mm_set_ss(20.f)));
    const float margin = angleFactor * ray.bias;

    const float t = scaled[0];
    const float w1 = -scaled[1];
    const float w2 = scaled[2];
    const float w0 = 1.f - w1 - w2;
    // Written so that every comparison with a value that is not a number rejects the hit.
    const bool accepted = (ray.tNear + margin < t) & (t < ray.tFar) & (w1 >= 0.f) & (w2 >= 0.f) & (w0 >= 0.f);
    if (!accepted) {
        return false;
    }
    hit.setDistance(t);
    hit.setLocalU(w0);
    hit.setLocalV(w1);
    return true;
}

// Completes a hit that intersectTriangle reported from its weights: the position, the normalised
// blend of the corner normals n0 n1 n2, the geometric normal normalise((p1 - p0) x (p2 - p0)) and
// the corners' map-coordinate bases without their edge-flag bit. Distance and local coordinates
// keep their values.
inline void finalizeTriangle(const Float4& p0, const Float4& p1, const Float4& p2, const Float4& n0,
                             const Float4& n1, const Float4& n2, const std::int32_t (&mapCoordBase)[3],
                             HitGeometry& hit) noexcept {
    const Float4 w0(hit.localU());
    const Float4 w1(hit.localV());
    const Float4 w2(1.f - hit.localU() - hit.localV());
    hit.setPositionXyz(w0 * p0 + w1 * p1 + w2 * p2);
    hit.setShadingNormalXyz(normalize3(w0 * n0 + w1 * n1 + w2 * n2));
    hit.setGeometryNormalXyz(normalize3(cross3(p1 - p0, p2 - p0)));
    for (int k = 0; k < 3; ++k) {
        hit.mapCoordBase[k] = mapCoordBase[k] & 0x7fffffff;
    }
}

} // namespace Tessra::Detail
