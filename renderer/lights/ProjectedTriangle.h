#pragma once

#include "renderer/structs/Pos.h"

#include <cmath>

namespace Tessra {

// A triangle as seen from a receiving point: its corners projected onto the unit sphere around the
// receiver, and the flat triangle those three unit vectors span. Sampling the flat triangle
// uniformly and following the direction of the sampled point back to the light chooses directions
// with a density that is known in closed form; for a triangle that looks small from the receiver
// the flat triangle's area is close to the solid angle the light subtends.
struct ProjectedTriangle {
    // The corners as unit vectors from the receiver.
    Dir u0;
    Dir u1;
    Dir u2;
    // (u1 - u0) x (u2 - u0), not normalised.
    Dir cross;
    // The unit normal of the flat triangle (the zero vector for a degenerate one).
    Dir normal;
    // The flat triangle's area; not a number when the receiver lies on a corner.
    float area = 0.f;

    // The triangle with corner p0 and edges e1, e2 seen from the receiver q.
    static ProjectedTriangle from(Pos const& q, Pos const& p0, Dir const& e1, Dir const& e2) noexcept {
        ProjectedTriangle result;
        result.u0 = normalize(p0 - q);
        result.u1 = normalize((p0 + e1) - q);
        result.u2 = normalize((p0 + e2) - q);
        result.cross = Tessra::cross(result.u1 - result.u0, result.u2 - result.u0);
        float const length = Tessra::length(result.cross);
        result.normal = length != 0.f ? result.cross / length : result.cross;
        result.area = 0.5f * length;
        return result;
    }

    // The point of the flat triangle that the pair (x, y) in [0, 1)^2 chooses, uniformly by area.
    Dir pointAt(float const x, float const y) const noexcept {
        float const s = std::sqrt(y);
        return u0 + (x * s) * (u1 - u0) + (1.f - s) * (u2 - u0);
    }

    // The unit direction from the receiver towards the point that pointAt(x, y) chooses, with that
    // point's distance `r` from the receiver.
    Dir directionAt(float const x, float const y, float& r) const noexcept {
        Dir const onProjection = pointAt(x, y);
        r = length(onProjection);
        return onProjection / r;
    }

    // The solid-angle density with which uniform sampling of the flat triangle chooses the direction
    // -w from the receiver, w being the unit direction from a point of the light towards the
    // receiver; 0 where it is not to be trusted: a direction within MIN_GRAZING_COSINE of the flat
    // triangle's plane, or a plane crossing closer than MIN_CROSSING_DISTANCE to the receiver.
    float densityTowardsReceiver(Dir const& w) const noexcept {
        float const g = std::fabs(dot(normal, w));
        if (!(g > MIN_GRAZING_COSINE)) {
            return 0.f;
        }
        float const t = dot(u0, normal) / dot(-w, normal);
        if (!(t > MIN_CROSSING_DISTANCE)) {
            return 0.f;
        }
        return t * t / (area * g);
    }

    static constexpr float MIN_GRAZING_COSINE = 1e-5f;
    static constexpr float MIN_CROSSING_DISTANCE = 1e-5f;

    // The solid-angle density of the unit direction d towards a point of the flat triangle at
    // distance r from the receiver, for uniform sampling of the flat triangle; the denominator is
    // floored so that a grazing direction stays finite.
    float densityOf(Dir const& d, float const r) const noexcept {
        return r * r / std::fmax(1e-12f, std::abs(dot(d, normal)) * area);
    }

    // The distance from the receiver along the unit direction d to the flat triangle, or a value
    // that is not positive when the ray misses it (outside its edges, behind the receiver, or
    // parallel to it).
    float distanceAlong(Dir const& d) const noexcept {
        Dir const edge1 = u1 - u0;
        Dir const edge2 = u2 - u0;
        float const denominator = dot(d, cross);
        Dir const side = Tessra::cross(u0, d);
        float const b1 = dot(side, edge2) / denominator;
        float const b2 = -dot(side, edge1) / denominator;
        float const r = dot(u0, cross) / denominator;
        if (b1 >= 0.f && b2 >= 0.f && b1 + b2 <= 1.f && r > 0.f) {
            return r;
        }
        return 0.f;
    }
};

} // namespace Tessra
