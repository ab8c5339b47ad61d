#pragma once

#include "base/common/Memory.h"

#include <cstddef>

namespace Tessra {

// Allocator policies say where the elements of an Array or a Stack live. A policy offers
//   void* allocate(std::size_t bytes)   - a block of at least that many bytes (may throw bad_alloc)
//   void deallocate(void* block)        - gives a block back
//   bool isInline(void const* block)    - whether the block is room inside the policy object itself
// and copying a policy never copies elements (a copied hybrid policy starts with fresh room).

// No state: every block comes from tessraMalloc and goes back through tessraFree.
class HeapAllocator {
public:
    void* allocate(std::size_t bytes) { return tessraMalloc(bytes); }
    void deallocate(void* block) noexcept { tessraFree(block); }
    bool isInline(void const*) const noexcept { return false; }
};

// Room for N elements of T inside the owning object: a block of at most N elements is placed in
// that room, a larger one comes from tessraMalloc. The room itself is never freed.
template <typename T, int N>
class HybridAllocator {
    static_assert(N > 0, "HybridAllocator needs room for at least one element");

public:
    HybridAllocator() noexcept {}
    HybridAllocator(HybridAllocator const&) noexcept {}
    HybridAllocator& operator=(HybridAllocator const&) noexcept { return *this; }

    void* allocate(std::size_t bytes) {
        if (bytes <= sizeof(mRoom)) {
            return mRoom;
        }
        return tessraMalloc(bytes);
    }
    void deallocate(void* block) noexcept {
        if (!isInline(block)) {
            tessraFree(block);
        }
    }
    bool isInline(void const* block) const noexcept { return block == static_cast<void const*>(mRoom); }

private:
    alignas(T) unsigned char mRoom[sizeof(T) * N];
};

} // namespace Tessra
