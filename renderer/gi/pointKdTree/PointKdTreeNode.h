#pragma once

#include <bit>
#include <cstdint>

namespace Tessra {

// One node of a PointKdTree in two 32-bit words. An inner node keeps its split axis (0 x, 1 y,
// 2 z) in bits 30-31 of word 0, the index of its right child in bits 0-29 (the left child is the
// next node) and the split coordinate in word 1. A leaf has 3 in bits 30-31, the index of its
// first point in bits 0-29, and in word 1 the index of its box (bits 0-24) and its point count
// (bits 25-31).
struct PointKdTreeNode {
    static constexpr std::uint32_t LEAF = 3;
    static constexpr std::uint32_t INDEX_MASK = 0x3FFFFFFFu;
    static constexpr std::uint32_t BOX_MASK = 0x01FFFFFFu;
    static constexpr int COUNT_SHIFT = 25;
    // The largest number of points a leaf holds.
    static constexpr int MAX_LEAF_POINTS = 126;

    static PointKdTreeNode inner(int const axis, float const split) noexcept {
        return {std::uint32_t(axis) << 30 | INDEX_MASK, std::bit_cast<std::uint32_t>(split)};
    }

    static PointKdTreeNode leaf(std::uint32_t const first, std::uint32_t const count, std::uint32_t const box) noexcept {
        return {first | LEAF << 30, box | count << COUNT_SHIFT};
    }

    std::uint32_t axis() const noexcept { return word0 >> 30; }
    bool isLeaf() const noexcept { return axis() == LEAF; }
    // The right child of an inner node, the first point of a leaf.
    std::uint32_t index() const noexcept { return word0 & INDEX_MASK; }
    float split() const noexcept { return std::bit_cast<float>(word1); }
    std::uint32_t boxIndex() const noexcept { return word1 & BOX_MASK; }
    std::uint32_t count() const noexcept { return word1 >> COUNT_SHIFT; }

    void setIndex(std::uint32_t const index) noexcept { word0 = (word0 & ~INDEX_MASK) | (index & INDEX_MASK); }

    friend bool operator==(PointKdTreeNode const&, PointKdTreeNode const&) = default;

    std::uint32_t word0 = 0;
    std::uint32_t word1 = 0;
};

static_assert(sizeof(PointKdTreeNode) == 8);

} // namespace Tessra
