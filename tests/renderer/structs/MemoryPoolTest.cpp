/*
 * Checks a pool that hands out memory by advancing an offset through fixed-size blocks and gives
 * it back only all at once. Requests that do not fit the current block open a new one, while those
 * larger than a block get separate storage and leave the current block in use. The last test runs
 * an array on top of the pool, where resizing abandons old storage without freeing it.
 */
#include "renderer/structs/MemoryPool.h"
#include "renderer/structs/MemoryPoolAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace Tessra {
namespace {

std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(MemoryPoolTest, ConsecutiveAllocationsBumpTheOffsetWithAlignment) {
    MemoryPool pool;
    unsigned char* const a = static_cast<unsigned char*>(pool.allocate(3, 1));
    unsigned char* const b = static_cast<unsigned char*>(pool.allocate(4, 4));
    unsigned char* const c = static_cast<unsigned char*>(pool.allocate(16, 16));
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(address(b) % 4, 0u);
    EXPECT_EQ(address(c) % 16, 0u);
    EXPECT_GE(b, a + 3);
    // Aligning to 4 skips at most 3 bytes, so the second allocation starts less than 4 bytes after
    // the end of the first.
    EXPECT_LT(b, a + 3 + 4);
    EXPECT_GE(c, b + 4);
}

TEST(MemoryPoolTest, AllocationThatDoesNotFitContinuesAtTheStartOfANewBlock) {
    MemoryPool pool;
    const std::size_t big = MemoryPool::BLOCK_SIZE - 100;
    unsigned char* const first = static_cast<unsigned char*>(pool.allocate(big, 4));
    // The fill patterns reveal an overlap: if the second allocation reached into the first, the
    // last byte checked below would no longer be 0xab.
    std::memset(first, 0xab, big);
    unsigned char* const second = static_cast<unsigned char*>(pool.allocate(200, 4));
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_TRUE(second < first || second >= first + MemoryPool::BLOCK_SIZE);
    std::memset(second, 0xcd, 200);
    // A small request still fits behind the first one in the new block.
    unsigned char* const third = static_cast<unsigned char*>(pool.allocate(8, 4));
    EXPECT_EQ(third, second + 200);
    EXPECT_EQ(first[big - 1], 0xab);
}

TEST(MemoryPoolTest, ExactlyOneBlockFits) {
    MemoryPool pool;
    // With an alignment of 1 no byte is lost to padding, so a request of exactly the block size
    // still counts as fitting.
    pool.allocate(MemoryPool::BLOCK_SIZE, 1);
    EXPECT_EQ(pool.blockCount(), 1);
}

TEST(MemoryPoolTest, AllocationLargerThanABlockGetsABlockOfItsOwn) {
    MemoryPool pool;
    unsigned char* const small = static_cast<unsigned char*>(pool.allocate(64, 4));
    const std::size_t huge = 3 * MemoryPool::BLOCK_SIZE + 7;
    unsigned char* const large = static_cast<unsigned char*>(pool.allocate(huge, 16));
    EXPECT_EQ(address(large) % 16, 0u);
    // The whole range is writable (checked under the address sanitizer).
    std::memset(large, 0x5a, huge);
    EXPECT_EQ(large[huge - 1], 0x5a);
    // The current block goes on where it was.
    unsigned char* const next = static_cast<unsigned char*>(pool.allocate(4, 4));
    // 64 is a multiple of 4, so no padding comes between the two small allocations.
    EXPECT_EQ(next, small + 64);
    EXPECT_EQ(pool.blockCount(), 2);
}

TEST(MemoryPoolTest, ClearFreesEveryBlockAndStartsAFreshOne) {
    MemoryPool pool;
    pool.allocate(MemoryPool::BLOCK_SIZE, 4);
    pool.allocate(MemoryPool::BLOCK_SIZE, 4);
    pool.allocate(2 * MemoryPool::BLOCK_SIZE, 4);
    EXPECT_EQ(pool.blockCount(), 3);
    pool.clear();
    // Clearing leaves no block at all; the next allocation creates one.
    EXPECT_EQ(pool.blockCount(), 0);
    pool.allocate(10, 4);
    EXPECT_EQ(pool.blockCount(), 1);
}

TEST(MemoryPoolAllocatorTest, ArrayOverThePoolKeepsElementsAndResizingToZeroFreesNothing) {
    // The pool is declared before the array and so destroyed after it, which keeps the array's
    // storage valid for its whole life.
    MemoryPool pool;
    Array<std::int32_t, MemoryPoolAllocator> values;
    values.allocator() = MemoryPoolAllocator(&pool, 4);
    values.resize(3, false);
    values[0] = 1;
    values[1] = 2;
    values[2] = 3;
    const std::int32_t* const oldStorage = values.data();
    values.resize(5, true);
    // Growing takes new storage and copies the three elements, as the second argument asks. The
    // old storage stays readable until the pool is cleared or destroyed.
    EXPECT_NE(values.data(), oldStorage);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[2], 3);
    // The old storage is still pool memory and untouched.
    EXPECT_EQ(oldStorage[1], 2);

    values.resize(0);
    EXPECT_EQ(values.data(), nullptr);
    EXPECT_EQ(values.size(), 0);
    EXPECT_EQ(oldStorage[2], 3);
    // Both arrays, 12 and 20 bytes, come from the same block, and releasing the elements does not
    // lower the count.
    EXPECT_EQ(pool.blockCount(), 1);
}

} // namespace
} // namespace Tessra
