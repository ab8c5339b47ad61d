#pragma once

#include "base/common/Stack.h"
#include "renderer/gi/irradianceCache/IcMultirefTree.h"
#include "renderer/gi/irradianceCache/IcSearchStructure.h"

#include <cstdint>

namespace Tessra {

// One node of the irradiance cache's octree.
struct IcMultirefOctreeNode {
    // The first of the node's 8 consecutive children; -1 for a leaf.
    std::int32_t firstChild = -1;
    // The centre of the node's cell; child k takes the upper half along x when bit 2 of k is
    // set, along y for bit 1 and along z for bit 0.
    Pos center;
    // The sphere indices the node references.
    Stack<std::int32_t> refs;
};

// The irradiance cache's default search structure: an octree over the records' spheres of
// influence in which a sphere is referenced from several nodes: from every leaf cell it overlaps,
// or from an inner node whose cell it nearly covers (the cell's farthest corner lies within its
// radius times sqrt 2), instead of from all leaves below. A point query walks the one path from the
// root to the leaf whose cell holds the point and yields the references of every node on it; a
// sphere is referenced at most once along any such path.
//
// build replaces the tree; addRecord inserts one more sphere and splits the leaf it lands in when
// that leaf holds more than 15 references and lies above the depth limit. Not locked: see
// IcSearchStructure for who calls what when.
class IcMultirefOctree : public IcMultirefTree<IcMultirefOctree, IcMultirefOctreeNode> {
public:
    using Node = IcMultirefOctreeNode;

    static constexpr std::int32_t MAX_LEAF_RECORDS = 15;

    // Sets the leaf size to MAX_LEAF_RECORDS; the configuration holds nothing for the octree.
    void init(IcConfig const& config);

    // Discards the tree and builds it over every record's sphere (position, radius x scale), in a
    // root cell of the scene box grown by 0.1% plus 0.001 on every side.
    void build(Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const& sceneBox, float scale);

    // The child a point query goes on to from the node, -1 at a leaf: a point on a centre plane
    // goes to the lower child, a point outside the root cell to the children nearest to it.
    static std::int32_t nextOnPath(Node const& node, Pos const& point) noexcept {
        return node.firstChild < 0 ? -1 : node.firstChild + octant(point, node.center);
    }

    // Frees every node's references, the nodes and the spheres.
    void dealloc() noexcept;

    // The depth at which no node is split for a number of spheres: (ln(n / 15) / ln 8) x 1.3 + 3
    // truncated towards zero; 0 without spheres.
    static std::int32_t depthLimitFor(std::int32_t sphereCount) noexcept;

private:
    friend class IcMultirefTree<IcMultirefOctree, IcMultirefOctreeNode>;

    static std::int32_t octant(Pos const& point, Pos const& center) noexcept {
        return (point.x > center.x ? 4 : 0) + (point.y > center.y ? 2 : 0) + (point.z > center.z ? 1 : 0);
    }

    // Splits the node with the cell into 8 children and on, down to the depth limit or until a
    // node holds at most MAX_LEAF_RECORDS references.
    void iterate(std::int32_t node, BoundingBox<Pos> const& cell, std::int32_t depth);
    // Inserts a sphere below the node with the cell at the depth.
    void addRecordRecursively(std::int32_t node, std::int32_t sphere, BoundingBox<Pos> const& cell, std::int32_t depth);
    // Appends 8 children to the node and hands them the references that do not nearly cover the
    // cell, each to every child cell its sphere overlaps; the others stay, in their order.
    void split(std::int32_t node, BoundingBox<Pos> const& cell, std::int32_t childReserve);

    std::int32_t mMaxLeafRecords = MAX_LEAF_RECORDS;
};

} // namespace Tessra
