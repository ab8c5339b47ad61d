#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "renderer/gi/irradianceCache/IcSearchStructure.h"

#include <cstdint>
#include <vector>

namespace Tessra {

// One record in a leaf list of a hierarchy: the box of its sphere and its record index.
template <typename Box>
struct TreeRecordBase {
    Box box;
    std::int32_t index = 0;
};

// One node of the irradiance cache's BVH.
struct IcBvhNode {
    // Bit 31 of `child` marks a leaf; its low 31 bits are then the leaf's list.
    static constexpr std::int32_t LEAF_BIT = std::int32_t(0x80000000u);

    // An inner node's first child (the second follows it); a leaf's list with LEAF_BIT; -1 while
    // the node is not set up.
    std::int32_t child = -1;
    // The union of the record boxes below the node.
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();

    bool isLeaf() const noexcept { return child < 0; }
    std::int32_t list() const noexcept { return child & ~LEAF_BIT; }
};

// A search structure of the irradiance cache: a bounding-volume hierarchy of the boxes of the
// records' spheres. Every record lies in exactly one leaf list; a node's box bounds the records
// below it. Nodes are split by a sweep that weighs the volumes of the two sides' boxes (or, without
// the heuristic, at the median of the longest side). Insertion descends to the child whose box
// grows least, growing the boxes it passes (except the root's, which queries never test), appends
// to the leaf and rebuilds that leaf once it holds more than 10 records.
//
// The hierarchy has no depth limit (more than 20 coincident spheres split off one record per
// level): builds run on an explicit work stack, and queries keep their pending nodes on the stack
// up to INLINE_PENDING and in a buffer of the thread beyond. Not locked: see IcSearchStructure.
class IcBvh : public Noncopyable {
public:
    using Entry = TreeRecordBase<BoundingBox<Pos>>;
    using List = Stack<Entry, HeapAllocator, int>;

    static constexpr std::int32_t MIN_SPLIT_COUNT = 1;
    static constexpr std::int32_t MAX_LEAF_SIZE = 20;
    static constexpr std::int32_t MEDIAN_MIN_COUNT = 5;
    // Pending nodes a query keeps on its own stack.
    static constexpr std::int32_t INLINE_PENDING = 64;

    // Orders entries by the centres of their boxes on the axis (min + max).
    struct RecordComparator {
        std::int32_t axis;
        bool operator()(Entry const& a, Entry const& b) const noexcept {
            return icCoordinate(a.box.minimum, axis) + icCoordinate(a.box.maximum, axis) <
                   icCoordinate(b.box.minimum, axis) + icCoordinate(b.box.maximum, axis);
        }
    };

    // Sets the smallest split, the leaf size, the smallest median split and the heuristic; the
    // configuration holds nothing for the hierarchy.
    void init(IcConfig const& config);

    // Discards the hierarchy and builds it over every record's box (position -+ radius x scale);
    // the scene box is not used, the root's box is the union of the records' boxes.
    void build(Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const& sceneBox, float scale);

    // Inserts the box of the sphere (position, radius) as the next index; the normal is not used.
    void addRecord(Pos const& position, Dir const& normal, float radius);

    // Calls visit(index) for the records of every leaf reached from the root through boxes that
    // hold the point (bounds included); of two children that both hold it the second one's
    // subtree comes first. A root leaf yields its list wherever the point is.
    template <typename Visit>
    void forEachCandidate(Pos const& point, Visit&& visit) const {
        if (mRecordCount == 0 || mNodes.empty()) {
            return;
        }
        IcBvhNode const* const nodes = mNodes.data();
        if (nodes[0].isLeaf()) {
            visitList(nodes[0].list(), visit);
            return;
        }
        std::int32_t inlinePending[INLINE_PENDING];
        std::int32_t* const pending = mDepth + 2 <= INLINE_PENDING ? inlinePending : spillPending(mDepth + 2);
        std::int32_t count = 0;
        std::int32_t current = 0;
        for (;;) {
            std::int32_t const first = nodes[current].child;
            if (nodes[first].box.contains(point)) {
                pending[count++] = first;
            }
            if (nodes[first + 1].box.contains(point)) {
                pending[count++] = first + 1;
            }
            for (;;) {
                if (count == 0) {
                    return;
                }
                current = pending[--count];
                if (!nodes[current].isLeaf()) {
                    break;
                }
                visitList(nodes[current].list(), visit);
            }
        }
    }

    // Frees the nodes and the lists.
    void dealloc() noexcept;

    void makeStats() const noexcept {}

    // The node array by capacity, one box entry per record and the list array by capacity.
    std::uint64_t memoryConsumption() const noexcept;

    std::int32_t nodeCount() const noexcept { return mNodes.size(); }
    IcBvhNode const& node(std::int32_t const index) const noexcept { return mNodes[index]; }
    std::int32_t listCount() const noexcept { return mLists.size(); }
    List const& list(std::int32_t const index) const noexcept { return mLists[index]; }
    std::int32_t recordCount() const noexcept { return mRecordCount; }
    // The most edges from the root to a node.
    std::int32_t depth() const noexcept { return mDepth; }

    // Selects the median split instead of the volume heuristic; init selects the heuristic.
    void setUseHeuristics(bool const use) noexcept { mUseHeuristics = use; }

    // The volume heuristic over the list in the node's box: leaves the list sorted on the best
    // axis and answers whether to split it before entry `split`. Every list of more than 20
    // records is split; a smaller one when the expected number of records a query point in the
    // box meets in the two sides, plus 2, is below the list's size. A box of no volume leaves
    // that number undefined: such a list is split only when it has more than 20 records.
    bool getSplitHeuristics(List& list, BoundingBox<Pos> const& box, Stack<float, HeapAllocator, int>& scratch,
                            std::int32_t& split) const;
    // The median split on the longest side of the box, for lists of at least 5 records.
    bool getSplitMedian(List& list, BoundingBox<Pos> const& box, std::int32_t& split) const;

private:
    // A node still to be made a leaf or split, with its list, box and depth.
    struct Work {
        std::int32_t node;
        std::int32_t list;
        BoundingBox<Pos> box;
        std::int32_t depth;
    };

    template <typename Visit>
    void visitList(std::int32_t const index, Visit& visit) const {
        List const& list = mLists[index];
        Entry const* const entries = list.data();
        for (std::int32_t i = 0, n = list.size(); i < n; ++i) {
            visit(entries[i].index);
        }
    }

    // The thread's buffer for the pending nodes of a query, with room for at least `count`.
    static std::int32_t* spillPending(std::int32_t count);

    // Makes the node a leaf of the list or splits it, and its new children on, depth first with
    // the first child before the second.
    void iterate(std::int32_t node, std::int32_t list, BoundingBox<Pos> const& box, std::int32_t depth,
                 Stack<float, HeapAllocator, int>& scratch);
    // Appends an empty list, reusing the storage of a former one, and returns its index.
    std::int32_t appendList();

    Stack<List> mLists;
    Stack<IcBvhNode> mNodes;
    std::int32_t mMinSplitCount = MIN_SPLIT_COUNT;
    std::int32_t mMaxLeafSize = MAX_LEAF_SIZE;
    std::int32_t mMedianMinCount = MEDIAN_MIN_COUNT;
    bool mUseHeuristics = true;
    std::int32_t mRecordCount = 0;
    std::int32_t mDepth = 0;
    // The work stack of iterate and the scratch of leaf rebuilds, kept between calls.
    std::vector<Work> mWork;
    Stack<float, HeapAllocator, int> mScratch;
};

} // namespace Tessra
