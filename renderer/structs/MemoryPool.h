#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"

#include <cstddef>

namespace Tessra {

// Memory handed out by bumping an offset inside blocks of BLOCK_SIZE bytes from tessraMalloc.
// Nothing is freed one by one: clear() (and the destructor) release every block at once. A request
// that cannot fit in one block gets a block of its own. Takes no lock: one thread fills a pool at a
// time, and the memory handed out is only read afterwards.
class MemoryPool : public Noncopyable {
public:
    static constexpr std::size_t BLOCK_SIZE = 256 * 1024;

    MemoryPool() = default;
    ~MemoryPool() { clear(); }

    // size bytes at a multiple of alignment (a power of two). Throws std::bad_alloc when no memory
    // is left.
    void* allocate(std::size_t size, std::size_t alignment);

    // Frees every block: the next allocation starts a fresh block.
    void clear() noexcept;

    // Where the next allocation would go, for handing everything after it back with rewind().
    struct FillPosition {
        int block = -1;
        std::size_t offset = 0;
        int largeBlocks = 0;

        friend bool operator==(const FillPosition&, const FillPosition&) = default;
    };

    FillPosition fillPosition() const noexcept { return {mCurrent, mOffset, mLargeBlocks.size()}; }

    // Gives back everything allocated after the position (which this pool returned and which no
    // clear() has passed since): the blocks stay for reuse, the oversized ones are freed.
    void rewind(const FillPosition& position) noexcept;

    // The number of blocks the pool holds, its own blocks for oversized requests included.
    int blockCount() const noexcept { return mBlocks.size() + mLargeBlocks.size(); }

private:
    void* allocateLarge(std::size_t size, std::size_t alignment);

    Stack<unsigned char*> mBlocks;
    // Blocks of requests larger than BLOCK_SIZE, one request each.
    Stack<unsigned char*> mLargeBlocks;
    int mCurrent = -1;
    std::size_t mOffset = 0;
};

} // namespace Tessra
