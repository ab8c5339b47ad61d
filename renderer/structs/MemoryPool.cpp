/*
 * Hands out memory by advancing an offset through fixed-size blocks, with separate blocks for
 * requests that might not fit. mCurrent and mOffset mark the fill point; blocks beyond mCurrent
 * are left over from a rewind and are used again before a new one is requested. Rewinding moves
 * that mark back, while clearing returns all memory and restores the empty state.
 */
#include "renderer/structs/MemoryPool.h"

#include <cstdint>
#include <new>

namespace Tessra {

namespace {

// The offset of the first address at or after block + offset that is a multiple of alignment.
std::size_t alignedOffset(const unsigned char* block, const std::size_t offset, const std::size_t alignment) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block) + offset;
    // With alignment 16, an address ending in 0x09 becomes 0x18 after adding 15, and the mask
    // lowers it to 0x10, 7 bytes further on.
    const std::uintptr_t aligned = (address + (alignment - 1)) & ~std::uintptr_t(alignment - 1);
    return offset + std::size_t(aligned - address);
}

} // namespace

void* MemoryPool::allocate(const std::size_t size, const std::size_t alignment) {
    // Reserves room for the worst padding: at alignment 16 the limit is 262144 - 15 = 262129
    // bytes, which fits wherever a block starts.
    if (size > BLOCK_SIZE - (alignment - 1)) {
        return allocateLarge(size, alignment);
    }
    if (mCurrent >= 0) {
        const std::size_t start = alignedOffset(mBlocks[mCurrent], mOffset, alignment);
        if (start + size <= BLOCK_SIZE) {
            mOffset = start + size;
            return mBlocks[mCurrent] + start;
        }
    }
    if (mCurrent + 1 >= mBlocks.size()) {
        // Growing the list comes first, so a failure there happens before a block exists that
        // could leak.
        mBlocks.reserve(mBlocks.size() + 1);
        mBlocks.push(static_cast<unsigned char*>(tessraMalloc(BLOCK_SIZE)));
    }
    ++mCurrent;
    const std::size_t start = alignedOffset(mBlocks[mCurrent], 0, alignment);
    mOffset = start + size;
    return mBlocks[mCurrent] + start;
}

void* MemoryPool::allocateLarge(const std::size_t size, const std::size_t alignment) {
    // Keeps size + alignment - 1 below from wrapping round to a tiny request.
    if (size > ~std::size_t(0) - alignment) {
        throw std::bad_alloc();
    }
    mLargeBlocks.reserve(mLargeBlocks.size() + 1);
    unsigned char* const block = static_cast<unsigned char*>(tessraMalloc(size + alignment - 1));
    mLargeBlocks.push(block);
    return block + alignedOffset(block, 0, alignment);
}

void MemoryPool::rewind(const FillPosition& position) noexcept {
    while (mLargeBlocks.size() > position.largeBlocks) {
        tessraFree(mLargeBlocks.back());
        mLargeBlocks.pop();
    }
    mCurrent = position.block;
    mOffset = position.offset;
}

void MemoryPool::clear() noexcept {
    for (unsigned char* const block : mBlocks) {
        tessraFree(block);
    }
    for (unsigned char* const block : mLargeBlocks) {
        tessraFree(block);
    }
    mBlocks.dealloc();
    mLargeBlocks.dealloc();
    mCurrent = -1;
    mOffset = 0;
}

} // namespace Tessra
