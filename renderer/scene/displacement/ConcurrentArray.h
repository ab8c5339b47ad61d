#pragma once

#include "base/common/Memory.h"
#include "base/common/Object.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

namespace Tessra {

// An append-only array whose elements never move, so that threads may append while others read
// what is already there. Element i lives in block k = floor(log2(i + 1)) at slot i + 1 - 2^k; block
// k holds 2^k elements and is allocated on first use, under its own mutex. Reserving an index is
// one atomic increment; the element is default-constructed by the thread that reserved it. For a T
// that owns memory, every slot of an allocated block is either such an element or all zero bytes,
// which must be a state its destructor accepts (null pointers, zero counts): a reservation whose
// block could not be allocated leaves a slot that no one constructed.
template <typename T>
class ConcurrentArray : public Noncopyable {
public:
    static constexpr int BLOCK_COUNT = 63;

    ConcurrentArray() = default;

    ~ConcurrentArray() {
        clear();
        for (Block& block : mBlocks) {
            tessraFree(block.data);
        }
    }

    static int blockOf(const std::uint64_t index) noexcept { return 63 - __builtin_clzll(index + 1); }
    static std::uint64_t slotOf(const std::uint64_t index) noexcept {
        return index + 1 - (std::uint64_t(1) << blockOf(index));
    }

    // A new index whose element is default-constructed. Throws std::bad_alloc when its block cannot
    // be allocated; the count then still includes the index.
    std::uint64_t reserveIndex() { return reserveIndices(1); }

    // The first of `count` consecutive new indices, each with a default-constructed element; one
    // atomic increment for all of them.
    std::uint64_t reserveIndices(const std::uint64_t count) {
        const std::uint64_t first = mCount.fetch_add(count, std::memory_order_relaxed);
        for (std::uint64_t index = first; index < first + count; ++index) {
            Block& block = mBlocks[blockOf(index)];
            if (!block.allocated.load(std::memory_order_acquire)) {
                allocate(block, std::uint64_t(1) << blockOf(index));
            }
            ::new (static_cast<void*>(block.data + slotOf(index))) T();
        }
        return first;
    }

    T& operator[](const std::uint64_t index) noexcept { return mBlocks[blockOf(index)].data[slotOf(index)]; }
    const T& operator[](const std::uint64_t index) const noexcept {
        return mBlocks[blockOf(index)].data[slotOf(index)];
    }

    std::uint64_t size() const noexcept { return mCount.load(std::memory_order_acquire); }

    // Destroys every element; the blocks stay allocated and are reused by later reservations.
    void clear() noexcept {
        if constexpr (std::is_trivially_destructible_v<T>) {
            mCount.store(0, std::memory_order_release);
            return;
        }
        const std::uint64_t count = mCount.load(std::memory_order_acquire);
        for (std::uint64_t i = 0; i < count; ++i) {
            Block& block = mBlocks[blockOf(i)];
            if (block.allocated.load(std::memory_order_acquire)) {
                T* const element = block.data + slotOf(i);
                std::destroy_at(element);
                std::memset(static_cast<void*>(element), 0, sizeof(T));
            }
        }
        mCount.store(0, std::memory_order_release);
    }

private:
    struct Block {
        T* data = nullptr;
        std::uint64_t capacity = 0;
        std::atomic<bool> allocated{false};
        std::mutex mutex;
    };

    static void allocate(Block& block, const std::uint64_t capacity) {
        const std::lock_guard<std::mutex> lock(block.mutex);
        if (block.allocated.load(std::memory_order_relaxed)) {
            return;
        }
        block.data = static_cast<T*>(tessraMalloc(capacity * sizeof(T)));
        if constexpr (!std::is_trivially_destructible_v<T>) {
            std::memset(static_cast<void*>(block.data), 0, capacity * sizeof(T));
        }
        block.capacity = capacity;
        block.allocated.store(true, std::memory_order_release);
    }

    Block mBlocks[BLOCK_COUNT];
    std::atomic<std::uint64_t> mCount{0};
};

} // namespace Tessra
