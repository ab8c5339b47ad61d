#pragma once

#include "base/common/Array.h"
#include "renderer/raytracing/bvh/BvhNode.h"
#include "renderer/structs/Pos.h"

#include <cstdint>
#include <limits>

namespace Tessra::Detail {

// The ray as the slab test needs it: origin and reciprocal direction (infinite for a zero
// component), lane 3 of both 0.
struct SlabRay {
    Float4 origin;
    Float4 reciprocal;

    SlabRay(Pos const& origin, Dir const& direction) noexcept
        : origin(_mm_setr_ps(origin.x, origin.y, origin.z, 0.f)),
          reciprocal(_mm_div_ps(_mm_setr_ps(1.f, 1.f, 1.f, 0.f), _mm_setr_ps(direction.x, direction.y, direction.z, 1.f))) {}
};

namespace SlabLanes {

// Lanes 0 to 2 of both boxes' slab intervals (lane 3 free): the nearest and farthest distances of
// box a in lane 0 and of box b in lane 2.
inline void intervals(BvhNode const& a, BvhNode const& b, SlabRay const& ray, __m128& nearest, __m128& farthest) noexcept {
    __m128 const lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    __m128 const negInf = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 const posInf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 const a0 = _mm_mul_ps(_mm_sub_ps(a.lowerLanes(), ray.origin), ray.reciprocal);
    __m128 const a1 = _mm_mul_ps(_mm_sub_ps(a.upperLanes(), ray.origin), ray.reciprocal);
    __m128 const b0 = _mm_mul_ps(_mm_sub_ps(b.lowerLanes(), ray.origin), ray.reciprocal);
    __m128 const b1 = _mm_mul_ps(_mm_sub_ps(b.upperLanes(), ray.origin), ray.reciprocal);
    // A product that is not a number (a face through the origin of a ray parallel to it) does
    // not limit the interval, nor does lane 3.
    __m128 const freeA = _mm_or_ps(_mm_cmpunord_ps(a0, a1), lane3);
    __m128 const freeB = _mm_or_ps(_mm_cmpunord_ps(b0, b1), lane3);
    __m128 const lowA = _mm_blendv_ps(_mm_min_ps(a0, a1), negInf, freeA);
    __m128 const highA = _mm_blendv_ps(_mm_max_ps(a0, a1), posInf, freeA);
    __m128 const lowB = _mm_blendv_ps(_mm_min_ps(b0, b1), negInf, freeB);
    __m128 const highB = _mm_blendv_ps(_mm_max_ps(b0, b1), posInf, freeB);
    // (x, y) and (z, free) of both boxes side by side, then the pairs folded.
    __m128 const low = _mm_max_ps(_mm_shuffle_ps(lowA, lowB, _MM_SHUFFLE(1, 0, 1, 0)),
                                  _mm_shuffle_ps(lowA, lowB, _MM_SHUFFLE(3, 2, 3, 2)));
    __m128 const high = _mm_min_ps(_mm_shuffle_ps(highA, highB, _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm_shuffle_ps(highA, highB, _MM_SHUFFLE(3, 2, 3, 2)));
    nearest = _mm_max_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 3, 0, 1)));
    farthest = _mm_min_ps(high, _mm_shuffle_ps(high, high, _MM_SHUFFLE(2, 3, 0, 1)));
}

} // namespace SlabLanes

// Slab test of two boxes at once: bit 0 set when the ray enters box a within its limits, bit 1
// for box b; the entry (near) distances are written in any case. A box is entered when near <= far,
// near < tFar and far > tNear.
inline int enterBoxes(BvhNode const& a, BvhNode const& b, SlabRay const& ray, float const tNear, float const tFar,
                      float& entryA, float& entryB) noexcept {
    __m128 nearest;
    __m128 farthest;
    SlabLanes::intervals(a, b, ray, nearest, farthest);
    __m128 const enters = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(nearest, farthest), _mm_cmplt_ps(nearest, _mm_set1_ps(tFar))),
                                     _mm_cmpgt_ps(farthest, _mm_set1_ps(tNear)));
    int const mask = _mm_movemask_ps(enters);
    entryA = _mm_cvtss_f32(nearest);
    entryB = _mm_cvtss_f32(_mm_movehl_ps(nearest, nearest));
    return (mask & 1) | ((mask >> 1) & 2);
}

