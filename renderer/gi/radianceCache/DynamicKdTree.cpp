#include "renderer/gi/radianceCache/DynamicKdTree.h"

#include "base/common/Prefetch.h"
#include "renderer/gi/radianceCache/PendingNodeStack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

#include <smmintrin.h>

namespace Tessra {

namespace {

// The distances of a leaf are taken this many at a time, one per SSE lane.
constexpr int LANES = 4;
// Floats after the last leaf's coordinates, so that a load of its last lanes stays in the array.
constexpr int PACKED_TAIL = LANES - 1;

// Per split axis, the lane of a cell's offsets that the split replaces.
alignas(16) constexpr std::uint32_t AXIS_LANES[3][LANES] = {
    {~0u, 0u, 0u, 0u}, {0u, ~0u, 0u, 0u}, {0u, 0u, ~0u, 0u}};

// Shrinks a cell's summed squared offsets below any point's squared distance in the cell. Each
// squared offset is at most the point's squared coordinate difference, both rounded alike; summed
// in another order than the point's x, y, z, three non-negative terms come out at most about
// 2^-22 relative apart, far less than the 2^-20 taken off here.
constexpr float CELL_BOUND_SHRINK = 1.f - 1.f / float(1 << 20);

// A lower bound of the squared distance from the query of every point in a cell whose offsets
// from the query are lanes x, y and z (lane 3 is 0).
float cellDistanceSquared(__m128 const offsets) noexcept {
    return _mm_cvtss_f32(_mm_dp_ps(offsets, offsets, 0x71)) * CELL_BOUND_SHRINK;
}

// The axis of the largest extent: x when it exceeds both others, else y when it exceeds z, else z.
int longestAxis(float const (&extent)[3]) noexcept {
    if (extent[0] > extent[1] && extent[0] > extent[2]) {
        return 0;
    }
    return extent[1] > extent[2] ? 1 : 2;
}

// The nearest points a search has found, as a max-heap on the distance (farthest first) in the
// caller's results, and the bound a point's squared distance must be strictly below to enter:
// the radius squared until the heap is full, then the farthest distance held. Internal to this
// file, so the search calls it directly and may inline it.
class NearestHeap {
public:
    NearestHeap(Iterator<KdQueryResult> const results, int const count, float const bound) noexcept
        : mResults(results), mCount(count), mBound(bound) {}

    float bound() const noexcept { return mBound; }
    int held() const noexcept { return mHeld; }

