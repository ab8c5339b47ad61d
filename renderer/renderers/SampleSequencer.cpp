#include "renderer/renderers/SampleSequencer.h"

#include <chrono>
#include <exception>
#include <immintrin.h>

namespace Tessra {

namespace {

// Polls before a waiter sleeps: the predecessor of a waiting sample usually runs on another
// worker at that moment and finishes within microseconds.
constexpr int SPIN_POLLS = 256;
// A sleeping waiter looks at the run state at least this often.
constexpr std::chrono::milliseconds RECHECK_INTERVAL(10);

bool isRunning(RunState const& runState) noexcept {
    return runState.isRunning(std::memory_order_relaxed);
}

} // namespace

void SampleSequencer::reset(std::int64_t const slots) {
    mAbandoned.store(false);
    if (slots != mSlots) {
        mNext.reset();
        mSlots = 0;
        if (slots > 0) {
            mNext = std::make_unique<std::atomic<std::uint32_t>[]>(std::size_t(slots));
            mSlots = slots;
        }
    }
    for (std::int64_t i = 0; i < mSlots; ++i) {
        mNext[i].store(0, std::memory_order_relaxed);
    }
}

bool SampleSequencer::enter(std::int64_t const slot, std::uint64_t const sample, RunState const& runState) {
    std::uint32_t const wanted = std::uint32_t(sample);
    std::atomic<std::uint32_t>& next = mNext[slot];
    if (next.load(std::memory_order_acquire) == wanted) {
        return true;
    }
    for (int i = 0; i < SPIN_POLLS; ++i) {
        _mm_pause();
        if (next.load(std::memory_order_acquire) == wanted) {
            return true;
        }
    }

    // Announce the wait before looking again under the mutex: leave() stores first and counts the
    // waiters second, so either it sees this waiter and notifies, or this look sees its store.
    WaitQueue& queue = mQueues[slot % QUEUE_COUNT];
    queue.waiters.fetch_add(1);
    bool ready = false;
    {
        std::unique_lock<std::mutex> lock(queue.mutex);
        while (!(ready = next.load() == wanted) && isRunning(runState) && !mAbandoned.load()) {
            queue.changed.wait_for(lock, RECHECK_INTERVAL);
        }
    }
    queue.waiters.fetch_sub(1);
    return ready;
}

void SampleSequencer::leave(std::int64_t const slot, std::uint64_t const sample) noexcept {
    mNext[slot].store(std::uint32_t(sample + 1));
    WaitQueue& queue = mQueues[slot % QUEUE_COUNT];
    if (queue.waiters.load() > 0) {
        wake(queue);
    }
}

void SampleSequencer::wake(WaitQueue& queue) noexcept {
    {
        // Taking the mutex orders this wake after a waiter's look, so it cannot be missed.
        std::lock_guard<std::mutex> const lock(queue.mutex);
    }
    queue.changed.notify_all();
}

void SampleSequencer::wakeAll() noexcept {
    for (WaitQueue& queue : mQueues) {
        wake(queue);
    }
}

void SampleSequencer::abandon() noexcept {
    mAbandoned.store(true);
    wakeAll();
}

void SampleSequencer::taskEnded() noexcept {
    if (std::uncaught_exceptions() > 0) {
        abandon();
    } else {
        wakeAll();
    }
}

} // namespace Tessra
