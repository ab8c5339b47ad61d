#pragma once

#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/system/HugePages.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/gi/pointKdTree/PendingCellQueue.h"
#include "renderer/gi/pointKdTree/PointKdTreeNode.h"
#include "renderer/gi/radianceCache/KdQueryResult.h"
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
// once build has returned. Build and queries must not overlap; a parallel build splits the cell
// of each of the tree's top nodes on one worker, then builds the two halves on two, so that the
// nodes come out in the same preorder as from one thread.
template <typename Traits>
class PointKdTree : public Noncopyable {
public:
    // A parallel build splits the record range in this many blocks, and the tree's top this many
    // levels deep; cells of fewer entries are built by one worker.
    static constexpr int BLOCKS = 64;
    static constexpr int PARALLEL_DEPTH = 6;
    static constexpr std::size_t PARALLEL_MINIMUM = 20000;

    // One point as the tree keeps it: the record's position (all four lanes) and its index in the
    // range the tree was built from.
    struct alignas(16) Entry {
        Pos position;
        std::int32_t index = 0;
    };

    // Discards the previous tree and builds one over the records in [first, last). With a
    // scheduler the subtrees are built in parallel on its workers; the tree is the same.
    template <typename RecordIterator>
    void build(RecordIterator first, RecordIterator last, unsigned int maxLeafSize, Scheduler* scheduler = nullptr);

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

    // Nodes and leaf boxes of a subtree: child and box indices count from its first node and box.
    struct Fragment {
        std::vector<PointKdTreeNode> nodes;
        std::vector<BoundingBox<Pos>> leafBounds;
    };

    // How the entries [begin, end) of a cell are split; leaf when they make a leaf.
    struct Split {
        bool leaf = false;
        int axis = 0;
        int middle = 0;
        float value = 0.f;
        BoundingBox<Pos> left;
        BoundingBox<Pos> right;
    };

    // Decides the cell's split and orders its entries for it.
    Split split(int begin, int end, BoundingBox<Pos> const& box);
    void iterate(Fragment& into, int parent, int begin, int end, BoundingBox<Pos> const& box);
    void createLeafNode(Fragment& into, int parent, int begin, int end);
    // Appends a node and links it to its parent when it is a right child.
    static void appendNode(Fragment& into, int parent, PointKdTreeNode const& node);
    // The split of [begin, end) on the axis at the cell's midpoint; returns the first index of the
    // right side and sets `split`.
    int midpointSplit(int begin, int end, int axis, BoundingBox<Pos> const& box, float& split);
    // Builds the subtree of the cell, its two halves in parallel down to `depth` more levels.
    Fragment buildParallel(Scheduler& scheduler, int begin, int end, BoundingBox<Pos> const& box, int depth);
    void addHit(KdQueryResult* results, int maxCount, int& found, float& r2, std::int32_t index, float d2) const;

    BoundingBox<Pos> mBounds = emptyFourLaneBox();
    std::vector<Entry> mPoints;
    Fragment mTree;
    std::vector<PointKdTreeNode>& mNodes = mTree.nodes;
    std::vector<BoundingBox<Pos>>& mLeafBounds = mTree.leafBounds;
    unsigned int mMaxLeafSize = 0;
};

template <typename Traits>
template <typename RecordIterator>
void PointKdTree<Traits>::build(RecordIterator const first, RecordIterator const last, unsigned int const maxLeafSize,
                                Scheduler* const scheduler) {
    mMaxLeafSize = maxLeafSize;
    mNodes.clear();
    mLeafBounds.clear();
    std::size_t const count = std::size_t(std::distance(first, last));
    Detail::resizeForOverwrite(mPoints, count);
    // The entries and the box over all of them, in blocks of records.
    std::size_t const blocks = scheduler && count >= PARALLEL_MINIMUM ? std::size_t(BLOCKS) : 1;
    std::vector<BoundingBox<Pos>> blockBounds(blocks, emptyFourLaneBox());
    auto const fill = [&](std::size_t const block) {
        std::size_t const begin = count * block / blocks;
        std::size_t const end = count * (block + 1) / blocks;
        RecordIterator record = first;
        std::advance(record, std::ptrdiff_t(begin));
        for (std::size_t i = begin; i < end; ++i, ++record) {
            Pos const& position = Traits::position(*record);
            Entry& entry = mPoints[i];
            entry.position = position;
            entry.index = std::int32_t(i);
            growByFourLanes(blockBounds[block], position);
        }
    };
    if (scheduler && blocks > 1) {
        parallelFor(std::size_t(0), blocks, 1, TASK_PRIORITY_NORMAL, *scheduler, Optional<long long>(), fill);
    } else {
        fill(0);
    }
    mBounds = emptyFourLaneBox();
    for (BoundingBox<Pos> const& box : blockBounds) {
        _mm_store_ps(&mBounds.minimum.x, _mm_min_ps(toFloat4(mBounds.minimum), toFloat4(box.minimum)));
        _mm_store_ps(&mBounds.maximum.x, _mm_max_ps(toFloat4(mBounds.maximum), toFloat4(box.maximum)));
    }
    if (blocks > 1) {
        mTree = buildParallel(*scheduler, 0, int(count), mBounds, PARALLEL_DEPTH);
    } else {
        iterate(mTree, -1, 0, int(count), mBounds);
    }
}

