#pragma once

#include "base/common/Array.h"
#include "renderer/scene/geometry/primitives/TransformedPrimitive.h"
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Pos.h"

#include <cstdint>

namespace Tessra {

// A triangle in world space: its corners and unit corner shading normals, in the corner order of a
// world-space copy.
struct WorldTriangle {
    Pos corner[3];
    Dir normal[3];
};

// A corner and the two edges from it, the part of a world-space triangle that light sampling reads
// to place points on it.
struct TriangleCorners {
    Pos p0;
    Dir edge1;
    Dir edge2;

    // (1 - f) a + f b, member by member.
    friend TriangleCorners lerp(const TriangleCorners& a, const TriangleCorners& b, const float f) noexcept {
        return {lerp(a.p0, b.p0, f), lerp(a.edge1, b.edge1, f), lerp(a.edge2, b.edge2, f)};
    }
};

// The world-space copy of a triangle for one instance whose transform does not move, with what
// light sampling needs precomputed.
class TransformedTriangle : public Abstract::TransformedPrimitive {
public:
    // mapCoordBase in the corner order of the world triangle; bit 31 (the edge flag) is dropped.
    TransformedTriangle(const WorldTriangle& triangle, const std::int32_t (&mapCoordBase)[3]) noexcept;

    Pos p0;
    Dir edge1;
    Dir edge2;
    // normalise(edge1 x edge2)
    Dir normal;
    // 0.5 |edge1 x edge2|
    float area;
    Dir vertexNormal[3];
    std::int32_t mapCoordBase[3];
};

// The world-space copy of a triangle or an instance that moves during the shutter interval: every
// animated member has the same sample count (or all are static).
class TransformedAnimatedTriangle : public Abstract::TransformedPrimitive {
public:
    // One triangle per sample time; a single triangle makes every member static.
    TransformedAnimatedTriangle(const Array<WorldTriangle>& samples, const std::int32_t (&mapCoordBase)[3]);

    AnimatedType<TriangleCorners> corners;
    AnimatedType<Dir> normal;
    AnimatedType<float> area;
    AnimatedType<Dir> vertexNormal[3];
    std::int32_t mapCoordBase[3];
};

} // namespace Tessra
