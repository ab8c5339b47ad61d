#pragma once

#include "base/common/Object.h"
#include "renderer/components/gi/pointKdTree/PendingCellQueue.h"
#include "renderer/components/gi/pointKdTree/PointKdTreeNode.h"
#include "renderer/components/gi/radianceCache/KdQueryResult.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace Tessra {

// A static kd-tree over points: built once from a range of records, then queried for the k
// nearest points within a radius by many threads at once. `Traits::position(record)` gives a
// record's position (a Pos).
//
// The build splits a cell at its midpoint on its widest axis, skipping axes on which every point
// has the same coordinate; a split that leaves every point on one side cuts off the extreme point
// instead. Cells of at most `maxLeafSize` points (and never more than 126) become leaves with a
// tight box. Nodes are stored in preorder: a node's left child follows it.
//
// rangeQuery is const, allocates nothing for ordinary trees, and may run on any number of threads
// once build has returned. Build and queries must not overlap.
template <typename Traits>
class PointKdTree : public Noncopyable {
public:
    // One point as the tree keeps it: the record's position (all four lanes) and its index in the
    // range the tree was built from.
    struct alignas(16) Entry {
        Pos position;
        std::int32_t index = 0;
    };

    // Discards the previous tree and builds one over the records in [first, last).
    template <typename RecordIterator>
    void build(RecordIterator first, RecordIterator last, unsigned int maxLeafSize);

    // Finds the maxCount nearest points strictly closer than `radius` to the query. `results` has
    // room for maxCount (at least 1) entries, of which the first `count` are hits found before
    // (usually 0). Returns the number of valid entries, a max-heap on distanceSquared: when it is
    // maxCount, results[0] is the farthest of the maxCount nearest.
    int rangeQuery(Pos const& query, float radius, KdQueryResult* results, int maxCount, int count) const;

