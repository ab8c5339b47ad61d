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

// Whether the ray enters the node's box within its limits; entry receives the near distance.
// A product that is not a number (a box face through the origin of a ray parallel to it) does not
// limit the interval.
inline bool enterBox(BvhNode const& node, SlabRay const& ray, float const tNear, float const tFar, float& entry) noexcept {
    __m128 const t0 = _mm_mul_ps(_mm_sub_ps(node.lowerLanes(), ray.origin), ray.reciprocal);
    __m128 const t1 = _mm_mul_ps(_mm_sub_ps(node.upperLanes(), ray.origin), ray.reciprocal);
    __m128 const free = _mm_or_ps(_mm_cmpunord_ps(t0, t1), _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1)));
    __m128 const lower = _mm_blendv_ps(_mm_min_ps(t0, t1), _mm_set1_ps(-std::numeric_limits<float>::infinity()), free);
    __m128 const upper = _mm_blendv_ps(_mm_max_ps(t0, t1), _mm_set1_ps(std::numeric_limits<float>::infinity()), free);
    __m128 const lower2 = _mm_max_ps(lower, _mm_shuffle_ps(lower, lower, _MM_SHUFFLE(2, 3, 0, 1)));
    __m128 const upper2 = _mm_min_ps(upper, _mm_shuffle_ps(upper, upper, _MM_SHUFFLE(2, 3, 0, 1)));
    float const nearest = _mm_cvtss_f32(_mm_max_ss(lower2, _mm_movehl_ps(lower2, lower2)));
    float const farthest = _mm_cvtss_f32(_mm_min_ss(upper2, _mm_movehl_ps(upper2, upper2)));
    entry = nearest;
    return nearest <= farthest && nearest < tFar && farthest > tNear;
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
            bool const hitsLeft = enterBox(nodes[left], ray, tNear, tFar, leftEntry);
            bool const hitsRight = enterBox(nodes[right], ray, tNear, tFar, rightEntry);
            if (hitsLeft && hitsRight) {
                if (leftEntry < rightEntry) {
                    stack.push(right, rightEntry);
                    current = left;
                } else {
                    stack.push(left, leftEntry);
                    current = right;
                }
                continue;
            }
            if (hitsLeft || hitsRight) {
                current = hitsLeft ? left : right;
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

// The number of inner nodes on the longest path from the root of a tree in pre-order with each
// left child right after its parent.
int treeDepth(BvhNode const* nodes, int nodeCount);

} // namespace Tessra::Detail
