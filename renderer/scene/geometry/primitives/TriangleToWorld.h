#pragma once

#include "base/math/AffineTm.h"
#include "renderer/scene/geometry/primitives/TransformedTriangle.h"

#include <cstdint>

namespace Tessra {

class SceneInstance;

namespace Detail {

// A triangle in its group's space: corners and (not necessarily unit) corner shading normals.
struct ObjectTriangle {
    Pos corner[3];
    Dir normal[3];
};

// The motion of an instance as world-space copies see it. The object-to-world transform at a time
// is the inverse of the blended world-to-object samples (the transform that the ray queries use),
// or the static object-to-world transform when there are no samples.
class InstanceMotion {
public:
    explicit InstanceMotion(const SceneInstance& instance) noexcept : mInstance(instance) {}

    // The number of world-to-object samples: 0 for an instance that does not move.
    int sampleCount() const noexcept;

    AffineTm objectToWorldAt(float time) const noexcept;

    // Whether the transform at mid-shutter turns space inside out (determinant 0 or below): a
    // copy then swaps corners 1 and 2 so that its edge1 x edge2 keeps the side of the surface.
    bool isMirrored() const noexcept;

private:
    const SceneInstance& mInstance;
};

// Corners by the transform, normals by the transpose of the inverse of its linear part, each
// normal normalised; with swap, corners 1 and 2 change places.
WorldTriangle toWorld(const ObjectTriangle& triangle, const AffineTm& objectToWorld, bool swap) noexcept;

// The map-coordinate bases in the corner order of a copy.
void orderMapCoordBase(const std::int32_t (&mapCoordBase)[3], bool swap, std::int32_t (&out)[3]) noexcept;

} // namespace Detail

} // namespace Tessra
