#pragma once

#include "base/common/Memory.h"
#include "base/common/Stack.h"
#include "renderer/raytracing/bvh/BvhNode.h"

#include <cstddef>
#include <cstdint>

namespace Tessra {

// Places a node array half a cache line before a line boundary: the root (index 0) fills that
// half line alone and from index 1 on every two nodes share one 64-byte line. The builders put the
// two children of an inner node at such a pair, so one memory fetch brings both boxes that the
// traversal tests together.
class BvhNodeAllocator {
public:
    static constexpr std::uintptr_t LINE = 64;

    void* allocate(std::size_t const bytes) {
        // Room for the shift to the line position and, just before the block, the address to free.
        unsigned char* const raw = static_cast<unsigned char*>(tessraMalloc(bytes + 2 * LINE));
        std::uintptr_t const afterHeader = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + LINE / 2;
        std::uintptr_t const block = ((afterHeader + LINE - 1) & ~(LINE - 1)) - LINE / 2;
        reinterpret_cast<void**>(block)[-1] = raw;
        return reinterpret_cast<void*>(block);
    }

    void deallocate(void* const block) noexcept { tessraFree(static_cast<void**>(block)[-1]); }

    bool isInline(void const*) const noexcept { return false; }
};

static_assert(2 * sizeof(BvhNode) == BvhNodeAllocator::LINE);

// The node array of a hierarchy.
using BvhNodes = Stack<BvhNode, BvhNodeAllocator>;

} // namespace Tessra
