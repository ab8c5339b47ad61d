#pragma once

#include "base/common/AutoPtr.h"

#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/structs/AnimatedVecI3.h"
#include "renderer/structs/MemoryPoolAllocator.h"

#include <cstdint>

namespace Tessra {

class TriangleData;

// A motion-blurred triangle: per time sample, the triplets of indices of its corners in the group's
// vertex array and of their shading normals in the normal array (each static or with at least two
// samples, the two counts independent). A query at a shutter time t in [0, 1) blends each corner
// linearly between its two neighbouring samples and then treats the triangle as the static
// triangle it is at t. The sample triplets live in the group's memory pool.
class AnimatedTriangle : public Abstract::Primitive {
public:
    using Indices = AnimatedVecI3<Pos, MemoryPoolAllocator>;
    using NormalIndices = AnimatedVecI3<Dir, MemoryPoolAllocator>;

    // Copies the index samples of the data into the pool.
    AnimatedTriangle(const TriangleData& data, MemoryPool* pool);

    float getArea(const IGeometryGroup* group, float time) const override;
    // The exact box of the moving triangle over [t0, t1] (t1 is taken as at most 0.999999).
    BoundingBox<Pos> getBBox(const GeometryGroup& group, float t0, float t1) const override;
    float getIntersectionCost() const override { return 2.f; }
    bool intersect(float time, const LimitedRay& ray, const GeometryGroup& group, HitGeometry& hit) const override;
    void finalize(float time, const GeometryGroup& group, HitGeometry& hit) const override;
    AutoPtr<Abstract::TransformedPrimitive> createTransformedCopy(const GeometryGroup& group,
                                                          const SceneInstance& instance) const override;

    // The corners at the time.
    void cornersAt(const GeometryGroup& group, float time, Float4 (&corners)[3]) const noexcept;
    // The corner normals at the time, blended but not normalised.
    void normalsAt(const GeometryGroup& group, float time, Float4 (&normals)[3]) const noexcept;

    Indices vertexIndices;
    NormalIndices normalIndices;
    // As for the static triangle: bits 0-30 the map-coordinate base, bit 31 the edge flag.
    std::int32_t mapCoordBase[3];
};

} // namespace Tessra
