#pragma once

#include "base/math/Vector2.h"
#include "renderer/scene/geometry/primitives/TransformedSphere.h"
#include "renderer/scene/geometry/primitives/TransformedTriangle.h"
#include "renderer/lights/LightMath.h"
#include "renderer/structs/BoundingBox.h"

#include <cmath>

// The geometry of an emitting primitive at one shutter time, in the one form that the area lights
// read for every primitive kind, and the uniform choice of a point on it.
namespace Tessra {

// A point on an emitter with its interpolated shading normal and the geometric normal there.
struct EmitterPoint {
    Pos position;
    Dir shadingNormal;
    Dir geometricNormal;
};

// A triangle at one time: first corner, edges, geometric normal, area and corner normals. The
// geometric normal of a moving triangle is the interpolated one, not renormalised.
struct TriangleGeometry {
    Pos p0;
    Dir e1;
    Dir e2;
    Dir normal;
    float area = 0.f;
    Dir vertexNormal[3];

    Pos centroid() const noexcept { return p0 + (e1 + e2) * (1.f / 3.f); }

    // Uniform by area: s = sqrt(u.y), barycentric weights (1 - b1 - b2, u.x s, 1 - s).
    EmitterPoint pointAt(Vector2 const& u) const noexcept {
        float const s = std::sqrt(u.y);
        float const b1 = u.x * s;
        float const b2 = 1.f - s;
        float const b0 = 1.f - b1 - b2;
        return {p0 + b1 * e1 + b2 * e2,
                normalize(b0 * vertexNormal[0] + b1 * vertexNormal[1] + b2 * vertexNormal[2]), normal};
    }

    BoundingBox<Pos> bounds() const noexcept {
        BoundingBox<Pos> box = BoundingBox<Pos>::empty();
        box.add(p0);
        box.add(p0 + e1);
        box.add(p0 + e2);
        return box;
    }
};

// A sphere at one time.
struct SphereGeometry {
    Pos center;
    float radius = 0.f;

    float area() const noexcept { return LightMath::FOUR_PI * radius * radius; }

    // Uniform over the surface: z = 1 - 2 u.x, azimuth 2 pi u.y; both normals are outward.
    EmitterPoint pointAt(Vector2 const& u) const noexcept {
        float const z = 1.f - 2.f * u.x;
        float const rho = std::sqrt(std::fmax(0.f, 1.f - z * z));
        auto const [sinPhi, cosPhi] = LightMath::sinCos(LightMath::TWO_PI * u.y);
        Dir const v(rho * cosPhi, rho * sinPhi, z);
        return {center + radius * v, v, v};
    }

    BoundingBox<Pos> bounds() const noexcept {
        Dir const extent(radius, radius, radius);
        return {center - extent, center + extent};
    }
};

inline TriangleGeometry geometryAt(TransformedTriangle const& triangle, float) noexcept {
    return {triangle.p0,
            triangle.edge1,
            triangle.edge2,
            triangle.normal,
            triangle.area,
            {triangle.vertexNormal[0], triangle.vertexNormal[1], triangle.vertexNormal[2]}};
}

inline TriangleGeometry geometryAt(TransformedAnimatedTriangle const& triangle, float const time) noexcept {
    TriangleCorners const corners = triangle.corners.evaluate(time);
    return {corners.p0,
            corners.edge1,
            corners.edge2,
            triangle.normal.evaluate(time),
            triangle.area.evaluate(time),
            {triangle.vertexNormal[0].evaluate(time), triangle.vertexNormal[1].evaluate(time),
             triangle.vertexNormal[2].evaluate(time)}};
}

inline SphereGeometry geometryAt(TransformedSphere const& sphere, float const time) noexcept {
    return {sphere.center.evaluate(time), sphere.radius.evaluate(time)};
}

// What differs between the primitive kinds beyond their geometry.
template <typename P>
struct PrimitiveKind;

template <>
struct PrimitiveKind<TransformedTriangle> {
    static constexpr bool IS_SPHERE = false;
    static constexpr bool IS_ANIMATED = false;
};

template <>
struct PrimitiveKind<TransformedAnimatedTriangle> {
    static constexpr bool IS_SPHERE = false;
    static constexpr bool IS_ANIMATED = true;
};

template <>
struct PrimitiveKind<TransformedSphere> {
    static constexpr bool IS_SPHERE = true;
    static constexpr bool IS_ANIMATED = true;
};

} // namespace Tessra
