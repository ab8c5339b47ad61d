#pragma once

#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "renderer/gi/radianceCache/DynamicKd3PositionTraits.h"
#include "renderer/gi/radianceCache/KdQueryResult.h"
#include "renderer/structs/BoundingBox.h"

#include <cstddef>
#include <cstdint>

namespace Tessra {

// One node of a dynamic kd-tree. The top two bits of the word are the split axis of an inner node
// (0 x, 1 y, 2 z) or 3 for a leaf node; the low 30 bits are the index of an inner node's first
// child (low side; the high-side child follows it) or a leaf node's leaf.
struct Dynamic3dTreeNode {
    static constexpr std::uint32_t LEAF_AXIS = 3;
    static constexpr std::uint32_t INDEX_MASK = (1u << 30) - 1;

    static Dynamic3dTreeNode leaf(int const leafIndex) noexcept {
        return {(LEAF_AXIS << 30) | std::uint32_t(leafIndex), 0.f};
    }
    static Dynamic3dTreeNode inner(int const axis, float const split, int const firstChild) noexcept {
        return {(std::uint32_t(axis) << 30) | std::uint32_t(firstChild), split};
    }

    bool isLeaf() const noexcept { return (word >> 30) == LEAF_AXIS; }
    int axis() const noexcept { return int(word >> 30); }
    int index() const noexcept { return int(word & INDEX_MASK); }

    std::uint32_t word;
    float split;
};

static_assert(sizeof(Dynamic3dTreeNode) == 8);

// A kd-tree over points that grows by insertion. Leaves are split at the middle of their box on its
// longest axis once they hold more than the leaf size, except where all their points coincide
// (within 0.0001) on every axis. Every point carries an id: the build gives the points of its
// range the ids 0 to n - 1 and later insertions the next ids in order.
//
// A built tree also keeps a search form of itself: the points of each leaf side by side in one
// array, leaves in the order a search walks them, so that a search reads few cache lines. Each
// leaf's coordinates lie axis by axis (its x, then its y, then its z), so that its distances are
// taken four at a time. An insertion drops the search form; searches then walk the leaves
// themselves and give the same answers.
//
// Not synchronised: the owner serialises insertions against each other and against searches.
template <typename Traits>
class DynamicKdTree : public Noncopyable {
public:
    using Point = typename Traits::Point;

    static constexpr int DEFAULT_LEAF_SIZE = 10;
    // Points closer than this on an axis do not split a leaf along it.
    static constexpr float COINCIDENCE = 0.0001f;

    struct Entry {
        Point point;
        std::int32_t id;
    };

    struct Leaf {
        Stack<Entry> entries;
        BoundingBox<Point> box = BoundingBox<Point>::empty();
    };

    // Discards the tree and builds it over the positions of the records first to last, whose
    // bounding box is `box`. The tree box is that box enlarged about its centre by 0.1 % and 0.001
    // on every side; an empty box stays empty.
    template <typename Record>
    void build(Iterator<Record const> first, Iterator<Record const> const last, BoundingBox<Point> const& box,
               int const leafSize) {
        Leaf& root = startBuild(leafSize, int(last - first));
        for (; first != last; ++first) {
            root.entries.push(Entry{first->position, std::int32_t(root.entries.size())});
        }
        finishBuild(box);
    }

    // Inserts a point with the next id, splitting its leaf when it grows past the leaf size.
    void add(Point const& point);

    // Writes the up-to-count (at least 1) nearest points whose squared distance from `point` is
    // strictly below radius squared, as a max-heap on the distance (farthest first), and returns
    // how many it wrote. Equal distances are decided by the order of the walk.
    int getClosestSimple(Point const& point, float radius, int count, Iterator<KdQueryResult> results) const;

