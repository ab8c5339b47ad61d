/*
 * Tests a ray against a group's primitives one by one, with no tree. The builder unites the
 * primitives' boxes and stores the result with the group pointer and the count at build time.
 * Queries then read the primitives through that pointer, so the group must outlive the structure.
 */
#include "renderer/raytracing/bvh/NaiveAccStructure.h"

#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/bvh/HitRecording.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/Primitive.h"

#include <algorithm>

namespace Tessra {

NaiveAccStructure::NaiveAccStructure(GeometryGroup* const group, BoundingBox<Pos> const& box,
                                     std::int32_t const primitiveCount)
    : mGroup(group), mBox(box), mPrimitiveCount(primitiveCount) {}

// Grows by one per primitive, since a ray that is not stopped early tests them in turn.
float NaiveAccStructure::getIntersectionCost() const {
    return float(mGroup->primitives.size());
}

bool NaiveAccStructure::intersectAll(ShadeContext& context, SceneInstance const* const instance,
                                     IntersectAllData& data) const {
    LimitedRay objectRay = Detail::objectSpaceRay(context, *instance);
    GeometryGroup const& group = *mGroup;
    // Never past the group's current array, should primitives have been removed since the build.
    std::int32_t const count = std::min(mPrimitiveCount, std::int32_t(group.primitives.size()));
    for (std::int32_t i = 0; i < count; ++i) {
        // A true result ends the loop at once, so the primitives after this one are not tested.
        if (Detail::recordPrimitiveHit(context, *instance, group, *group.primitives[i], objectRay, data)) {
            return true;
        }
    }
    return false;
}

AutoPtr<Abstract::AccStructure> NaiveStructureBuilder::build(Abstract::Settings const&, GeometryGroup* const group) {
    // With no primitives the box stays empty.
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    std::int32_t const count = group->primitives.size();
    for (std::int32_t i = 0; i < count; ++i) {
        box.add(group->primitives[i]->getBBox(*group, 0.f, 1.f));
    }
    return makeAutoPtr<NaiveAccStructure>(group, box, count);
}

} // namespace Tessra
