#pragma once

#include "base/common/Object.h"
#include "renderer/frame/RunState.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Tessra {

// Keeps the samples of each slot in order across the workers of a render: sample k of a slot (a
// pixel, or a sampler that several paths share) starts only after its sample k - 1 has finished,
// so the slot's random sampler and its frame-buffer pixel serve one worker at a time and always in
// sample order. Whatever the number of workers, a slot then sees the same samples in the same
// order, and no sample is lost to two workers adding to one pixel at once.
//
// Works without cycles when the workers take samples in increasing order of their global number
// (an atomic counter or chunks handed out in order, each taken in order or, where its slots are
// all distinct, in any order): the oldest unfinished sample never waits.
// A waiter gives up when the session's run state leaves "running" (its predecessor may then never
// run) or when the sequencer is abandoned; a worker that ends calls wakeAll() so that waiters look
// at the run state at once, and waiters look again every few milliseconds anyway.
//
// Threads: enter, leave and wakeAll from any number of workers at once; reset only while no worker
// runs.
class SampleSequencer : public Noncopyable {
public:
    // `slots` slots, each at its sample 0; 0 releases the storage.
    void reset(std::int64_t slots);

    // Waits until sample `sample` of the slot may start. True when it may; false when the run state
    // left "running" or the sequencer was abandoned before: the sample must not run.
    bool enter(std::int64_t slot, std::uint64_t sample, RunState const& runState);

    // Sample `sample` of the slot, which had entered, has finished: its successor may start.
    void leave(std::int64_t slot, std::uint64_t sample) noexcept;

    // Makes every waiter look at the run state again.
    void wakeAll() noexcept;

    // Releases every waiter for good: a worker failed, so samples it held never finish.
    void abandon() noexcept;

    // A task ends: its waiting peers look at the run state at once after a normal end, and are
    // released for good while an exception leaves the task, whose sample never finishes. Called
    // from the task's scope guard.
    void taskEnded() noexcept;

private:
    // Where waiters of a group of slots sleep; slot s waits in queue s mod QUEUE_COUNT, so that a
    // sample that finishes wakes only the waiters of its own group.
    struct alignas(64) WaitQueue {
        // Threads between announcing a wait and leaving it; leave() notifies only when there are any.
        std::atomic<std::int32_t> waiters{0};
        std::mutex mutex;
        std::condition_variable changed;
    };
    static constexpr int QUEUE_COUNT = 64;

    static void wake(WaitQueue& queue) noexcept;

    // Per slot the number (modulo 2^32) of the sample that may start next.
    std::unique_ptr<std::atomic<std::uint32_t>[]> mNext;
    std::int64_t mSlots = 0;
    std::atomic<bool> mAbandoned{false};
    WaitQueue mQueues[QUEUE_COUNT];
};

} // namespace Tessra
