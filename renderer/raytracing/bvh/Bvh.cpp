/*
 * Answers ray queries and cost estimates for the tree of one group. A query takes the context's
 * ray into object space once, lets the shared traversal choose the leaves and tries the primitives
 * of each leaf it reaches. A blocking hit shortens the object ray's far limit, which the traversal
 * reads by reference, so subtrees that start beyond it are dropped. The cost estimate is a
 * separate pass over the same node array.
 */
#include "renderer/raytracing/bvh/Bvh.h"

#include "base/common/Array.h"
#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/bvh/BvhTraversal.h"
#include "renderer/raytracing/bvh/HitRecording.h"
#include "renderer/scene/SceneGeometry.h"

namespace Tessra {

namespace {

float surfaceArea(BvhNode const& node) noexcept {
    float const dx = node.upper[0] - node.lower[0];
    float const dy = node.upper[1] - node.lower[1];
    float const dz = node.upper[2] - node.lower[2];
    return 2.f * (dx * dy + dx * dz + dy * dz);
}

} // namespace

Bvh::Bvh(GeometryGroup* const group, BoundingBox<Pos> const& box) : mGroup(group), mBox(box) {}

float Bvh::getIntersectionCost() const {
    return mNodes.size() == 0 ? 0.f : calcSahCost(0, 1.f, 1.f);
}

float Bvh::calcSahCost(unsigned const node, float const iterationCost, float const triangleCost) const {
    // Bottom-up: every child lies behind its parent in the node array, so one backward pass from
    // the end of the array to the node sees each child's cost before its parent's (no recursion
    // into deep trees); the pass also costs nodes behind it outside its subtree, which are unused.
    int const root = int(node);
    int const count = mNodes.size();
    // Entries are offset by the starting node: for node 3 of 10 nodes there are 7 costs, and node
    // 5 has entry 2.
    Array<float> costs(count - root);
    for (int i = count - 1; i >= root; --i) {
        BvhNode const& n = mNodes[i];
        if (n.isLeaf()) {
            costs[i - root] = float(n.end() - n.first()) * triangleCost;
            continue;
        }
        float const area = surfaceArea(n);
        int const left = n.leftChild();
        int const right = n.rightChild();
        // With both unit costs 1, a parent of area 8 whose children have areas 4 and 2 and costs 3
        // and 2 costs 1 + 0.5 * 3 + 0.25 * 2 = 3.
        costs[i - root] = iterationCost + surfaceArea(mNodes[left]) / area * costs[left - root] +
                          surfaceArea(mNodes[right]) / area * costs[right - root];
    }
    return costs[0];
}

bool Bvh::intersectAll(ShadeContext& context, SceneInstance const* const instance, IntersectAllData& data) const {
    if (mNodes.size() == 0) {
        return false;
    }
    LimitedRay objectRay = Detail::objectSpaceRay(context, *instance);
    // Built once for the whole query: hits change only the far limit, never the origin or
    // direction.
    Detail::SlabRay const slabRay(objectRay.origin, objectRay.direction);
    Abstract::Primitive* const* const primitives = mGroup->primitives.data();
    GeometryGroup const& group = *mGroup;
    return Detail::traverse(mNodes.data(), mNodes.size(), mDepth, slabRay, objectRay.tNear, objectRay.tFar,
                            [&](BvhNode const& leaf) {
                                for (std::int32_t i = leaf.first(); i < leaf.end(); ++i) {
                                    if (Detail::recordPrimitiveHit(context, *instance, group, *primitives[i],
                                                                   objectRay, data)) {
                                        return Detail::LeafResult::STOP;
                                    }
                                }
                                return Detail::LeafResult::CONTINUE;
                            });
}

} // namespace Tessra
