#pragma once

#include "base/math/Float4.h"
#include "renderer/structs/BoundingBox.h"

#include <cstdint>

namespace Tessra {

// One node of a bounding-volume hierarchy in two 16-byte words: the box corners in lanes 0 to 2
// and a 32-bit word in lane 3 of each.
//   inner node: lower word = index of the first child, upper word = index of the second child;
//   leaf:       lower word = index of its first item with bit 31 set, upper word = one past its
//               last item.
// Nodes live in one array with the root at 0 and every child behind its parent; a node is a leaf
// when its lower word is negative. The builders store the two children of an inner node side by
// side, the first at an odd index, so that both share one cache line (see BvhNodeAllocator).
struct alignas(16) BvhNode {
    static constexpr std::uint32_t LEAF_BIT = 0x80000000u;

    float lower[3];
    std::int32_t lowerWord;
    float upper[3];
    std::int32_t upperWord;

    static BvhNode leaf(BoundingBox<Pos> const& box, std::int32_t first, std::int32_t end) noexcept {
        return make(box, std::int32_t(std::uint32_t(first) | LEAF_BIT), end);
    }

    static BvhNode inner(BoundingBox<Pos> const& box, std::int32_t left, std::int32_t right) noexcept {
        return make(box, left, right);
    }

    bool isLeaf() const noexcept { return lowerWord < 0; }
    // Leaf range.
    std::int32_t first() const noexcept { return std::int32_t(std::uint32_t(lowerWord) & ~LEAF_BIT); }
    std::int32_t end() const noexcept { return upperWord; }
    // Inner node children.
    std::int32_t leftChild() const noexcept { return lowerWord; }
    std::int32_t rightChild() const noexcept { return upperWord; }

    BoundingBox<Pos> box() const noexcept {
        return {Pos(lower[0], lower[1], lower[2]), Pos(upper[0], upper[1], upper[2])};
    }

    // The two words as loaded for the slab test; lane 3 holds the raw 32-bit words.
    Float4 lowerLanes() const noexcept { return _mm_load_ps(lower); }
    Float4 upperLanes() const noexcept { return _mm_load_ps(upper); }

private:
    static BvhNode make(BoundingBox<Pos> const& box, std::int32_t lowerWord, std::int32_t upperWord) noexcept {
        BvhNode node;
        node.lower[0] = box.minimum.x;
        node.lower[1] = box.minimum.y;
        node.lower[2] = box.minimum.z;
        node.lowerWord = lowerWord;
        node.upper[0] = box.maximum.x;
        node.upper[1] = box.maximum.y;
        node.upper[2] = box.maximum.z;
        node.upperWord = upperWord;
        return node;
    }
};

static_assert(sizeof(BvhNode) == 32 && alignof(BvhNode) == 16);

} // namespace Tessra
