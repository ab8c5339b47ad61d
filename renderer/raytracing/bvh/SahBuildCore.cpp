#include "renderer/raytracing/bvh/SahBuildCore.h"

#include "base/system/HugePages.h"
#include "renderer/raytracing/bvh/BvhTraversal.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Tessra {

namespace {

float surfaceArea(BoundingBox<Pos> const& box) noexcept {
    float const dx = box.maximum.x - box.minimum.x;
    float const dy = box.maximum.y - box.minimum.y;
    float const dz = box.maximum.z - box.minimum.z;
    return 2.f * (dx * dy + dx * dz + dy * dz);
}

float centroid(BoundingBox<Pos> const& box, int const axis) noexcept {
    switch (axis) {
    case 0:
        return (box.minimum.x + box.maximum.x) * 0.5f;
    case 1:
        return (box.minimum.y + box.maximum.y) * 0.5f;
    default:
        return (box.minimum.z + box.maximum.z) * 0.5f;
    }
}

template <typename T>
void sizeTo(Array<T>& array, int const size) {
    if (array.size() != size) {
        array.resize(size, false);
    }
}

} // namespace

void SahBuildCore::resize(int const itemCount) {
    sizeTo(mBoxes, itemCount);
    sizeTo(mGoesLeft, itemCount);
    for (Array<std::int32_t>& list : mSorted) {
        sizeTo(list, itemCount);
    }
    sizeTo(mLeftScratch, itemCount);
    sizeTo(mRightScratch, itemCount);
    sizeTo(mSuffixArea, itemCount);
}

void SahBuildCore::sortLists() {
    int const n = itemCount();
    Array<std::pair<float, std::int32_t>> keys(n);
    for (int axis = 0; axis < 3; ++axis) {
        for (int i = 0; i < n; ++i) {
            keys[i] = {centroid(mBoxes[i], axis), i};
        }
        std::sort(keys.data(), keys.data() + n,
                  [](auto const& a, auto const& b) { return a.first < b.first; });
        for (int i = 0; i < n; ++i) {
            mSorted[axis][i] = keys[i].second;
        }
    }
    std::fill(mGoesLeft.data(), mGoesLeft.data() + n, std::uint8_t(1));
}

bool SahBuildCore::build(Rules const& rules, BvhNodes& nodes, BuildProgress& progress) {
    mDepth = 0;
    if (itemCount() == 0) {
        return progress.running();
    }
    // A binary tree over n items has at most 2n - 1 nodes: room for all of them before the first
    // node is written, in huge pages where the system has them.
    nodes.reserve(2 * itemCount() - 1);
    Detail::adviseHugePages(nodes.data(), std::size_t(nodes.capacity()) * sizeof(BvhNode));
    nodes.setSize(1);
    mPending.clear();
    mPending.push({0, itemCount(), 0, 0});
    while (!mPending.empty()) {
        Range const range = mPending.back();
        mPending.pop();
        iterate(rules, range, nodes, progress);
        if (!progress.running()) {
            return false;
        }
    }
    return true;
}

BoundingBox<Pos> SahBuildCore::rangeBox(std::int32_t const first, std::int32_t const last) const {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (std::int32_t i = first; i < last; ++i) {
        box.add(mBoxes[mSorted[0][i]]);
    }
    return box;
}

// Builds the left subtrees in this loop and leaves each right subtree on the pending list, which
// the caller takes up next: an inner node takes the next two slots for its children at once, so
// the pairs come out in depth-first pre-order without recursion, however unbalanced the splits are.
void SahBuildCore::iterate(Rules const& rules, Range range, BvhNodes& nodes, BuildProgress& progress) {
    for (;;) {
        if (!progress.visit()) {
            return;
        }
        std::int32_t const first = range.first;
        std::int32_t const last = range.last;
        std::int32_t const n = last - first;
        mDepth = std::max(mDepth, int(range.depth));
        // Small enough: a leaf without weighing a split.
        if (rules.oneItemLeaves ? n < 2 : n <= rules.leafSizeMin) {
            nodes[range.slot] = BvhNode::leaf(rangeBox(first, last), first, last);
            return;
        }

        // The surface-area heuristic on every axis: the items are sorted along each, so a sweep from
        // the right stores the areas of the suffix boxes and a sweep from the left prices every split
        // as (items right) * (area right) + (items left) * (area left). The first cheapest wins.
        float bestCost = std::numeric_limits<float>::infinity();
        int bestAxis = 0;
        std::int32_t bestSplit = first + 1;
        BoundingBox<Pos> nodeBox;
        for (int axis = 0; axis < 3; ++axis) {
            std::int32_t const* const list = mSorted[axis].data();
            BoundingBox<Pos> right = BoundingBox<Pos>::empty();
            for (std::int32_t k = last - 1; k >= first; --k) {
                right.add(mBoxes[list[k]]);
                mSuffixArea[k] = surfaceArea(right);
            }
            nodeBox = right;
            BoundingBox<Pos> left = BoundingBox<Pos>::empty();
            for (std::int32_t i = 1; i < n; ++i) {
                left.add(mBoxes[list[first + i - 1]]);
                float const cost = float(n - i) * mSuffixArea[first + i] + float(i) * surfaceArea(left);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = axis;
                    bestSplit = first + i;
                }
            }
        }

        // A leaf after all where intersecting all n items costs less than traversing the best split.
        if (!rules.oneItemLeaves && n < rules.leafSizeMax &&
            rules.iterationCost + rules.triangleCost * bestCost / surfaceArea(nodeBox) > float(n) * rules.triangleCost) {
            nodes[range.slot] = BvhNode::leaf(nodeBox, first, last);
            return;
        }

        // Split: both children's slots now, the right range for later, the left one in this loop.
        partition(first, bestSplit, last, bestAxis);
        std::int32_t const left = nodes.size();
        nodes.setSize(left + 2);
        nodes[range.slot] = BvhNode::inner(nodeBox, left, left + 1);
        mPending.push({bestSplit, last, left + 1, range.depth + 1});
        range = {first, bestSplit, left, range.depth + 1};
    }
}

void SahBuildCore::partition(std::int32_t const first, std::int32_t const split, std::int32_t const last,
                             int const bestAxis) {
    std::int32_t const* const best = mSorted[bestAxis].data();
    if (mGoesLeft[best[first]] == 0) {
        for (std::int32_t i = first; i < split; ++i) {
            mGoesLeft[best[i]] = 1;
        }
    } else {
        for (std::int32_t i = split; i < last; ++i) {
            mGoesLeft[best[i]] = 0;
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == bestAxis) {
            continue;
        }
        std::int32_t* const list = mSorted[axis].data();
        std::int32_t leftCount = 0;
        std::int32_t rightCount = 0;
        for (std::int32_t i = first; i < last; ++i) {
            std::int32_t const item = list[i];
            if (mGoesLeft[item]) {
                mLeftScratch[leftCount++] = item;
            } else {
                mRightScratch[rightCount++] = item;
            }
        }
        std::copy(mLeftScratch.data(), mLeftScratch.data() + leftCount, list + first);
        std::copy(mRightScratch.data(), mRightScratch.data() + rightCount, list + first + leftCount);
    }
}

} // namespace Tessra
