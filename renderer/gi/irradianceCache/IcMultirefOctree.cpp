/*
 * Builds the octree top down and lets it grow one sphere at a time. A build puts every sphere
 * index into the root, and iterate then has split move them down level by level until the leaf
 * size or the depth limit stops it. An insertion descends into every child cell the sphere
 * overlaps and splits an overfull leaf once. Both rely on mSpheres, whose positions are the
 * indices kept in the nodes, and on mDepthLimit, which has to be set before either descends.
 */
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

// Every build reserves room for at least this many nodes.
constexpr std::int32_t MIN_NODE_RESERVE = 1000;
// The depth-limit formula: (ln(n / leaf size) / ln 8) x DEPTH_SLOPE + DEPTH_BASE.
constexpr float DEPTH_SLOPE = 1.3f;
constexpr float DEPTH_BASE = 3.f;

Pos centreOf(BoundingBox<Pos> const& cell) noexcept {
    return Pos((cell.minimum.x + cell.maximum.x) * 0.5f, (cell.minimum.y + cell.maximum.y) * 0.5f,
               (cell.minimum.z + cell.maximum.z) * 0.5f);
}

// Child k of a cell split at its centre: the upper half along x for bit 2, y for bit 1, z for bit 0.
BoundingBox<Pos> childCell(BoundingBox<Pos> const& cell, Pos const& centre, std::int32_t const k) noexcept {
    // For example, k = 5 (binary 101) takes the upper half in x and z and the lower half in y. The
    // numbering has to agree with octant, or a query would descend into a cell that does not hold
    // its point.
    BoundingBox<Pos> child;
    child.minimum = Pos((k & 4) ? centre.x : cell.minimum.x, (k & 2) ? centre.y : cell.minimum.y,
                        (k & 1) ? centre.z : cell.minimum.z);
    child.maximum = Pos((k & 4) ? cell.maximum.x : centre.x, (k & 2) ? cell.maximum.y : centre.y,
                        (k & 1) ? cell.maximum.z : centre.z);
    return child;
}

// The distance along one axis from c to the interval, 0 inside it: low 1, high 3 and c = 5 give
// max(0, -4, 2) = 2.
float axisGap(float const c, float const low, float const high) noexcept {
    return std::max({0.f, low - c, c - high});
}

// Whether the sphere reaches into the cell: its squared distance from the cell is below r^2.
bool overlaps(IcBallRecord const& sphere, BoundingBox<Pos> const& cell) noexcept {
    Pos const& c = sphere.centre;
    float const dx = axisGap(c.x, cell.minimum.x, cell.maximum.x);
    float const dy = axisGap(c.y, cell.minimum.y, cell.maximum.y);
    float const dz = axisGap(c.z, cell.minimum.z, cell.maximum.z);
    // The comparison is strict, so a sphere that only touches the cell, or one of radius 0, does
    // not overlap it.
    return dx * dx + dy * dy + dz * dz < sphere.radius * sphere.radius;
}

} // namespace

void IcMultirefOctree::init(IcConfig const&) {
    mMaxLeafRecords = MAX_LEAF_RECORDS;
}

std::int32_t IcMultirefOctree::depthLimitFor(std::int32_t const sphereCount) noexcept {
    // The logarithm of 0 is minus infinity, which has no valid conversion to an integer.
    if (sphereCount <= 0) {
        return 0;
    }
    // 1000 spheres give ln(66.7) / ln 8 = 2.02 levels and a limit of 5; 15 spheres give 0 levels
    // and a limit of 3.
    float const levels = std::log(float(sphereCount) / float(MAX_LEAF_RECORDS)) / std::log(8.f);
    return std::int32_t(levels * DEPTH_SLOPE + DEPTH_BASE);
}

void IcMultirefOctree::build(Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const& sceneBox,
                             float const scale) {
    dealloc();
    setRootBox(sceneBox);

    if (mNodes.capacity() < MIN_NODE_RESERVE) {
        mNodes.reserve(std::max(2 * mNodes.capacity(), MIN_NODE_RESERVE));
    }
    mNodes.setSize(1);
    Node& root = mNodes[0];
    root.firstChild = -1;
    root.refs.clear();
    root.refs.reserve(records.size());
    mSpheres.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        IcRecord const& record = records[i];
        mSpheres.push(IcBallRecord{record.position, record.radius * scale});
        // dealloc emptied mSpheres, so record i is also sphere i.
        root.refs.push(i);
    }
    mDepthLimit = depthLimitFor(mSpheres.size());
    iterate(0, mBox, 0);
}

