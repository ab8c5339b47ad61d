#pragma once

#include "base/common/Array.h"
#include "base/common/Stack.h"
#include "renderer/raytracing/bvh/BuildProgress.h"
#include "renderer/raytracing/bvh/BvhNodeAllocator.h"
#include "renderer/structs/BoundingBox.h"

#include <cstdint>

namespace Tessra {

// The surface-area-heuristic build shared by the group and the instance builders: full sweeps
// over three lists presorted by the items' box centroids, one per axis, which stay sorted through
// stable partitions. The caller fills the item boxes, sorts, builds, and then reads the x-sorted
// order, which the leaf ranges refer to.
class SahBuildCore : public Noncopyable {
public:
    struct Rules {
        // Ranges of at most this many items become leaves at once.
        int leafSizeMin = 2;
        // Ranges of this many items or more are always split.
        int leafSizeMax = 6;
        float iterationCost = 1.f;
        float triangleCost = 1.f;
        // Instance trees: a range of one item is a leaf, every larger range is split.
        bool oneItemLeaves = false;
    };

    // Sizes the working arrays to the item count (reallocating only when it differs).
    void resize(int itemCount);

    int itemCount() const noexcept { return mBoxes.size(); }
    BoundingBox<Pos>& box(int item) noexcept { return mBoxes[item]; }

    // Resets the partition marks and sorts the three lists by centroid.
    void sortLists();

    // Appends the tree over all items to the empty node array: the root at 0, then the child pairs
    // in depth-first pre-order (a pair, the subtree of its first node, then that of its second).
    // Polls the progress for a stop request at every node visit; returns false when the build was
    // stopped (the nodes are then incomplete).
    bool build(Rules const& rules, BvhNodes& nodes, BuildProgress& progress);

    // Position i of the x-sorted list: the item that leaf index i stands for.
    Array<std::int32_t> const& order() const noexcept { return mSorted[0]; }

    // Inner nodes on the longest path from the root of the last build.
    int depth() const noexcept { return mDepth; }

private:
    // Items first to last, whose node goes to the given slot of the node array.
    struct Range {
        std::int32_t first;
        std::int32_t last;
        std::int32_t slot;
        std::int32_t depth;
    };

    void iterate(Rules const& rules, Range range, BvhNodes& nodes, BuildProgress& progress);
    BoundingBox<Pos> rangeBox(std::int32_t first, std::int32_t last) const;
    void partition(std::int32_t first, std::int32_t split, std::int32_t last, int bestAxis);

    Array<BoundingBox<Pos>> mBoxes;
    Array<std::uint8_t> mGoesLeft;
    Array<std::int32_t> mSorted[3];
    Array<std::int32_t> mLeftScratch;
    Array<std::int32_t> mRightScratch;
    Array<float> mSuffixArea;
    Stack<Range> mPending;
    int mDepth = 0;
};

} // namespace Tessra
