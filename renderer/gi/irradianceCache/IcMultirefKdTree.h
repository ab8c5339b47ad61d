#pragma once

#include "base/common/Stack.h"
#include "renderer/gi/irradianceCache/IcMultirefTree.h"
#include "renderer/gi/irradianceCache/IcSearchStructure.h"

#include <cstdint>

namespace Tessra {

// One node of the irradiance cache's kd-tree.
struct IcMultirefKdTreeNode {
    // The axis value that marks a leaf.
    static constexpr std::uint8_t LEAF = 255;

    // The split plane's coordinate on the axis; unused by a leaf.
    float splitPos = 0.f;
    // The sphere indices stored at this node.
    Stack<std::int32_t> refs;
    // The first of the two consecutive children; the second is firstChild + 1.
    std::int32_t firstChild = -1;
    // 0, 1 or 2 for a split along x, y or z; LEAF for a leaf.
    std::uint8_t axis = LEAF;
};

// A search structure of the irradiance cache: a kd-tree over the records' spheres of influence in
// which a sphere is stored at every node whose box it reaches on the way down, except that it stays
// at an inner node whose box it nearly covers (the box's farthest corner within its radius times
// sqrt 2) instead of being handed to the children. Nodes are split by a sweep over the spheres'
// bounds clipped to the node (makeBbox) that weighs how many spheres each side keeps. A point query
// walks the one path from the root to the leaf whose box holds the point and yields the spheres
// stored along it, each at most once.
//
// The clipping takes its square roots from the processor's 12-bit estimate, so a point in the
// outermost 0.1% of a sphere's radius may miss that sphere. A build stores at most
// MAX_REFERENCES_PER_SPHERE indices per sphere over all nodes: every subtree has a share of that
// budget in proportion to the entries handed to it, and a split that its share cannot hold is not
// made, so heavily overlapping spheres cost some query time, never unbounded memory or build time.
// Neither does a plane that every entry straddles split a node.
//
// build replaces the tree; addRecord inserts one more sphere into the built tree without splitting
// anything. Not locked: see IcSearchStructure for who calls what when.
class IcMultirefKdTree : public IcMultirefTree<IcMultirefKdTree, IcMultirefKdTreeNode> {
public:
    static constexpr std::int32_t LEAF_SIZE = 15;
    static constexpr std::int32_t MIN_SPLIT_COUNT = 5;
    // The sphere indices a build may store, per sphere, over all nodes.
    static constexpr std::int64_t MAX_REFERENCES_PER_SPHERE = 64;

    // One sphere still to be placed while a node is split: its index and its bounds clipped to the
    // node's box.
    struct BuildEntry {
        std::int32_t index = 0;
        BoundingBox<Pos> box;
    };

    // Where an entry starts (kind START) or ends (kind END) along the axis being swept.
    struct BuildEvent {
        static constexpr std::int32_t START = 0;
        static constexpr std::int32_t END = 1;
        float position = 0.f;
        std::int32_t kind = START;
    };

    // Sets the leaf size, the smallest node split and the heuristic split; the configuration holds
    // nothing for the kd-tree.
    void init(IcConfig const& config);

    // Discards the tree and builds it over every record's sphere (position, radius x scale), in a
    // root box of the scene box grown by 0.1% of its half-extent plus 0.001 on every side.
    void build(Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const& sceneBox, float scale);

    // The child a point query goes on to from the node, -1 at a leaf: a point on a split plane
    // follows the second child, a point outside the root box the split planes all the same.
    static std::int32_t nextOnPath(IcMultirefKdTreeNode const& node, Pos const& point) noexcept {
        return node.axis == IcMultirefKdTreeNode::LEAF
                   ? -1
                   : node.firstChild + (node.splitPos <= icCoordinate(point, node.axis) ? 1 : 0);
    }

    // Frees every node's indices, the nodes and the spheres.
    void dealloc() noexcept;

    // The depth from which no node is split for a number of spheres: 1.8 x log2(n / 15) + 3
    // truncated towards zero, and 0 where that is not positive (no sphere among them).
    static std::int32_t depthLimitFor(std::int32_t sphereCount) noexcept;

    // The part of the sphere's bounds that can hold points of the sphere inside the box: the
    // bounds narrowed, per axis the centre lies outside the box on, to the disc in which the
    // sphere meets the plane of the nearest face, then intersected with the box. Empty when the
    // sphere misses the box's slab on some axis.
    static BoundingBox<Pos> makeBbox(BoundingBox<Pos> const& box, IcBallRecord const& ball) noexcept;

    // The sphere indices stored over all nodes.
    std::int64_t referenceCount() const noexcept;

    // Selects the middle split (the longest side's centre, at least MIN_SPLIT_COUNT entries)
    // instead of the heuristic one; init selects the heuristic.
    void setUseHeuristics(bool const use) noexcept { mUseHeuristics = use; }

private:
    friend class IcMultirefTree<IcMultirefKdTree, IcMultirefKdTreeNode>;

    // Makes the node a leaf or splits it and its children on, down to the depth limit, storing at
    // most `budget` indices in the node's subtree.
    void iterate(std::int32_t node, BoundingBox<Pos> const& box, std::int32_t depth, std::int64_t budget);
    // The sweep over mBuildEntries: the best axis and position, and whether to split there.
    bool heuristicsSplit(BoundingBox<Pos> const& box, std::int32_t& axis, float& position);
    // Stores the sphere at the nodes it reaches from the node with the box down; a sphere that
    // misses the box is stored nowhere.
    void addRecordRecursively(std::int32_t node, std::int32_t index, BoundingBox<Pos> const& box, std::int32_t depth);
    // Turns the node into a leaf holding, after its own indices, those of the build entries.
    void makeLeafWithEntries(std::int32_t node);

    std::int32_t mLeafSize = LEAF_SIZE;
    std::int32_t mMinSplitCount = MIN_SPLIT_COUNT;
    bool mUseHeuristics = true;
    Stack<BuildEntry> mBuildEntries;
    Stack<BuildEvent> mBuildEvents;
};

} // namespace Tessra
