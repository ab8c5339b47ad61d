#include "renderer/gi/irradianceCache/IcBvh.h"

#include <algorithm>
#include <limits>

namespace Tessra {

namespace {

float volumeOf(BoundingBox<Pos> const& box) noexcept {
    Dir const extent = box.maximum - box.minimum;
    return extent.x * extent.y * extent.z;
}

BoundingBox<Pos> unionOf(BoundingBox<Pos> a, BoundingBox<Pos> const& b) noexcept {
    a.add(b);
    return a;
}

} // namespace

void IcBvh::init(IcConfig const&) {
    mMinSplitCount = MIN_SPLIT_COUNT;
    mMaxLeafSize = MAX_LEAF_SIZE;
    mMedianMinCount = MEDIAN_MIN_COUNT;
    mUseHeuristics = true;
}

std::int32_t IcBvh::appendList() {
    std::int32_t const index = mLists.size();
    mLists.setSize(index + 1);
    mLists[index].clear();
    return index;
}

void IcBvh::build(Stack<IcRecord, HeapAllocator, int> const& records, BoundingBox<Pos> const&, float const scale) {
    std::int32_t const n = records.size();
    mNodes.clear();
    mLists.clear();
    appendList();
    mRecordCount = n;
    mDepth = 0;
    mNodes.push(IcBvhNode());
    BoundingBox<Pos> root = BoundingBox<Pos>::empty();
    List& all = mLists[0];
    all.reserve(n);
    for (std::int32_t i = 0; i < n; ++i) {
        float const r = records[i].radius * scale;
        Dir const extent(r, r, r);
        BoundingBox<Pos> const box{records[i].position - extent, records[i].position + extent};
        root.add(box);
        all.push(Entry{box, i});
    }
    mScratch.reserve(std::max(n, 2));
    iterate(0, 0, root, 0, mScratch);
}

void IcBvh::iterate(std::int32_t const node, std::int32_t const list, BoundingBox<Pos> const& box,
                    std::int32_t const depth, Stack<float, HeapAllocator, int>& scratch) {
    // The hierarchy has no depth limit, so the nodes still to be made wait on a work stack rather
    // than on the call stack; the second child is pushed first so that the first child's subtree is
    // made first.
    mWork.clear();
    mWork.push_back(Work{node, list, box, depth});
    while (!mWork.empty()) {
        Work const work = mWork.back();
        mWork.pop_back();
        mNodes[work.node].box = work.box;
        mDepth = std::max(mDepth, work.depth);
        List& source = mLists[work.list];
        std::int32_t const n = source.size();
        std::int32_t split = 0;
        bool divide = false;
        if (n > mMinSplitCount) {
            divide = mUseHeuristics ? getSplitHeuristics(source, work.box, scratch, split)
                                    : getSplitMedian(source, work.box, split);
        }
        if (!divide) {
            mNodes[work.node].child = work.list | IcBvhNode::LEAF_BIT;
            continue;
        }

        // Entries `split` to n - 1 move to a new list in order; the source keeps the others.
        std::int32_t const first = mNodes.size();
        mNodes.push(IcBvhNode());
        mNodes.push(IcBvhNode());
        mNodes[work.node].child = first;
        std::int32_t const moved = appendList();
        List& kept = mLists[work.list];
        List& target = mLists[moved];
        target.reserve(n - split);
        BoundingBox<Pos> lower = BoundingBox<Pos>::empty();
        BoundingBox<Pos> upper = BoundingBox<Pos>::empty();
        for (std::int32_t i = 0; i < n; ++i) {
            if (i < split) {
                lower.add(kept[i].box);
            } else {
                upper.add(kept[i].box);
                target.push(kept[i]);
            }
        }
        kept.setSize(split);
        mWork.push_back(Work{first + 1, moved, upper, work.depth + 1});
        mWork.push_back(Work{first, work.list, lower, work.depth + 1});
    }
}

bool IcBvh::getSplitHeuristics(List& list, BoundingBox<Pos> const& box, Stack<float, HeapAllocator, int>& scratch,
                               std::int32_t& split) const {
    std::int32_t const n = list.size();
    Entry* const entries = list.data();
    scratch.setSize(n);
    float* const rightVolumes = scratch.data();
    float best = std::numeric_limits<float>::infinity();
    std::int32_t bestAxis = -1;
    std::int32_t bestSplit = 1;
    for (std::int32_t a = 0; a < 3; ++a) {
        std::sort(entries, entries + n, RecordComparator{a});
        BoundingBox<Pos> bounds = BoundingBox<Pos>::empty();
        for (std::int32_t j = n - 1; j >= 0; --j) {
            bounds.add(entries[j].box);
            rightVolumes[j] = volumeOf(bounds);
        }
        bounds = BoundingBox<Pos>::empty();
        for (std::int32_t k = 1; k < n; ++k) {
            bounds.add(entries[k - 1].box);
            float const cost = float(k) * volumeOf(bounds) + float(n - k) * rightVolumes[k];
            if (cost < best) {
                best = cost;
                bestAxis = a;
                bestSplit = k;
            }
        }
    }
    // No finite cost (volumes that overflow): a forced split takes the first candidate in the
    // last axis's order.
    if (bestAxis < 0) {
        split = 1;
        return n > mMaxLeafSize;
    }
    if (bestAxis < 2) {
        std::sort(entries, entries + n, RecordComparator{bestAxis});
    }
    split = bestSplit;
    if (n > mMaxLeafSize) {
        return true;
    }
    // best / volume is the expected number of records a point of the box meets in the two sides;
    // undefined for a box of no volume (or the empty box of a root built over nothing).
    float const volume = volumeOf(box);
    if (!(volume > 0.f)) {
        return false;
    }
    return float(n) > best / volume + 2.f;
}

bool IcBvh::getSplitMedian(List& list, BoundingBox<Pos> const& box, std::int32_t& split) const {
    std::int32_t const n = list.size();
    if (n < mMedianMinCount) {
        return false;
    }
    std::sort(list.begin(), list.end(), RecordComparator{icLongestAxis(box)});
    split = n / 2;
    return true;
}

void IcBvh::addRecord(Pos const& position, Dir const&, float const radius) {
    if (mNodes.empty()) {
        build(Stack<IcRecord, HeapAllocator, int>(), BoundingBox<Pos>::empty(), 1.f);
    }
    Dir const extent(radius, radius, radius);
    BoundingBox<Pos> const box{position - extent, position + extent};

    // Down to a leaf through the child whose box grows least (the first on a tie), growing it.
    std::int32_t current = 0;
    std::int32_t depth = 0;
    while (!mNodes[current].isLeaf()) {
        std::int32_t const first = mNodes[current].child;
        BoundingBox<Pos> const grownFirst = unionOf(mNodes[first].box, box);
        BoundingBox<Pos> const grownSecond = unionOf(mNodes[first + 1].box, box);
        float const growthFirst = volumeOf(grownFirst) - volumeOf(mNodes[first].box);
        float const growthSecond = volumeOf(grownSecond) - volumeOf(mNodes[first + 1].box);
        current = growthFirst <= growthSecond ? first : first + 1;
        mNodes[current].box = current == first ? grownFirst : grownSecond;
        ++depth;
    }

    std::int32_t const list = mNodes[current].list();
    mLists[list].push(Entry{box, mRecordCount});
    ++mRecordCount;
    // A leaf past half of the largest leaf is rebuilt over its records in its box.
    if (mLists[list].size() > (mMaxLeafSize + mMinSplitCount) / 2) {
        BoundingBox<Pos> const nodeBox = mNodes[current].box;
        iterate(current, list, nodeBox, depth, mScratch);
    }
}

std::int32_t* IcBvh::spillPending(std::int32_t const count) {
    thread_local std::vector<std::int32_t> buffer;
    if (buffer.size() < std::size_t(count)) {
        buffer.resize(std::size_t(count));
    }
    return buffer.data();
}

void IcBvh::dealloc() noexcept {
    mLists.dealloc();
    mNodes.dealloc();
    mRecordCount = 0;
    mDepth = 0;
}

std::uint64_t IcBvh::memoryConsumption() const noexcept {
    return std::uint64_t(mNodes.capacity()) * sizeof(IcBvhNode) + std::uint64_t(mRecordCount) * sizeof(Entry) +
           std::uint64_t(mLists.capacity()) * sizeof(List);
}

} // namespace Tessra
