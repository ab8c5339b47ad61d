#include "base/thread/Scheduler.h"

#include "base/common/Array.h"
#include "base/common/AutoPtr.h"
#include "base/common/Exception.h"
#include "base/common/Stack.h"
#include "base/thread/Thread.h"
#include "base/thread/Spin.h"
#include "base/thread/ThreadNice.h"
#include "base/thread/ThreadSafeQueue.h"
#include "base/thread/ThreadUtils.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <immintrin.h>
#include <memory>
#include <mutex>

namespace Tessra {

using TaskQueue = ThreadSafeQueue<SharedPtr<Task>, HeapAllocator>;

// The state of one worker thread.
class SchedulerWorkerThreadContext : public Noncopyable {
public:
    AutoPtr<TaskQueue> mLocalQueues[TASK_PRIORITY_COUNT];
    int mIndex = 0;
    // Empty while the worker runs nothing.
    SharedPtr<Task> mRunningTask;
    Scheduler* mOwner = nullptr;
};

// The private state of a scheduler. The counters that every submit and every take change sit on
// a cache line of their own, away from the lock and the queues.
class SchedulerData : public Noncopyable {
public:
    Scheduler::WorkerThreadPriority mWorkerPriority = Scheduler::WORKER_PRIORITY_NORMAL;
    // Tasks submitted and not yet taken, per priority and in total. The total goes up before the
    // push and the priority's count after it, so a worker may briefly see work it cannot find.
    alignas(64) std::atomic<std::int64_t> mPendingPerPriority[TASK_PRIORITY_COUNT] = {};
    std::atomic<std::int64_t> mPendingTotal{0};
    // Guards sleeping and waking, the active count, changes of the parallel limit and the stop flag.
    alignas(64) std::mutex mLock;
    std::condition_variable mWorkCondition;
    std::condition_variable mIdleCondition;
    int mActiveCount = 0;
    // Workers waiting on the work condition; a submit takes the lock to wake them only when some do.
    std::atomic<int> mSleeping{0};
    // Read without the lock by workers looking for a task; changed under it.
    std::atomic<int> mParallelLimit{0};
    std::atomic<bool> mStop{false};
    TaskQueue mGlobalQueues[TASK_PRIORITY_COUNT];
    Array<SchedulerWorkerThreadContext, HeapAllocator, int> mContexts;
    // The workers' kernel thread ids, by index; 0 until the worker has started. A worker's nice
    // value is set by its id.
    std::unique_ptr<std::atomic<pid_t>[]> mThreadIds;
    Stack<Thread, HeapAllocator, int> mThreads;
};

namespace {

// The context of the calling worker thread; null on every other thread. The library is linked
// when the program loads, so the fast static TLS model applies.
thread_local SchedulerWorkerThreadContext* tlWorkerThreadContext __attribute__((tls_model("initial-exec"))) = nullptr;

AutoPtr<Scheduler> gSchedulerInstance;

void checkPriority(TaskPriority priority) {
    if (priority < TASK_PRIORITY_LOWEST || priority > TASK_PRIORITY_HIGHEST) {
        STOP;
    }
}

// How long an idle worker keeps looking for new work before it sleeps: some tens of microseconds.
constexpr int IDLE_SPIN_ROUNDS = 1000;

} // namespace

Scheduler::Scheduler(String const& name, WorkerThreadPriority priority) {
    // Without a readable processor count one worker still runs the submitted work.
    int const workers = std::max(Utils::getLogicalProcessorCount(), 1);
    mData = makeAutoPtr<SchedulerData>();
    SchedulerData& data = *mData;
    data.mActiveCount = workers;
    data.mParallelLimit.store(workers);
    data.mContexts.resize(workers);
    data.mThreadIds = std::make_unique<std::atomic<pid_t>[]>(std::size_t(workers));
    for (int i = 0; i < workers; ++i) {
        SchedulerWorkerThreadContext& context = data.mContexts[i];
        for (AutoPtr<TaskQueue>& queue : context.mLocalQueues) {
            queue = makeAutoPtr<TaskQueue>();
        }
        context.mIndex = i;
        context.mOwner = this;
    }
    try {
        data.mThreads.reserve(workers);
        for (int i = 0; i < workers; ++i) {
            data.mThreads.push(Thread(Thread::Params{WORKER_STACK_SIZE}, [this, i, name] { workerLoop(i, name); }));
        }
        Stack<Handle<pthread_t>, HeapAllocator, int> handles;
        for (Thread const& thread : data.mThreads) {
            handles.push(Handle<pthread_t>(thread.handle()));
        }
        Utils::assignThreadsToProcessors(handles);
        setWorkerThreadsPriority(priority);
    } catch (...) {
        stopAndJoin();
        throw;
    }
}

Scheduler::~Scheduler() {
    stopAndJoin();
}

void Scheduler::stopAndJoin() {
    stop();
    for (Thread& thread : mData->mThreads) {
        thread.join(NULL_OPTIONAL);
    }
}

void Scheduler::startup() {
    if (!gSchedulerInstance) {
        gSchedulerInstance = makeAutoPtr<Scheduler>("_TESSRA_Global_Scheduler_WorkerThread", WORKER_PRIORITY_NORMAL);
    }
}

void Scheduler::shutdown() {
    gSchedulerInstance.deleteResource();
}

Scheduler* Scheduler::highPriorityInstance() {
    return gSchedulerInstance.get();
}

void Scheduler::stop() {
    std::lock_guard<std::mutex> guard(mData->mLock);
    mData->mStop.store(true);
    mData->mWorkCondition.notify_all();
}

void Scheduler::submit(SharedPtr<Task> const& task, TaskPriority priority) {
    checkPriority(priority);
    SchedulerData& data = *mData;
    bool const wake = data.mPendingTotal.fetch_add(1) == 0;

    SchedulerWorkerThreadContext* const context = tlWorkerThreadContext;
    if (context && context->mRunningTask) {
        Task& running = *context->mRunningTask;
        priority = std::max(priority, running.getPriority());
        running.addReference();
        task->setParent(context->mRunningTask);
    }
    task->setPriority(priority);

    try {
        if (context && context->mOwner == this) {
            context->mLocalQueues[priority]->push(task);
        } else {
            data.mGlobalQueues[priority].push(task);
        }
    } catch (...) {
        // The queue could not grow: the task was never queued, so nothing may wait for it.
        if (context && context->mRunningTask) {
            task->setParent(SharedPtr<Task>());
            context->mRunningTask->removeReference();
        }
        data.mPendingTotal.fetch_sub(1);
        throw;
    }
    data.mPendingPerPriority[priority].fetch_add(1);

    // A worker registers as sleeping before it tests the total under the lock, and the total went
    // up before this test, so a worker either sees the work or is counted here and woken; waking
    // after the push lets the woken workers find the task at once.
    if (wake && data.mSleeping.load() > 0) {
        std::lock_guard<std::mutex> guard(data.mLock);
        data.mWorkCondition.notify_all();
    }
}

bool Scheduler::isWorkerThread() {
    return tlWorkerThreadContext != nullptr;
}

Optional<int> Scheduler::getWorkerThreadIndex() {
    SchedulerWorkerThreadContext const* const context = tlWorkerThreadContext;
    return context ? Optional<int>(context->mIndex) : Optional<int>();
}

Scheduler* Scheduler::getWorkerThreadScheduler() {
    SchedulerWorkerThreadContext const* const context = tlWorkerThreadContext;
    return context ? context->mOwner : nullptr;
}

SharedPtr<Task> Scheduler::getCurrentWorkerThreadTask() {
    SchedulerWorkerThreadContext const* const context = tlWorkerThreadContext;
    return context ? context->mRunningTask : SharedPtr<Task>();
}

bool Scheduler::processTasksWhileWaiting() {
    SchedulerWorkerThreadContext const* const context = tlWorkerThreadContext;
    if (!context) {
        return false;
    }
    int const minPriority = context->mRunningTask ? context->mRunningTask->getPriority() : TASK_PRIORITY_LOWEST;
    return context->mOwner->processTask(minPriority);
}

void Scheduler::yieldToHigherTasksPriority() {
    SchedulerWorkerThreadContext const* const context = tlWorkerThreadContext;
    if (!context) {
        return;
    }
    int const minPriority = (context->mRunningTask ? context->mRunningTask->getPriority() : TASK_PRIORITY_LOWEST) + 1;
    while (context->mOwner->processTask(minPriority)) {
    }
}

int Scheduler::parallelWorkerThreadsCount() const {
    return mData->mParallelLimit.load();
}

int Scheduler::maxParallelWorkerThreadsCount() const {
    return mData->mContexts.size();
}

void Scheduler::setParallelWorkerThreadsCount(int count) {
    SchedulerData& data = *mData;
    if (data.mParallelLimit.load() == count) {
        return;
    }
    std::unique_lock<std::mutex> lock(data.mLock);
    data.mIdleCondition.wait(lock, [&data] { return data.mActiveCount == 0; });
    data.mParallelLimit.store(std::clamp(count, 1, std::max(data.mContexts.size(), 1)));
}

void Scheduler::resetParallelWorkerThreadsCount() {
    setParallelWorkerThreadsCount(maxParallelWorkerThreadsCount());
}

bool Scheduler::setWorkerThreadsPriority(WorkerThreadPriority priority) {
    SchedulerData& data = *mData;
    if (priority == data.mWorkerPriority || data.mThreads.empty()) {
        return true;
    }
    // Step 1: the nice value of the level, measured from the process's own (throws for a level
    // outside the five, before any worker changes).
    int const processNice = ThreadNice::processNice();
    int const nice = ThreadNice::niceOfLevel(priority, processNice);
    // Step 2: give it to every worker. A refused value (a more urgent one than the process may
    // take) leaves the worker at the process's own value where the system allows that.
    bool granted = true;
    for (int i = 0; i < data.mThreads.size(); ++i) {
        std::atomic<pid_t>& threadId = data.mThreadIds[std::size_t(i)];
        threadId.wait(0);
        pid_t const tid = threadId.load();
        if (!ThreadNice::setThreadNice(tid, nice)) {
            granted = false;
            ThreadNice::setThreadNice(tid, processNice);
        }
    }
    data.mWorkerPriority = priority;
    return granted;
}

Scheduler::WorkerThreadPriority Scheduler::workerThreadsPriority() const {
    return mData->mWorkerPriority;
}

void Scheduler::workerLoop(int index, String const& name) {
    Utils::setThreadName(name);
    // Denormal results and inputs count as zero in all work of the thread.
    _mm_setcsr(_mm_getcsr() | 0x8000);
    _mm_setcsr(_mm_getcsr() | 0x40);
    SchedulerData& data = *mData;
    tlWorkerThreadContext = &data.mContexts[index];
    std::atomic<pid_t>& threadId = data.mThreadIds[std::size_t(index)];
    threadId.store(ThreadNice::currentThreadId());
    threadId.notify_all();

    auto const mayRun = [&data, index] {
        return data.mStop.load() || (data.mPendingTotal.load() > 0 && data.mParallelLimit.load() > index);
    };
    while (!data.mStop.load()) {
        // Work often follows work closely: a short spin saves the sleep and the wake-up.
        for (int round = 0; round < IDLE_SPIN_ROUNDS && !mayRun(); ++round) {
            _mm_pause();
        }
        if (!mayRun()) {
            std::unique_lock<std::mutex> lock(data.mLock);
            --data.mActiveCount;
            data.mIdleCondition.notify_all();
            data.mSleeping.fetch_add(1);
            data.mWorkCondition.wait(lock, mayRun);
            data.mSleeping.fetch_sub(1);
            ++data.mActiveCount;
        }
        SpinBackoff backoff;
        while (!data.mStop.load(std::memory_order_relaxed) && data.mPendingTotal.load() > 0) {
            if (processTask(TASK_PRIORITY_LOWEST)) {
                backoff.reset();
            } else {
                backoff.pause();
            }
        }
    }
}

bool Scheduler::processTask(int minPriority) {
    SharedPtr<Task> found;
    if (!getTask(found, minPriority)) {
        return false;
    }
    SchedulerWorkerThreadContext& context = *tlWorkerThreadContext;
    SchedulerData& data = *mData;
    SharedPtr<Task> saved = std::exchange(context.mRunningTask, std::move(found));
    data.mPendingPerPriority[context.mRunningTask->getPriority()].fetch_sub(1);
    data.mPendingTotal.fetch_sub(1);

    for (;;) {
        Task& running = *context.mRunningTask;
        SharedPtr<Task> next;
        try {
            next = running.processWrapper();
        } catch (...) {
            running.setException(std::current_exception());
        }
        if (!next) {
            running.removeReference();
            break;
        }
        if (next.get() == &running) {
            continue;
        }
        // The continuation carries the task's count of 1 and finishes it when it finishes.
        next->setParent(context.mRunningTask);
        next->setPriority(running.getPriority());
        context.mRunningTask = std::move(next);
    }
    context.mRunningTask = std::move(saved);
    return true;
}

bool Scheduler::getTask(SharedPtr<Task>& out, int minPriority) {
    SchedulerData const& data = *mData;
    for (int priority = TASK_PRIORITY_HIGHEST; priority >= minPriority; --priority) {
        if (data.mPendingPerPriority[priority].load(std::memory_order_relaxed) <= 0) {
            continue;
        }
        if (getTaskFromLocalQueue(out, priority) || stealTask(out, priority) || getTaskFromGlobalQueue(out, priority)) {
            return true;
        }
    }
    return false;
}

bool Scheduler::getTaskFromLocalQueue(SharedPtr<Task>& out, int priority) {
    TaskQueue& queue = *tlWorkerThreadContext->mLocalQueues[priority];
    return !queue.looksEmpty() && queue.popBack(out);
}

bool Scheduler::stealTask(SharedPtr<Task>& out, int priority) {
    SchedulerData& data = *mData;
    int const limit = data.mParallelLimit.load(std::memory_order_relaxed);
    int const self = tlWorkerThreadContext->mIndex;
    for (int k = 1; k < limit; ++k) {
        int const victim = (self + k) % limit;
        if (victim == self) {
            continue;
        }
        TaskQueue& queue = *data.mContexts[victim].mLocalQueues[priority];
        if (!queue.looksEmpty() && queue.popFront(out)) {
            return true;
        }
    }
    return false;
}

bool Scheduler::getTaskFromGlobalQueue(SharedPtr<Task>& out, int priority) {
    TaskQueue& queue = mData->mGlobalQueues[priority];
    return !queue.looksEmpty() && queue.popFront(out);
}

} // namespace Tessra