void IcMultirefOctree::iterate(std::int32_t const node, BoundingBox<Pos> const& cell, std::int32_t const depth) {
    mNodes[node].center = centreOf(cell);
    // With a limit of 5, a node of 16 references at depth 4 is split, while its children stay
    // leaves however many they hold.
    if (mNodes[node].refs.size() <= mMaxLeafRecords || depth >= mDepthLimit) {
        mNodes[node].firstChild = -1;
        return;
    }
    split(node, cell, 0);
    // The node array may move while the children are split: keep indices, not references.
    std::int32_t const first = mNodes[node].firstChild;
    Pos const centre = mNodes[node].center;
    for (std::int32_t k = 0; k < 8; ++k) {
        iterate(first + k, childCell(cell, centre, k), depth + 1);
    }
}

void IcMultirefOctree::split(std::int32_t const node, BoundingBox<Pos> const& cell, std::int32_t const childReserve) {
    std::int32_t const first = mNodes.size();
    mNodes.setSize(first + 8);
    for (std::int32_t k = 0; k < 8; ++k) {
        Node& child = mNodes[first + k];
        child.firstChild = -1;
        child.refs.clear();
        child.refs.reserve(childReserve);
    }
    // Taken only after setSize, which may move the nodes and would leave an earlier reference
    // dangling.
    Node& parent = mNodes[node];
    parent.firstChild = first;
    parent.center = centreOf(cell);
    BoundingBox<Pos> cells[8];
    for (std::int32_t k = 0; k < 8; ++k) {
        cells[k] = childCell(cell, parent.center, k);
    }
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < parent.refs.size(); ++i) {
        std::int32_t const index = parent.refs[i];
        IcBallRecord const& sphere = mSpheres[index];
        if (icNearlyCovers(sphere, cell)) {
            // Compacts in place: kept never exceeds i, so no unread index is overwritten. If only
            // the last of 4, 7, 9 stays, 9 moves to slot 0 and the size becomes 1.
            parent.refs[kept++] = index;
            continue;
        }
        for (std::int32_t k = 0; k < 8; ++k) {
            if (overlaps(sphere, cells[k])) {
                mNodes[first + k].refs.push(index);
            }
        }
    }
    parent.refs.setSize(kept);
}

void IcMultirefOctree::addRecordRecursively(std::int32_t const node, std::int32_t const sphere,
                                            BoundingBox<Pos> const& cell, std::int32_t const depth) {
    IcBallRecord const ball = mSpheres[sphere];
    if (mNodes[node].firstChild >= 0) {
        if (icNearlyCovers(ball, cell)) {
            mNodes[node].refs.push(sphere);
            return;
        }
        // Copied out of the node because a split further down may move the node array.
        std::int32_t const first = mNodes[node].firstChild;
        Pos const centre = mNodes[node].center;
        for (std::int32_t k = 0; k < 8; ++k) {
            BoundingBox<Pos> const child = childCell(cell, centre, k);
            if (overlaps(ball, child)) {
                addRecordRecursively(first + k, sphere, child, depth + 1);
            }
        }
        return;
    }
    Node& leaf = mNodes[node];
    leaf.refs.push(sphere);
    // The 16th reference triggers the split. It goes one level only, so a child that receives all
    // 16 stays a leaf until another sphere lands in it. addRecord has already raised the limit for
    // the new count, for instance from 3 to 4 at the 75th sphere.
    if (leaf.refs.size() > mMaxLeafRecords && depth < mDepthLimit) {
        split(node, cell, mMaxLeafRecords);
    }
}

void IcMultirefOctree::dealloc() noexcept {
    // Runs over the capacity, not the size, to reach index stacks in slots beyond the last node,
    // and before the array that holds them is freed.
    for (std::int32_t i = 0; i < mNodes.capacity(); ++i) {
        mNodes[i].refs.dealloc();
    }
    mNodes.dealloc();
    mSpheres.dealloc();
}

} // namespace Tessra
