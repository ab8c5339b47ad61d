#pragma once

#include "base/common/Array.h"
#include "base/common/Object.h"
#include "base/thread/Spin.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace Tessra {

// A double-ended queue under one spin lock, kept as a ring whose capacity is 0 or a power of two of at
// least 16. Element k (0 the oldest) lives in slot (head + k) & (capacity - 1); free slots hold an
// empty value. The element count is mirrored in an atomic so that callers can skip an empty queue
// without taking its lock.
template <typename T, typename Allocator = HeapAllocator>
class ThreadSafeQueue : public Noncopyable {
public:
    static constexpr std::uint64_t MIN_CAPACITY = 16;

    ThreadSafeQueue() = default;

    void push(T const& value) {
        std::lock_guard<SpinLock> guard(mLock);
        if (mCount == mStorage.size()) {
            grow();
        }
        mStorage[(mHead + mCount) & (mStorage.size() - 1)] = value;
        publishCount(mCount + 1);
    }

    // Moves the oldest element into `out`; false (and `out` untouched) when the queue is empty.
    bool popFront(T& out) {
        std::lock_guard<SpinLock> guard(mLock);
        if (mCount == 0) {
            return false;
        }
        out = std::move(mStorage[mHead]);
        mStorage[mHead] = T();
        mHead = (mHead + 1) & (mStorage.size() - 1);
        publishCount(mCount - 1);
        return true;
    }

    // Moves the newest element into `out`; false (and `out` untouched) when the queue is empty.
    bool popBack(T& out) {
        std::lock_guard<SpinLock> guard(mLock);
        if (mCount == 0) {
            return false;
        }
        T& slot = mStorage[(mHead + mCount - 1) & (mStorage.size() - 1)];
        out = std::move(slot);
        slot = T();
        publishCount(mCount - 1);
        return true;
    }

    // A snapshot taken without the lock: it may be stale by the time the caller acts on it.
    bool looksEmpty() const noexcept { return mCountHint.load(std::memory_order_relaxed) == 0; }

    std::uint64_t size() const {
        std::lock_guard<SpinLock> guard(mLock);
        return mCount;
    }

    std::uint64_t capacity() const {
        std::lock_guard<SpinLock> guard(mLock);
        return mStorage.size();
    }

private:
    // Doubles the ring (16 at first) and lays the elements out in order from slot 0.
    void grow() {
        std::uint64_t const capacity = mStorage.size();
        Array<T, Allocator, unsigned long long> larger(capacity * 2 > MIN_CAPACITY ? capacity * 2 : MIN_CAPACITY);
        for (std::uint64_t k = 0; k < mCount; ++k) {
            larger[k] = std::move(mStorage[(mHead + k) & (capacity - 1)]);
        }
        mStorage.swap(larger);
        mHead = 0;
    }

    void publishCount(std::uint64_t count) noexcept {
        mCount = count;
        mCountHint.store(count, std::memory_order_relaxed);
    }

    Array<T, Allocator, unsigned long long> mStorage;
    std::uint64_t mHead = 0;
    std::uint64_t mCount = 0;
    mutable SpinLock mLock;
    std::atomic<std::uint64_t> mCountHint{0};
};

} // namespace Tessra
