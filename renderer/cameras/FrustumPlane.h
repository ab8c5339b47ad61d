#pragma once

#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Lerp.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <cmath>

namespace Tessra {

// A culling plane: the points x with dot(normal, x) + offset >= 0 lie inside.
struct FrustumPlane {
    Dir normal;
    float offset = 0.f;

    FrustumPlane() noexcept = default;

    // The plane through the point with the given inward normal.
    FrustumPlane(Dir const& normal, Pos const& point) noexcept : normal(normal), offset(-dot(normal, toDir(point))) {}

    // Whether the box lies wholly on the outer side.
    bool isOutside(BoundingBox<Pos> const& box) const noexcept {
        Dir const centre = (toDir(box.minimum) + toDir(box.maximum)) * 0.5f;
        Dir const extent = (box.maximum - box.minimum) * 0.5f;
        Dir const absNormal(std::abs(normal.x), std::abs(normal.y), std::abs(normal.z));
        return -offset > dot(extent, absNormal) + dot(centre, normal);
    }
};

// (1 - f) a + f b in all four components; the normal is not renormalised.
inline FrustumPlane lerp(FrustumPlane const& a, FrustumPlane const& b, float const f) noexcept {
    FrustumPlane result;
    result.normal = lerp(a.normal, b.normal, f);
    result.offset = lerp(a.offset, b.offset, f);
    return result;
}

} // namespace Tessra