    // Keeps the point if it lies within the bound: added while there is room, else in place of
    // the farthest. Equal distances keep the point found first.
    void offer(float const q, std::int32_t const id) noexcept {
        if (!(q < mBound)) {
            return;
        }
        Iterator<KdQueryResult> const results = mResults;
        if (mHeld < mCount) {
            int i = mHeld++;
            results[i] = KdQueryResult{id, q};
            while (i > 0) {
                int const parent = (i - 1) / 2;
                if (!(results[i].distanceSquared > results[parent].distanceSquared)) {
                    break;
                }
                std::swap(results[i], results[parent]);
                i = parent;
            }
            if (mHeld == mCount) {
                mBound = results[0].distanceSquared;
            }
            return;
        }
        results[0] = KdQueryResult{id, q};
        int i = 0;
        for (;;) {
            int const left = 2 * i + 1;
            if (left >= mHeld) {
                break;
            }
            int const right = left + 1;
            int const larger =
                right < mHeld && results[right].distanceSquared > results[left].distanceSquared ? right : left;
            if (!(results[larger].distanceSquared > results[i].distanceSquared)) {
                break;
            }
            std::swap(results[i], results[larger]);
            i = larger;
        }
        mBound = results[0].distanceSquared;
    }

private:
    Iterator<KdQueryResult> const mResults;
    int const mCount;
    float mBound;
    int mHeld = 0;
};

} // namespace

template <typename Traits>
typename DynamicKdTree<Traits>::Leaf& DynamicKdTree<Traits>::startBuild(int const leafSize, int const count) {
    dealloc();
    mMaxLeafSize = leafSize;
    mLeaves.push(Leaf());
    mLeaves[0].entries.reserve(count);
    return mLeaves[0];
}

template <typename Traits>
void DynamicKdTree<Traits>::finishBuild(BoundingBox<Point> const& box) {
    mNextId = mLeaves[0].entries.size();
    mBox = BoundingBox<Point>::empty();
    if (!box.isEmpty()) {
        for (int axis = 0; axis < 3; ++axis) {
            float const low = Traits::coordinate(box.minimum, axis);
            float const high = Traits::coordinate(box.maximum, axis);
            float const centre = (low + high) * 0.5f;
            float const half = (high - low) * 0.5005f + 0.001f;
            Traits::setCoordinate(mBox.minimum, axis, centre - half);
            Traits::setCoordinate(mBox.maximum, axis, centre + half);
        }
    }
    mNodes.push(Dynamic3dTreeNode::leaf(0));
    iterate(0, 0, mBox);
    pack();
}

template <typename Traits>
void DynamicKdTree<Traits>::pack() {
    // The nodes keep their places; the leaves' points are laid out in the order of a depth-first
    // walk, low side first, which is the order a search visits them in when nothing is pruned.
    if (mNodes.empty()) {
        return;
    }
    mPackedNodes.setSize(mNodes.size());
    mPackedIds.clear();
    mPackedIds.reserve(mNextId);
    mPackedCoordinates.clear();
    mPackedCoordinates.reserve(3 * mNextId + PACKED_TAIL);
    Stack<int> pending;
    pending.push(0);
    while (!pending.empty()) {
        int const index = pending.back();
        pending.pop();
        Dynamic3dTreeNode const node = mNodes[index];
        PackedNode& packed = mPackedNodes[index];
        if (!node.isLeaf()) {
            packed.word = node.word;
            packed.split = node.split;
            pending.push(node.index() + 1);
            pending.push(node.index());
            continue;
        }
        Stack<Entry> const& entries = mLeaves[node.index()].entries;
        packed.word = (Dynamic3dTreeNode::LEAF_AXIS << 30) | std::uint32_t(mPackedIds.size());
        for (int e = 0; e < entries.size(); ++e) {
            mPackedIds.push(entries[e].id);
        }
        for (int axis = 0; axis < 3; ++axis) {
            for (int e = 0; e < entries.size(); ++e) {
                mPackedCoordinates.push(Traits::coordinate(entries[e].point, axis));
            }
        }
        packed.end = std::uint32_t(mPackedIds.size());
    }
    for (int i = 0; i < PACKED_TAIL; ++i) {
        mPackedCoordinates.push(0.f);
    }
}

template <typename Traits>
void DynamicKdTree<Traits>::add(Point const& point) {
    if (mNodes.empty()) {
        mLeaves.push(Leaf());
        mNodes.push(Dynamic3dTreeNode::leaf(0));
    }
    // The search form would miss the point.
    mPackedNodes.clear();
    mPackedCoordinates.clear();
    mPackedIds.clear();
    mBox.add(point);
    BoundingBox<Point> box = mBox;
    int nodeIndex = 0;
    while (!mNodes[nodeIndex].isLeaf()) {
        Dynamic3dTreeNode const node = mNodes[nodeIndex];
        int const axis = node.axis();
        if (node.split > Traits::coordinate(point, axis)) {
            Traits::setCoordinate(box.maximum, axis, node.split);
            nodeIndex = node.index();
        } else {
            Traits::setCoordinate(box.minimum, axis, node.split);
            nodeIndex = node.index() + 1;
        }
    }
    int const leafIndex = mNodes[nodeIndex].index();
    Leaf& leaf = mLeaves[leafIndex];
    leaf.entries.push(Entry{point, mNextId++});
    leaf.box.add(point);
    if (leaf.entries.size() > mMaxLeafSize) {
        iterate(nodeIndex, leafIndex, box);
    }
}

template <typename Traits>
void DynamicKdTree<Traits>::iterate(int const node, int const leaf, BoundingBox<Point> const& box) {
    // Depth first, low side before high side, without recursion: a degenerate point set may need
    // as many levels as it has points.
    mSplitWork.clear();
    mSplitWork.push(SplitWork{node, leaf, box});
    while (!mSplitWork.empty()) {
        SplitWork const work = mSplitWork.back();
        mSplitWork.pop();
        int axis = 0;
        float split = 0.f;
        int highLeaf = 0;
        if (!splitOnce(work, axis, split, highLeaf)) {
            Leaf& done = mLeaves[work.leaf];
            mNodes[work.node] = Dynamic3dTreeNode::leaf(work.leaf);
            done.box = BoundingBox<Point>::empty();
            for (int i = 0; i < done.entries.size(); ++i) {
                done.box.add(done.entries[i].point);
            }
            continue;
        }
        int const firstChild = mNodes.size();
        mNodes.push(Dynamic3dTreeNode::leaf(work.leaf));
        mNodes.push(Dynamic3dTreeNode::leaf(highLeaf));
        mNodes[work.node] = Dynamic3dTreeNode::inner(axis, split, firstChild);
        BoundingBox<Point> low = work.box;
        BoundingBox<Point> high = work.box;
        Traits::setCoordinate(low.maximum, axis, split);
        Traits::setCoordinate(high.minimum, axis, split);
        mSplitWork.push(SplitWork{firstChild + 1, highLeaf, high});
        mSplitWork.push(SplitWork{firstChild, work.leaf, low});
    }
}

template <typename Traits>
bool DynamicKdTree<Traits>::splitOnce(SplitWork const& work, int& axis, float& split, int& highLeaf) {
    if (mLeaves[work.leaf].entries.size() <= mMaxLeafSize) {
        return false;
    }
    float extent[3];
    for (int a = 0; a < 3; ++a) {
        extent[a] = Traits::coordinate(work.box.maximum, a) - Traits::coordinate(work.box.minimum, a);
    }
    axis = -1;
    for (int tries = 0; tries < 3 && axis < 0; ++tries) {
        int const candidate = longestAxis(extent);
        Stack<Entry> const& entries = mLeaves[work.leaf].entries;
        float const last = Traits::coordinate(entries.back().point, candidate);
        bool coincide = true;
        for (int i = 0; i < entries.size() && coincide; ++i) {
            coincide = std::abs(Traits::coordinate(entries[i].point, candidate) - last) <= COINCIDENCE;
        }
        if (coincide) {
            // Below every real extent, so this axis is never chosen again.
            extent[candidate] = -1.f;
        } else {
            axis = candidate;
        }
    }
    if (axis < 0) {
        return false;
    }

    split = (Traits::coordinate(work.box.minimum, axis) + Traits::coordinate(work.box.maximum, axis)) * 0.5f;
    highLeaf = mLeaves.size();
    mLeaves.push(Leaf());
    Stack<Entry>& low = mLeaves[work.leaf].entries;
    Stack<Entry>& high = mLeaves[highLeaf].entries;
    int kept = 0;
    for (int i = 0; i < low.size(); ++i) {
        Entry const entry = low[i];
        if (Traits::coordinate(entry.point, axis) > split) {
            high.push(entry);
        } else {
            low[kept++] = entry;
        }
    }
    low.setSize(kept);

    // Neither side may stay empty: the nearest point of the other side moves over and becomes the
    // split position, which keeps every low point at or below it and every high point at or above.
    auto const moveExtreme = [axis, &split](Stack<Entry>& from, Stack<Entry>& to, bool const smallest) {
        int chosen = 0;
        for (int i = 1; i < from.size(); ++i) {
            float const c = Traits::coordinate(from[i].point, axis);
            float const best = Traits::coordinate(from[chosen].point, axis);
            if (smallest ? c < best : c > best) {
                chosen = i;
            }
        }
        Entry const entry = from[chosen];
        for (int i = chosen + 1; i < from.size(); ++i) {
            from[i - 1] = from[i];
        }
        from.pop();
        to.push(entry);
        split = Traits::coordinate(entry.point, axis);
    };
    if (low.empty()) {
        moveExtreme(high, low, true);
    } else if (high.empty()) {
        moveExtreme(low, high, false);
    }
    return true;
}

template <typename Traits>
int DynamicKdTree<Traits>::getClosestSimple(Point const& point, float const radius, int const count,
                                           Iterator<KdQueryResult> const results) const {
    if (mNodes.empty()) {
        return 0;
    }
    if (packed()) {
        std::int32_t const* const ids = mPackedIds.begin().get();
        auto const idAt = [ids](std::uint32_t const place) { return ids[place]; };
        return searchPacked(idAt, point, radius, count, results);
    }
    Leaf const* const leaves = mLeaves.begin().get();
    auto const forEachPoint = [leaves, &point](Dynamic3dTreeNode const& leaf, float, auto const& offer) {
        Stack<Entry> const& entries = leaves[leaf.index()].entries;
        for (int e = 0; e < entries.size(); ++e) {
            offer(Traits::distanceSquared(entries[e].point, point), entries[e].id);
        }
    };
    return search(mNodes.begin().get(), forEachPoint, point, radius, count, results);
}

template <typename Traits>
int DynamicKdTree<Traits>::getClosestPlaces(Point const& point, float const radius, int const count,
                                            Iterator<KdQueryResult> const results, PlaceData const& data) const {
    if (!data.first) {
        auto const placeOf = [](std::uint32_t const place) { return std::int32_t(place); };
        return searchPacked(placeOf, point, radius, count, results);
    }
    char const* const entries = static_cast<char const*>(data.first);
    std::size_t const entryBytes = data.entryBytes;
    auto const fetchingPlaceOf = [entries, entryBytes](std::uint32_t const place) {
        prefetchBytes(entries + place * entryBytes, entryBytes);
        return std::int32_t(place);
    };
    return searchPacked(fetchingPlaceOf, point, radius, count, results);
}

template <typename Traits>
template <typename Name>
int DynamicKdTree<Traits>::searchPacked(Name const& name, Point const& point, float const radius, int const count,
                                        Iterator<KdQueryResult> const results) const {
    // Four points at a time: their distances are summed in the order Traits::distanceSquared sums
    // them, (dx * dx + dy * dy) + dz * dz with d the point less the query, so each lane is
    // bitwise the distance the scalar form gives. Lanes at or beyond the bound are dropped here;
    // the others are offered in the leaf's order, where the bound is checked again as it shrinks.
    float const* const coordinates = mPackedCoordinates.begin().get();
    __m128 const queryX = _mm_set1_ps(Traits::coordinate(point, 0));
    __m128 const queryY = _mm_set1_ps(Traits::coordinate(point, 1));
    __m128 const queryZ = _mm_set1_ps(Traits::coordinate(point, 2));
    auto const forEachPoint = [&](PackedNode const& leaf, float const bound, auto const& offer) {
        std::uint32_t const first = std::uint32_t(leaf.index());
        std::uint32_t const size = leaf.end - first;
        float const* const xs = coordinates + 3 * std::size_t(first);
        float const* const ys = xs + size;
        float const* const zs = ys + size;
        __m128 const bounds = _mm_set1_ps(bound);
        for (std::uint32_t i = 0; i < size; i += LANES) {
            __m128 const dx = _mm_sub_ps(_mm_loadu_ps(xs + i), queryX);
            __m128 const dy = _mm_sub_ps(_mm_loadu_ps(ys + i), queryY);
            __m128 const dz = _mm_sub_ps(_mm_loadu_ps(zs + i), queryZ);
            __m128 const q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            unsigned within = unsigned(_mm_movemask_ps(_mm_cmplt_ps(q, bounds)));
            if (size - i < std::uint32_t(LANES)) {
                // The lanes past the leaf's last point read the next axis or leaf.
                within &= (1u << (size - i)) - 1u;
            }
            if (within == 0) {
                continue;
            }
            alignas(16) float distances[LANES];
            _mm_store_ps(distances, q);
            for (; within != 0; within &= within - 1) {
                int const lane = std::countr_zero(within);
                offer(distances[lane], name(first + i + std::uint32_t(lane)));
            }
        }
    };
    return search(mPackedNodes.begin().get(), forEachPoint, point, radius, count, results);
}

template <typename Traits>
template <typename Node, typename ForEachPoint>
int DynamicKdTree<Traits>::search(Node const* const nodes, ForEachPoint const& forEachPoint, Point const& point,
                                  float const radius, int const count, Iterator<KdQueryResult> const results) const {
    // A far child is skipped when its whole cell lies at or beyond the bound, not just its
    // splitting plane. The cell's offsets from the query are one vector: a far child's offsets are
    // its parent's with the split axis's lane replaced, and cellDistanceSquared keeps their squared
    // length at or below the squared distance of every point in the cell. So a cell skipped holds
    // no point the search would have kept, and a cell visited that the plain walk skips offers
    // nothing: the answer and the order it is found in stay those of the plain walk. The
    // inner-node step has no branch on the axis or on the push: their outcomes follow the data, and
    // branches on them were often mispredicted.
    NearestHeap nearest(results, count, radius * radius);
    PendingNodeStack pending;
    alignas(16) float const query[LANES] = {Traits::coordinate(point, 0), Traits::coordinate(point, 1),
                                            Traits::coordinate(point, 2), 0.f};
    __m128 offsets = _mm_setzero_ps();
    int nodeIndex = 0;
    for (;;) {
        Node const node = nodes[nodeIndex];
        if (!node.isLeaf()) {
            int const axis = node.axis();
            float const coordinate = query[axis];
            int const lowChild = node.index();
            bool const lowIsNear = node.split > coordinate;
            __m128 const farOffsets = _mm_blendv_ps(offsets, _mm_set1_ps(node.split - coordinate),
                                                    _mm_load_ps(reinterpret_cast<float const*>(AXIS_LANES[axis])));
            float const farDistanceSquared = cellDistanceSquared(farOffsets);
            pending.pushIf(farDistanceSquared < nearest.bound(), farOffsets, lowChild + int(lowIsNear),
                           farDistanceSquared);
            nodeIndex = lowChild + int(!lowIsNear);
            continue;
        }

        forEachPoint(node, nearest.bound(),
                     [&nearest](float const q, std::int32_t const id) { nearest.offer(q, id); });

        bool resumed = false;
        while (!pending.empty() && !resumed) {
            PendingNodeStack::Entry const entry = pending.pop();
            if (entry.distanceSquared < nearest.bound()) {
                nodeIndex = entry.node;
                offsets = entry.offsets;
                resumed = true;
            }
        }
        if (!resumed) {
            return nearest.held();
        }
    }
}

template <typename Traits>
void DynamicKdTree<Traits>::dealloc() noexcept {
    mLeaves.dealloc();
    mNodes.dealloc();
    mSplitWork.dealloc();
    mPackedNodes.dealloc();
    mPackedCoordinates.dealloc();
    mPackedIds.dealloc();
    mBox = BoundingBox<Point>::empty();
    mNextId = 0;
}

template <typename Traits>
void DynamicKdTree<Traits>::swap(DynamicKdTree& other) noexcept {
    std::swap(mBox, other.mBox);
    mLeaves.swap(other.mLeaves);
    mNodes.swap(other.mNodes);
    std::swap(mMaxLeafSize, other.mMaxLeafSize);
    std::swap(mNextId, other.mNextId);
    mSplitWork.swap(other.mSplitWork);
    mPackedNodes.swap(other.mPackedNodes);
    mPackedCoordinates.swap(other.mPackedCoordinates);
    mPackedIds.swap(other.mPackedIds);
}

template <typename Traits>
std::uint64_t DynamicKdTree<Traits>::memoryConsumption() const noexcept {
    return std::uint64_t(mNodes.capacity()) * sizeof(Dynamic3dTreeNode) +
           std::uint64_t(mLeaves.capacity()) * sizeof(Leaf) + std::uint64_t(mNextId) * sizeof(Entry) +
           std::uint64_t(mPackedNodes.capacity()) * sizeof(PackedNode) +
           std::uint64_t(mPackedCoordinates.capacity()) * sizeof(float) +
           std::uint64_t(mPackedIds.capacity()) * sizeof(std::int32_t);
}

template class DynamicKdTree<DynamicKd3PositionTraits>;

} // namespace Tessra