    BoundingBox<Pos> const& bounds() const noexcept { return mBounds; }
    std::vector<Entry> const& points() const noexcept { return mPoints; }
    std::vector<PointKdTreeNode> const& nodes() const noexcept { return mNodes; }
    std::vector<BoundingBox<Pos>> const& leafBounds() const noexcept { return mLeafBounds; }
    unsigned int maxLeafSize() const noexcept { return mMaxLeafSize; }
    // The bytes of the node and leaf-box arrays' capacity.
    std::size_t nodeCapacity() const noexcept { return mNodes.capacity(); }
    std::size_t leafBoundsCapacity() const noexcept { return mLeafBounds.capacity(); }

private:
    static float coordinate(Pos const& p, int const axis) noexcept { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

    // +infinity minimum and -infinity maximum in all four lanes.
    static BoundingBox<Pos> emptyFourLaneBox() noexcept {
        BoundingBox<Pos> box = BoundingBox<Pos>::empty();
        box.minimum.w = box.minimum.x;
        box.maximum.w = box.maximum.x;
        return box;
    }

    static void growByFourLanes(BoundingBox<Pos>& box, Pos const& p) noexcept {
        Float4 const point = toFloat4(p);
        _mm_store_ps(&box.minimum.x, _mm_min_ps(toFloat4(box.minimum), point));
        _mm_store_ps(&box.maximum.x, _mm_max_ps(toFloat4(box.maximum), point));
    }

    void iterate(int parent, int begin, int end, BoundingBox<Pos> const& box);
    void createLeafNode(int parent, int begin, int end);
    // Appends a node and links it to its parent when it is a right child.
    void appendNode(int parent, PointKdTreeNode const& node);
    // The split of [begin, end) on the axis at the cell's midpoint; returns the first index of the
    // right side and sets `split`.
    int midpointSplit(int begin, int end, int axis, BoundingBox<Pos> const& box, float& split);
    void addHit(KdQueryResult* results, int maxCount, int& found, float& r2, std::int32_t index, float d2) const;

    BoundingBox<Pos> mBounds = emptyFourLaneBox();
    std::vector<Entry> mPoints;
    std::vector<PointKdTreeNode> mNodes;
    std::vector<BoundingBox<Pos>> mLeafBounds;
    unsigned int mMaxLeafSize = 0;
};

template <typename Traits>
template <typename RecordIterator>
void PointKdTree<Traits>::build(RecordIterator const first, RecordIterator const last, unsigned int const maxLeafSize) {
    mMaxLeafSize = maxLeafSize;
    mNodes.clear();
    mLeafBounds.clear();
    std::size_t const count = std::size_t(std::distance(first, last));
    if (count != mPoints.size()) {
        mPoints.clear();
        mPoints.resize(count);
    }
    mBounds = emptyFourLaneBox();
    std::int32_t index = 0;
    for (RecordIterator record = first; record != last; ++record, ++index) {
        Pos const& position = Traits::position(*record);
        Entry& entry = mPoints[std::size_t(index)];
        entry.position = position;
        entry.index = index;
        // All four lanes, as the records hold them.
        growByFourLanes(mBounds, position);
    }
    iterate(-1, 0, int(count), mBounds);
}

template <typename Traits>
void PointKdTree<Traits>::appendNode(int const parent, PointKdTreeNode const& node) {
    int const index = int(mNodes.size());
    mNodes.push_back(node);
    if (parent >= 0 && index != parent + 1) {
        mNodes[std::size_t(parent)].setIndex(std::uint32_t(index));
    }
}

template <typename Traits>
void PointKdTree<Traits>::createLeafNode(int const parent, int const begin, int const end) {
    BoundingBox<Pos> box = emptyFourLaneBox();
    for (int i = begin; i < end; ++i) {
        growByFourLanes(box, mPoints[std::size_t(i)].position);
    }
    std::uint32_t const boxIndex = std::uint32_t(mLeafBounds.size());
    mLeafBounds.push_back(box);
    appendNode(parent, PointKdTreeNode::leaf(std::uint32_t(begin), std::uint32_t(end - begin), boxIndex));
}

template <typename Traits>
int PointKdTree<Traits>::midpointSplit(int const begin, int const end, int const axis, BoundingBox<Pos> const& box,
                                       float& split) {
    float const s = 0.5f * (coordinate(box.minimum, axis) + coordinate(box.maximum, axis));
    auto c = [&](int const i) { return coordinate(mPoints[std::size_t(i)].position, axis); };
    int i = begin;
    int j = end - 1;
    for (;;) {
        while (i < end && c(i) <= s) {
            ++i;
        }
        while (j >= begin && c(j) >= s) {
            --j;
        }
        if (i >= j) {
            break;
        }
        std::swap(mPoints[std::size_t(i)], mPoints[std::size_t(j)]);
        ++i;
        --j;
    }
    split = s;
    if (i == begin) {
        // Everything lies right of the midpoint: cut off the smallest coordinate (the first of equals).
        int smallest = begin;
        for (int k = begin + 1; k < end; ++k) {
            if (c(k) < c(smallest)) {
                smallest = k;
            }
        }
        std::swap(mPoints[std::size_t(begin)], mPoints[std::size_t(smallest)]);
        split = c(begin);
        return begin + 1;
    }
    if (i == end) {
        int largest = begin;
        for (int k = begin + 1; k < end; ++k) {
            if (c(k) > c(largest)) {
                largest = k;
            }
        }
        std::swap(mPoints[std::size_t(end - 1)], mPoints[std::size_t(largest)]);
        split = c(end - 1);
        return end - 1;
    }
    return i;
}

template <typename Traits>
void PointKdTree<Traits>::iterate(int const parent, int const begin, int const end, BoundingBox<Pos> const& box) {
    int const m = end - begin;
    bool const small = m <= int(mMaxLeafSize);
    int axis = 0;
    bool degenerate = false;
    if (!small) {
        // The widest axis of the cell on which the points differ.
        float extent[3] = {box.maximum.x - box.minimum.x, box.maximum.y - box.minimum.y, box.maximum.z - box.minimum.z};
        degenerate = true;
        for (int attempt = 0; attempt < 3; ++attempt) {
            axis = extent[0] > extent[1] && extent[0] > extent[2] ? 0 : extent[1] > extent[2] ? 1 : 2;
            float const lastCoordinate = coordinate(mPoints[std::size_t(end - 1)].position, axis);
            bool differ = false;
            for (int i = begin; i < end && !differ; ++i) {
                differ = coordinate(mPoints[std::size_t(i)].position, axis) != lastCoordinate;
            }
            if (differ) {
                degenerate = false;
                break;
            }
            extent[axis] = 0.f;
        }
    }
    if ((small || degenerate) && m <= PointKdTreeNode::MAX_LEAF_POINTS) {
        createLeafNode(parent, begin, end);
        return;
    }

    int l = 0;
    float split = 0.f;
    if (small || degenerate) {
        // Too many points for one leaf: split at the median entry. The entries are put in order
        // around it so that both sides stay inside their cells.
        l = (begin + end) / 2;
        axis = small ? 0 : axis;
        std::nth_element(mPoints.begin() + begin, mPoints.begin() + l, mPoints.begin() + end,
                         [axis](Entry const& a, Entry const& b) {
                             return coordinate(a.position, axis) < coordinate(b.position, axis);
                         });
        split = coordinate(mPoints[std::size_t(l)].position, axis);
    } else {
        l = midpointSplit(begin, end, axis, box, split);
    }

    BoundingBox<Pos> left = box;
    BoundingBox<Pos> right = box;
    (axis == 0 ? left.maximum.x : axis == 1 ? left.maximum.y : left.maximum.z) = split;
    (axis == 0 ? right.minimum.x : axis == 1 ? right.minimum.y : right.minimum.z) = split;
    int const node = int(mNodes.size());
    appendNode(parent, PointKdTreeNode::inner(axis, split));
    iterate(node, begin, l, left);
    iterate(node, l, end, right);
}

template <typename Traits>
void PointKdTree<Traits>::addHit(KdQueryResult* const results, int const maxCount, int& found, float& r2,
                                 std::int32_t const index, float const d2) const {
    if (found == maxCount) {
        // Replace the farthest and let it sink: a child rises only when strictly farther, the right
        // child compared first.
        int node = 0;
        for (;;) {
            int const leftChild = 2 * node + 1;
            int const rightChild = leftChild + 1;
            int best = node;
            float bestDistance = d2;
            if (rightChild < found && results[rightChild].distanceSquared > bestDistance) {
                best = rightChild;
                bestDistance = results[rightChild].distanceSquared;
            }
            if (leftChild < found && results[leftChild].distanceSquared > bestDistance) {
                best = leftChild;
            }
            if (best == node) {
                break;
            }
            results[node] = results[best];
            node = best;
        }
        results[node] = KdQueryResult{index, d2};
        r2 = std::min(r2, results[0].distanceSquared);
        return;
    }
    int child = found++;
    while (child > 0) {
        int const parent = (child - 1) / 2;
        if (!(d2 > results[parent].distanceSquared)) {
            break;
        }
        results[child] = results[parent];
        child = parent;
    }
    results[child] = KdQueryResult{index, d2};
    if (found == maxCount) {
        r2 = std::min(r2, results[0].distanceSquared);
    }
}

template <typename Traits>
int PointKdTree<Traits>::rangeQuery(Pos const& query, float const radius, KdQueryResult* const results,
                                    int const maxCount, int const count) const {
    float r2 = radius * radius;
    auto slab = [](float const low, float const high, float const q) {
        float const d = std::max({0.f, low - q, q - high});
        return d * d;
    };
    PendingCellQueue::Entry cell;
    cell.offset2[0] = slab(mBounds.minimum.x, mBounds.maximum.x, query.x);
    cell.offset2[1] = slab(mBounds.minimum.y, mBounds.maximum.y, query.y);
    cell.offset2[2] = slab(mBounds.minimum.z, mBounds.maximum.z, query.z);
    cell.offset2[3] = 0.f;
    cell.distance2 = cell.offset2[0] + cell.offset2[1] + cell.offset2[2];
    cell.node = 0;
    int found = count;
    if (!(r2 > cell.distance2) || mNodes.empty()) {
        return found;
    }
    float const q[3] = {query.x, query.y, query.z};
    PendingCellQueue pending;
    for (;;) {
        PointKdTreeNode node = mNodes[std::size_t(cell.node)];
        while (!node.isLeaf()) {
            int const axis = int(node.axis());
            float const split = node.split();
            int const nearChild = split > q[axis] ? cell.node + 1 : int(node.index());
            int const farChild = split > q[axis] ? int(node.index()) : cell.node + 1;
            float const planeDistance = (split - q[axis]) * (split - q[axis]);
            float const farDistance = cell.distance2 - cell.offset2[axis] + planeDistance;
            if (r2 > farDistance) {
                PendingCellQueue::Entry far = cell;
                far.offset2[axis] = planeDistance;
                far.distance2 = farDistance;
                far.node = farChild;
                pending.push(far);
            }
            cell.node = nearChild;
            node = mNodes[std::size_t(nearChild)];
        }
        std::uint32_t const pointCount = node.count();
        if (pointCount > 0) {
            BoundingBox<Pos> const& box = mLeafBounds[node.boxIndex()];
            float const boxDistance = slab(box.minimum.x, box.maximum.x, query.x) +
                                      slab(box.minimum.y, box.maximum.y, query.y) +
                                      slab(box.minimum.z, box.maximum.z, query.z);
            if (r2 > boxDistance) {
                Entry const* entry = mPoints.data() + node.index();
                Entry const* const end = entry + pointCount;
                for (; entry != end; ++entry) {
                    float const dx = entry->position.x - query.x;
                    float const dy = entry->position.y - query.y;
                    float const dz = entry->position.z - query.z;
                    float const d2 = dx * dx + dy * dy + dz * dz;
                    if (r2 > d2) {
                        addHit(results, maxCount, found, r2, entry->index, d2);
                    }
                }
            }
        }
        if (pending.empty()) {
            return found;
        }
        cell = pending.pop();
        if (!(r2 > cell.distance2)) {
            return found;
        }
    }
}

} // namespace Tessra