// The pending subtrees of a traversal. Room for a tree of the given depth: on the stack for
// ordinary trees, on the heap for degenerate deep ones, so it never overflows.
class TraversalStack {
public:
    struct Entry {
        std::int32_t node;
        float distance;
    };

    explicit TraversalStack(int const depth) {
        if (depth + 1 > LOCAL_CAPACITY) {
            mHeap.resize(depth + 1, false);
            mEntries = mHeap.data();
        }
    }

    TraversalStack(TraversalStack const&) = delete;
    TraversalStack& operator=(TraversalStack const&) = delete;

    void push(std::int32_t const node, float const distance) noexcept { mEntries[mCount++] = {node, distance}; }
    bool empty() const noexcept { return mCount == 0; }
    Entry pop() noexcept { return mEntries[--mCount]; }

private:
    static constexpr int LOCAL_CAPACITY = 128;

    Entry mLocal[LOCAL_CAPACITY];
    Array<Entry> mHeap;
    Entry* mEntries = mLocal;
    int mCount = 0;
};

// Asks for the children of the node, whose boxes the next step tests, while the current step
// ends: incoherent rays wait on memory. The builders store both children in the line of the first.
inline void prefetchChildren(BvhNode const* const nodes, std::int32_t const index) noexcept {
    BvhNode const& node = nodes[index];
    if (!node.isLeaf()) {
        _mm_prefetch(reinterpret_cast<char const*>(nodes + node.leftChild()), _MM_HINT_T0);
    }
}

enum class LeafResult {
    // Go on with the pending subtrees.
    CONTINUE,
    // End the traversal with true (stopped at a blocker).
    STOP,
    // End the traversal with false.
    END,
};

// Walks the tree front to back. Each inner node tests its two children; the nearer is visited
// first (the second on a tie) and the other pushed with its entry distance; pending entries beyond
// the ray's current far limit (re-read after every leaf, since hits shorten it) are dropped. The
// root's own box is not tested. leaf(node) processes a leaf and says how to go on. Returns true
// only when a leaf asked to stop.
template <typename LeafFunction>
bool traverse(BvhNode const* const nodes, int const nodeCount, int const depth, SlabRay const& ray,
              float const tNear, float const& tFar, LeafFunction&& leaf) {
    if (nodeCount == 0) {
        return false;
    }
    TraversalStack stack(depth);
    std::int32_t current = 0;
    for (;;) {
        BvhNode const& node = nodes[current];
        if (!node.isLeaf()) {
            std::int32_t const left = node.leftChild();
            std::int32_t const right = node.rightChild();
            float leftEntry;
            float rightEntry;
            int const enters = enterBoxes(nodes[left], nodes[right], ray, tNear, tFar, leftEntry, rightEntry);
            bool const hitsLeft = (enters & 1) != 0;
            bool const hitsRight = (enters & 2) != 0;
            if (hitsLeft && hitsRight) {
                std::int32_t const later = leftEntry < rightEntry ? right : left;
                current = leftEntry < rightEntry ? left : right;
                stack.push(later, leftEntry < rightEntry ? rightEntry : leftEntry);
                prefetchChildren(nodes, current);
                prefetchChildren(nodes, later);
                continue;
            }
            if (hitsLeft || hitsRight) {
                current = hitsLeft ? left : right;
                prefetchChildren(nodes, current);
                continue;
            }
        } else {
            LeafResult const result = leaf(node);
            if (result == LeafResult::STOP) {
                return true;
            }
            if (result == LeafResult::END) {
                return false;
            }
        }
        for (;;) {
            if (stack.empty()) {
                return false;
            }
            TraversalStack::Entry const entry = stack.pop();
            if (!(entry.distance > tFar)) {
                current = entry.node;
                break;
            }
        }
    }
}

// The number of inner nodes on the longest path from the root of a tree whose children all lie
// behind their parent.
int treeDepth(BvhNode const* nodes, int nodeCount);

} // namespace Tessra::Detail
