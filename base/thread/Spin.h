#pragma once

#include <atomic>
#include <immintrin.h>
#include <sched.h>

namespace Tessra {

// Paces a thread that polls for something another thread will do: pause instructions first,
// then the processor is handed to other threads while the wait lasts.
class SpinBackoff {
public:
    void reset() noexcept { mSpins = 0; }

    void pause() noexcept {
        if (mSpins < SPINS_BEFORE_YIELD) {
            ++mSpins;
            _mm_pause();
        } else {
            sched_yield();
        }
    }

private:
    static constexpr int SPINS_BEFORE_YIELD = 64;
    int mSpins = 0;
};

// A lock for critical sections of a few instructions (the scheduler's queues): a waiter polls a
// plain read instead of sleeping in the kernel, and yields when the holder seems descheduled.
// Meets the standard Lockable requirements.
class SpinLock {
public:
    SpinLock() = default;
    SpinLock(SpinLock const&) = delete;
    SpinLock& operator=(SpinLock const&) = delete;

    void lock() noexcept {
        SpinBackoff backoff;
        while (mLocked.exchange(true, std::memory_order_acquire)) {
            while (mLocked.load(std::memory_order_relaxed)) {
                backoff.pause();
            }
        }
    }

    bool try_lock() noexcept {
        return !mLocked.load(std::memory_order_relaxed) && !mLocked.exchange(true, std::memory_order_acquire);
    }

    void unlock() noexcept { mLocked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> mLocked{false};
};

} // namespace Tessra