template <typename Traits>
typename PointKdTree<Traits>::Fragment PointKdTree<Traits>::buildParallel(Scheduler& scheduler, int const begin,
                                                                          int const end, BoundingBox<Pos> const& box,
                                                                          int const depth) {
    Fragment fragment;
    if (depth == 0 || std::size_t(end - begin) < PARALLEL_MINIMUM) {
        iterate(fragment, -1, begin, end, box);
        return fragment;
    }
    Split const cut = split(begin, end, box);
    if (cut.leaf) {
        createLeafNode(fragment, -1, begin, end);
        return fragment;
    }
    Fragment halves[2];
    parallelFor(0, 2, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const side) {
        halves[side] = side == 0 ? buildParallel(scheduler, begin, cut.middle, cut.left, depth - 1)
                                 : buildParallel(scheduler, cut.middle, end, cut.right, depth - 1);
    });
    // The node, then the left subtree, then the right one: the preorder of a serial build.
    std::uint32_t const rightStart = std::uint32_t(1 + halves[0].nodes.size());
    fragment.nodes.reserve(rightStart + halves[1].nodes.size());
    fragment.nodes.push_back(PointKdTreeNode::inner(cut.axis, cut.value));
    fragment.nodes.back().setIndex(rightStart);
    std::uint32_t const boxOffsets[2] = {0, std::uint32_t(halves[0].leafBounds.size())};
    std::uint32_t const nodeOffsets[2] = {1, rightStart};
    for (int side = 0; side < 2; ++side) {
        for (PointKdTreeNode node : halves[side].nodes) {
            if (node.isLeaf()) {
                node.word1 += boxOffsets[side];
            } else {
                node.setIndex(node.index() + nodeOffsets[side]);
            }
            fragment.nodes.push_back(node);
        }
        fragment.leafBounds.insert(fragment.leafBounds.end(), halves[side].leafBounds.begin(),
                                   halves[side].leafBounds.end());
    }
    return fragment;
}

template <typename Traits>
void PointKdTree<Traits>::appendNode(Fragment& into, int const parent, PointKdTreeNode const& node) {
    int const index = int(into.nodes.size());
    into.nodes.push_back(node);
    if (parent >= 0 && index != parent + 1) {
        into.nodes[std::size_t(parent)].setIndex(std::uint32_t(index));
    }
}

template <typename Traits>
void PointKdTree<Traits>::createLeafNode(Fragment& into, int const parent, int const begin, int const end) {
    BoundingBox<Pos> box = emptyFourLaneBox();
    for (int i = begin; i < end; ++i) {
        growByFourLanes(box, mPoints[std::size_t(i)].position);
    }
    std::uint32_t const boxIndex = std::uint32_t(into.leafBounds.size());
    into.leafBounds.push_back(box);
    appendNode(into, parent, PointKdTreeNode::leaf(std::uint32_t(begin), std::uint32_t(end - begin), boxIndex));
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
typename PointKdTree<Traits>::Split PointKdTree<Traits>::split(int const begin, int const end,
                                                               BoundingBox<Pos> const& box) {
    Split cut;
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
        cut.leaf = true;
        return cut;
    }

    if (small || degenerate) {
        // Too many points for one leaf: split at the median entry. The entries are put in order
        // around it so that both sides stay inside their cells.
        cut.middle = (begin + end) / 2;
        axis = small ? 0 : axis;
        std::nth_element(mPoints.begin() + begin, mPoints.begin() + cut.middle, mPoints.begin() + end,
                         [axis](Entry const& a, Entry const& b) {
                             return coordinate(a.position, axis) < coordinate(b.position, axis);
                         });
        cut.value = coordinate(mPoints[std::size_t(cut.middle)].position, axis);
    } else {
        cut.middle = midpointSplit(begin, end, axis, box, cut.value);
    }
    cut.axis = axis;
    cut.left = box;
    cut.right = box;
    (axis == 0 ? cut.left.maximum.x : axis == 1 ? cut.left.maximum.y : cut.left.maximum.z) = cut.value;
    (axis == 0 ? cut.right.minimum.x : axis == 1 ? cut.right.minimum.y : cut.right.minimum.z) = cut.value;
    return cut;
}

template <typename Traits>
void PointKdTree<Traits>::iterate(Fragment& into, int const parent, int const begin, int const end,
                                  BoundingBox<Pos> const& box) {
    Split const cut = split(begin, end, box);
    if (cut.leaf) {
        createLeafNode(into, parent, begin, end);
        return;
    }
    int const node = int(into.nodes.size());
    appendNode(into, parent, PointKdTreeNode::inner(cut.axis, cut.value));
    iterate(into, node, begin, cut.middle, cut.left);
    iterate(into, node, cut.middle, end, cut.right);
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
