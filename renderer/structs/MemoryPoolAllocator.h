#pragma once

#include "renderer/structs/MemoryPool.h"

#include <cstddef>

namespace Tessra {

// The allocator policy of Array over a MemoryPool: every block is fresh pool memory at the given
// alignment, and giving a block back does nothing (the pool's owner frees everything at once). An
// array resized to 0 thus only forgets its storage. The pool must be set before the first
// allocation.
class MemoryPoolAllocator {
public:
    MemoryPoolAllocator() noexcept = default;
    explicit MemoryPoolAllocator(MemoryPool* pool, const std::size_t alignment = alignof(std::max_align_t)) noexcept
        : mPool(pool), mAlignment(alignment) {}

    void* allocate(const std::size_t bytes) { return mPool->allocate(bytes, mAlignment); }
    void deallocate(void*) noexcept {}
    bool isInline(void const*) const noexcept { return false; }

    MemoryPool* pool() const noexcept { return mPool; }

private:
    MemoryPool* mPool = nullptr;
    std::size_t mAlignment = alignof(std::max_align_t);
};

} // namespace Tessra
