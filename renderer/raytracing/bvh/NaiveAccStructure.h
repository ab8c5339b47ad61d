#pragma once

#include "renderer/raytracing/bvh/AccStructure.h"

#include <cstdint>

namespace Tessra {

// The structure of a small group: every ray tests every primitive in array order.
class NaiveAccStructure : public Abstract::AccStructure {
public:
    NaiveAccStructure(GeometryGroup* group, BoundingBox<Pos> const& box, std::int32_t primitiveCount);

    BoundingBox<Pos> getBBox() const override { return mBox; }

    // The group's current number of primitives.
    float getIntersectionCost() const override;

    bool intersectAll(ShadeContext& context, SceneInstance const* instance, IntersectAllData& data) const override;

private:
    GeometryGroup* mGroup;
    BoundingBox<Pos> mBox;
    std::int32_t mPrimitiveCount;
};

// Makes a NaiveAccStructure whose box is the union of the primitives' boxes over the shutter
// interval.
class NaiveStructureBuilder : public Abstract::StructureBuilder {
public:
    AutoPtr<Abstract::AccStructure> build(Abstract::Settings const& settings, GeometryGroup* group) override;
};

} // namespace Tessra
