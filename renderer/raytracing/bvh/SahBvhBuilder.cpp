/*
 * Turns a geometry group into a Bvh by handing its primitive boxes to the shared build core. The
 * core works on item indices only, so the primitives are put into leaf order afterwards. The core
 * and the pointer array are members that later builds reuse, so one builder must not run two
 * builds at once.
 */
#include "renderer/raytracing/bvh/SahBvhBuilder.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/raytracing/bvh/Bvh.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/Primitive.h"

namespace Tessra {

SahBvhBuilder::SahBvhBuilder(RunState const& runState, Abstract::Logger* const logger) : mProgress(runState, logger) {}

AutoPtr<Abstract::AccStructure> SahBvhBuilder::build(Abstract::Settings const& settings, GeometryGroup* const group) {
    SahBuildCore::Rules rules;
    rules.iterationCost = settings.value<SettingId::GeometryBvhCostIteration>();
    rules.triangleCost = settings.value<SettingId::GeometryBvhCostTriangle>();
    rules.leafSizeMax = settings.value<SettingId::GeometryBvhLeafSizeMax>();
    rules.leafSizeMin = settings.value<SettingId::GeometryBvhLeafSizeMin>();
    // Equal sizes pass: with both at 4, ranges up to 4 become leaves, larger ones are split, and
    // costs are never weighed.
    if (rules.leafSizeMin > rules.leafSizeMax) {
        throw Exception(String("BVH minimum leaf size bigger than maximum size"));
    }

    int const n = group->primitives.size();
    mCore.resize(n);
    if (mPrimitives.size() != n) {
        mPrimitives.resize(n, false);
    }
    mProgress.start(n);

    BoundingBox<Pos> groupBox = BoundingBox<Pos>::empty();
    for (int i = 0; i < n; ++i) {
        Abstract::Primitive* const primitive = group->primitives[i];
        // This copy is the source for the reordering below, which overwrites the group's array in
        // place.
        mPrimitives[i] = primitive;
        mCore.box(i) = primitive->getBBox(*group, 0.f, 1.f);
        groupBox.add(mCore.box(i));
    }

    AutoPtr<Bvh> bvh = makeAutoPtr<Bvh>(group, groupBox);
    mCore.sortLists();
    if (!mCore.build(rules, bvh->nodes(), mProgress)) {
        // A partial tree is never traced: without nodes the structure reports no hit.
        bvh->nodes().clear();
        return AutoPtr<Abstract::AccStructure>(std::move(bvh));
    }
    Array<std::int32_t> const& order = mCore.order();
    // Leaf ranges index this order: if it starts 2, 0, 1, slot 0 receives the primitive that was
    // at 2.
    for (int i = 0; i < n; ++i) {
        group->primitives[i] = mPrimitives[order[i]];
    }
    bvh->setDepth(mCore.depth());
    return AutoPtr<Abstract::AccStructure>(std::move(bvh));
}

} // namespace Tessra
