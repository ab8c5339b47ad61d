#pragma once

#include "base/common/Stack.h"
#include "renderer/raytracing/bvh/AccStructure.h"
#include "renderer/raytracing/bvh/BvhNodeAllocator.h"

namespace Tessra {

// The bounding-volume hierarchy over the primitives of one geometry group. Leaf items are
// positions in the group's primitive array, which the builder reorders so that each leaf covers a
// contiguous range. An empty node array (a build that was stopped) reports no hit.
class Bvh : public Abstract::AccStructure {
public:
    Bvh(GeometryGroup* group, BoundingBox<Pos> const& box);

    BoundingBox<Pos> getBBox() const override { return mBox; }

    // calcSahCost(0, 1, 1); 0 for an empty tree.
    float getIntersectionCost() const override;

    bool intersectAll(ShadeContext& context, SceneInstance const* instance, IntersectAllData& data) const override;

    // The expected cost of the subtree at the node: a leaf costs its item count times the
    // triangle cost; an inner node the iteration cost plus its children's costs weighted by their
    // share of its surface area.
    float calcSahCost(unsigned node, float iterationCost, float triangleCost) const;

    BvhNodes& nodes() noexcept { return mNodes; }
    BvhNodes const& nodes() const noexcept { return mNodes; }

    // The number of inner nodes on the longest path from the root; sizes the traversal stack.
    int depth() const noexcept { return mDepth; }
    void setDepth(int depth) noexcept { mDepth = depth; }

    GeometryGroup* group() const noexcept { return mGroup; }

private:
    GeometryGroup* mGroup;
    BvhNodes mNodes;
    BoundingBox<Pos> mBox;
    int mDepth = 0;
};

} // namespace Tessra
