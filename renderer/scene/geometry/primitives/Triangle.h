#pragma once

#include "base/common/AutoPtr.h"

#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/structs/AnimatedVecI3.h"

#include <cstdint>

namespace Tessra {

class TriangleData;

// A triangle whose corners do not move. It holds only indices into its group's vertex and normal
// arrays; `time` plays no part in any query.
class Triangle : public Abstract::Primitive {
public:
    // Vertex indices from the first sample of the data's vertex indices (the static triplet when
    // it has none), normal indices from the static triplet of its normal indices, and the edge
    // flags in bit 31 of the map-coordinate bases.
    explicit Triangle(const TriangleData& data);

    float getArea(const IGeometryGroup* group, float time) const override;
    BoundingBox<Pos> getBBox(const GeometryGroup& group, float t0, float t1) const override;
    float getIntersectionCost() const override { return 1.f; }
    bool intersect(float time, const LimitedRay& ray, const GeometryGroup& group, HitGeometry& hit) const override;
    void finalize(float time, const GeometryGroup& group, HitGeometry& hit) const override;
    // A TransformedTriangle for a static instance transform, else a TransformedAnimatedTriangle.
    AutoPtr<Abstract::TransformedPrimitive> createTransformedCopy(const GeometryGroup& group,
                                                          const SceneInstance& instance) const override;

    // Bits 0-30: the corner's map-coordinate base; bit 31: the flag of the edge opposite the corner.
    std::int32_t mapCoordBase[3];
    IndexTriplet vertexIndex;
    IndexTriplet normalIndex;
};

} // namespace Tessra
