#pragma once

#include "base/common/AutoPtr.h"

#include "renderer/scene/geometry/primitives/Primitive.h"

namespace Tessra {

class SphereData;

// The sphere of radius 1 at the origin of its group's space; the instances' transforms place, size
// and move it. No query uses the time or the group.
class Sphere : public Abstract::Primitive {
public:
    explicit Sphere(const SphereData& data);

    // The area of the unit sphere, 4 pi, without the instance's scale.
    float getArea(const IGeometryGroup* group, float time) const override;
    BoundingBox<Pos> getBBox(const GeometryGroup& group, float t0, float t1) const override;
    float getIntersectionCost() const override { return 0.3f; }
    bool intersect(float time, const LimitedRay& ray, const GeometryGroup& group, HitGeometry& hit) const override;
    // Shading normal, spherical local coordinates (localU from the +z pole, localV around z) and no
    // mapping channels.
    void finalize(float time, const GeometryGroup& group, HitGeometry& hit) const override;
    // A TransformedSphere: the centre and mean radius of the instance's object-to-world transform.
    AutoPtr<Abstract::TransformedPrimitive> createTransformedCopy(const GeometryGroup& group,
                                                          const SceneInstance& instance) const override;
};

} // namespace Tessra
