/*
 * Finds the instances whose boxes a world-space ray enters and passes the ray on to their group
 * structures. These share one context and one hit list. A blocking hit in one instance shortens
 * the context's far limit, which the traversal rereads, so pending instances that start beyond it
 * are skipped.
 */
#include "renderer/raytracing/bvh/InstancesBvh.h"

#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/bvh/BvhTraversal.h"
#include "renderer/scene/SceneInstance.h"

namespace Tessra {

void InstancesBvh::clear() {
    mGroups.clear();
    mInstances.dealloc();
    mNodes.clear();
    mDepth = 0;
    mBuilt = false;
}

bool InstancesBvh::allIntersections(ShadeContext& context, IntersectAllData& data) const {
    if (mInstances.empty()) {
        return false;
    }
    Detail::SlabRay const slabRay(context.ray.origin, context.ray.direction);
    Item const* const items = mInstances.data();
    return Detail::traverse(mNodes.data(), mNodes.size(), mDepth, slabRay, context.ray.tNear, context.ray.tFar,
                            [&](BvhNode const& leaf) {
                                Item const& item = items[leaf.first()];
                                if (item.structure->intersectAll(context, item.instance, data)) {
                                    return Detail::LeafResult::STOP;
                                }
                                // Without the capacity test, a closest-hit query, where count and
                                // capacity can both be 0, would end after its first instance.
                                if (data.capacity > 0 && data.count == data.capacity) {
                                    return Detail::LeafResult::END;
                                }
                                return Detail::LeafResult::CONTINUE;
                            });
}

} // namespace Tessra