    // Makes the search form of the tree as it stands, as a build does; after insertions, searches
    // read it again (with the same answers) until the next insertion.
    void pack();
    // Whether the tree has its search form: built or packed, and nothing inserted since.
    bool packed() const noexcept { return !mPackedNodes.empty(); }
    // The id of the point at a place of the search form, which holds pointCount() places.
    std::int32_t packedId(int const place) const noexcept { return mPackedIds[place]; }
    // A caller's array of one entry per place of the search form (as many bytes apart as an entry
    // is long), which getClosestPlaces starts loading for every point it finds on its way, so
    // that the entries of the points it keeps are in the cache, or close, when it returns.
    struct PlaceData {
        void const* first = nullptr;
        std::size_t entryBytes = 0;
    };
    // getClosestSimple of a packed() tree, each point named by its place in the search form instead
    // of its id: the same points in the same order.
    int getClosestPlaces(Point const& point, float radius, int count, Iterator<KdQueryResult> results,
                         PlaceData const& data = PlaceData()) const;

    // Gives back every node, leaf and point.
    void dealloc() noexcept;

    void swap(DynamicKdTree& other) noexcept;

    // The bytes held: nodes and leaves by capacity, one entry per point inserted.
    std::uint64_t memoryConsumption() const noexcept;

    BoundingBox<Point> const& box() const noexcept { return mBox; }
    int pointCount() const noexcept { return mNextId; }
    int nodeCount() const noexcept { return mNodes.size(); }
    Dynamic3dTreeNode const& node(int const index) const noexcept { return mNodes[index]; }
    int leafCount() const noexcept { return mLeaves.size(); }
    Leaf const& leaf(int const index) const noexcept { return mLeaves[index]; }

private:
    // A node of the search form: an inner node as in Dynamic3dTreeNode; a leaf node's index is the
    // place of its first point and `end` is one past its last.
    struct PackedNode {
        std::uint32_t word;
        union {
            float split;
            std::uint32_t end;
        };

        bool isLeaf() const noexcept { return (word >> 30) == Dynamic3dTreeNode::LEAF_AXIS; }
        int axis() const noexcept { return int(word >> 30); }
        int index() const noexcept { return int(word & Dynamic3dTreeNode::INDEX_MASK); }
    };

    struct SplitWork {
        int node;
        int leaf;
        BoundingBox<Point> box;
    };

    // Empties the tree and returns leaf 0, ready for `count` points.
    Leaf& startBuild(int leafSize, int count);
    void finishBuild(BoundingBox<Point> const& box);
    // Splits the leaf hanging from the node, which covers the box, until no leaf is too full.
    void iterate(int node, int leaf, BoundingBox<Point> const& box);
    // One split of the work's leaf; false when the node stays a leaf.
    bool splitOnce(SplitWork const& work, int& axis, float& split, int& highLeaf);
    // The search of the search form, reporting the point at each place p as name(p).
    template <typename Name>
    int searchPacked(Name const& name, Point const& point, float radius, int count,
                     Iterator<KdQueryResult> results) const;
    // The search over nodes whose leaves' points `forEachPoint(node, bound, offer)` hands to
    // `offer(distanceSquared, id)` in the leaf's order; it may leave out points at or beyond the
    // bound it is given, which only shrinks while a leaf is handed over.
    template <typename Node, typename ForEachPoint>
    int search(Node const* nodes, ForEachPoint const& forEachPoint, Point const& point, float radius, int count,
               Iterator<KdQueryResult> results) const;

    BoundingBox<Point> mBox = BoundingBox<Point>::empty();
    Stack<Leaf> mLeaves;
    Stack<Dynamic3dTreeNode> mNodes;
    int mMaxLeafSize = DEFAULT_LEAF_SIZE;
    std::int32_t mNextId = 0;
    Stack<SplitWork> mSplitWork;
    // The search form; empty when points were inserted since the build.
    Stack<PackedNode> mPackedNodes;
    // Per leaf, from 3 times its first place: the x of its points, then their y, then their z;
    // three more floats at the end, so that four lanes can always be loaded.
    Stack<float> mPackedCoordinates;
    // The id of the point at each place.
    Stack<std::int32_t> mPackedIds;
};

extern template class DynamicKdTree<DynamicKd3PositionTraits>;

} // namespace Tessra
