#pragma once

#include "base/common/Optional.h"
#include "base/common/SharedPtr.h"
#include "base/thread/Scheduler.h"
#include "base/thread/Task.h"

#include <cstdint>
#include <utility>

namespace Tessra {

// Handed to each call of asyncEvalMaxThreads: exactly one call runs on the worker that ran the
// spawner and has onSpawnerThread set, so it can take a duty of its own such as progress reports.
struct ParallelAlgorithmContext {
    bool onSpawnerThread;
};

// Constructs a task in a shared pointer (one allocation for the object and its counts).
template <typename T, typename... Args>
SharedPtr<T> makeTask(Args&&... args) {
    return makeSharedPtr<T>(std::forward<Args>(args)...);
}

namespace Detail {

// The number of indices in [begin, end); an inverted range is empty.
template <typename IndexT>
std::uint64_t rangeCount(IndexT const& begin, IndexT const& end) {
    return end > begin ? static_cast<std::uint64_t>(end - begin) : 0;
}

// A grain of 0 would split a single index for ever.
inline std::uint64_t effectiveGrain(unsigned long grain) {
    return grain == 0 ? 1 : grain;
}

// Calls f(i) for i in [begin, end). A range larger than the grain is halved: the upper half is
// submitted to the worker's own scheduler (a child of this piece, which idle workers steal) and
// the lower half runs next on the same worker as the continuation.
template <typename IndexT, typename F>
class ParallelForTask : public Task {
public:
    ParallelForTask(IndexT begin, IndexT end, F const& f, std::uint64_t grain)
        : mBegin(begin), mEnd(end), mFunctor(f), mGrain(grain) {}

    SharedPtr<Task> process() override {
        std::uint64_t const count = rangeCount(mBegin, mEnd);
        if (count > mGrain) {
            IndexT const mid = static_cast<IndexT>(mBegin + static_cast<IndexT>(count / 2));
            Scheduler::getWorkerThreadScheduler()->submit(makeTask<ParallelForTask>(mid, mEnd, mFunctor, mGrain),
                                                          TASK_PRIORITY_NORMAL);
            return makeTask<ParallelForTask>(mBegin, mid, mFunctor, mGrain);
        }
        for (IndexT i = mBegin; i < mEnd; ++i) {
            mFunctor(i);
        }
        return SharedPtr<Task>();
    }

private:
    IndexT mBegin;
    IndexT mEnd;
    F mFunctor;
    std::uint64_t mGrain;
};

} // namespace Detail

// Starts f(i) for every i in [begin, end) on the scheduler and returns the task that finishes when
// every call has returned; waiting for it rethrows the first exception of any call. The state that
// f refers to must outlive the wait.
template <typename IndexT, typename F>
SharedPtr<Task> asyncParallelFor(IndexT const& begin, IndexT const& end, unsigned long grain, TaskPriority priority,
                                 Scheduler& scheduler, F f) {
    SharedPtr<Task> task =
        makeTask<Detail::ParallelForTask<IndexT, F>>(begin, end, f, Detail::effectiveGrain(grain));
    scheduler.submit(task, priority);
    return task;
}

// Calls f(i) for every i in [begin, end) and returns when all calls have returned; the first
// exception of any call is rethrown then. A range within the grain runs on the calling thread, in
// order. With a time-out, a loop that no worker has started by then is taken back and run on the
// calling thread.
template <typename IndexT, typename F>
void parallelFor(IndexT const& begin, IndexT const& end, unsigned long grain, TaskPriority priority,
                 Scheduler& scheduler, Optional<long long> timeoutMs, F f) {
    if (Detail::rangeCount(begin, end) > Detail::effectiveGrain(grain)) {
        SharedPtr<Task> const task = asyncParallelFor(begin, end, grain, priority, scheduler, f);
        if (!timeoutMs) {
            task->wait();
            return;
        }
        task->waitFor(*timeoutMs);
        if (!task->cancel()) {
            task->wait();
            return;
        }
    }
    for (IndexT i = begin; i < end; ++i) {
        f(i);
    }
}

// Calls f once per allowed worker of the scheduler (its parallel limit at this call, at least
// once), each call with its own copy of f and a ParallelAlgorithmContext; exactly one call, the
// one on the worker that ran the spawner, has onSpawnerThread set. Returns the task that finishes
// when every call has returned; waiting for it rethrows the first exception of any call.
template <typename F>
SharedPtr<Task> asyncEvalMaxThreads(TaskPriority priority, Scheduler& scheduler, F f) {
    class CallableWrapper : public Task {
    public:
        CallableWrapper(F const& f, bool onSpawnerThread) : mFunctor(f), mOnSpawnerThread(onSpawnerThread) {}

        SharedPtr<Task> process() override {
            mFunctor(ParallelAlgorithmContext{mOnSpawnerThread});
            return SharedPtr<Task>();
        }

    private:
        F mFunctor;
        bool mOnSpawnerThread;
    };

    class TaskSpawner : public Task {
    public:
        TaskSpawner(int calls, F const& f, Scheduler& scheduler) : mCalls(calls), mFunctor(f), mScheduler(scheduler) {}

        SharedPtr<Task> process() override {
            for (int j = 1; j < mCalls; ++j) {
                mScheduler.submit(makeTask<CallableWrapper>(mFunctor, false), TASK_PRIORITY_NORMAL);
            }
            return makeTask<CallableWrapper>(mFunctor, true);
        }

    private:
        int mCalls;
        F mFunctor;
        Scheduler& mScheduler;
    };

    SharedPtr<Task> spawner = makeTask<TaskSpawner>(scheduler.parallelWorkerThreadsCount(), f, scheduler);
    scheduler.submit(spawner, priority);
    return spawner;
}

} // namespace Tessra
