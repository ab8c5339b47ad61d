#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"
#include "base/common/Optional.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"
#include "base/thread/Task.h"

#include <cstdint>

namespace Tessra {

class SchedulerData;

// A pool of worker threads, one per logical processor, running tasks from five priority levels.
// A thread that is no worker of this scheduler submits into the global queue of the task's
// priority; a worker submits into its own local queue and the new task becomes a child of the task
// it runs. Workers take their own newest task first, steal the oldest tasks of the others and take
// from the global queues oldest first, always the most urgent level first. Worker threads run with
// flush-to-zero and denormals-are-zero set.
class Scheduler : public Noncopyable {
public:
    // Scheduling priority of the worker threads: nice values around the process's own
    // (base/thread/ThreadNice.h).
    enum WorkerThreadPriority : std::int32_t {
        WORKER_PRIORITY_LOW = -2,
        WORKER_PRIORITY_BELOW_NORMAL = -1,
        WORKER_PRIORITY_NORMAL = 0,
        WORKER_PRIORITY_ABOVE_NORMAL = 1,
        WORKER_PRIORITY_HIGH = 2,
    };

    static constexpr std::uint64_t WORKER_STACK_SIZE = 3145728;

    // Starts the workers, all named `name`, and applies `priority` to them.
    Scheduler(String const& name, WorkerThreadPriority priority);
    // Stops the workers after the tasks they are running; tasks still queued are dropped unrun.
    ~Scheduler();

    // The process-wide scheduler, made by startup() and destroyed by shutdown().
    static void startup();
    static void shutdown();
    static Scheduler* highPriorityInstance();

    void submit(SharedPtr<Task> const& task, TaskPriority priority);

    // Queries about the calling thread.
    static bool isWorkerThread();
    static Optional<int> getWorkerThreadIndex();
    static Scheduler* getWorkerThreadScheduler();
    static SharedPtr<Task> getCurrentWorkerThreadTask();

    // On a worker thread: runs at most one queued task (with its continuations) of at least the
    // running task's priority; returns whether it ran one. Elsewhere it runs nothing.
    static bool processTasksWhileWaiting();
    // On a worker thread: runs queued tasks of a priority above the running task's until none is
    // left.
    static void yieldToHigherTasksPriority();

    // Only workers with an index below this limit take tasks.
    int parallelWorkerThreadsCount() const;
    int maxParallelWorkerThreadsCount() const;
    // Sets the limit, clamped to 1 ... the number of workers, once every worker is idle; so only
    // threads that are no workers of this scheduler call it.
    void setParallelWorkerThreadsCount(int count);
    void resetParallelWorkerThreadsCount();

    // Gives every worker the nice value of the level, unless the level is the one last applied
    // (the workers start with the process's own). Returns false when the system refused the value
    // (a more urgent one than this process may take): the workers then run at the process's own
    // value, or stay where they are when even that is more urgent than the process may set.
    // Throws STOP for a level outside the five.
    bool setWorkerThreadsPriority(WorkerThreadPriority priority);
    WorkerThreadPriority workerThreadsPriority() const;

    // Sets the stop flag and wakes every sleeping worker.
    void stop();

private:
    void stopAndJoin();
    void workerLoop(int index, String const& name);
    bool processTask(int minPriority);
    bool getTask(SharedPtr<Task>& out, int minPriority);
    bool getTaskFromLocalQueue(SharedPtr<Task>& out, int priority);
    bool stealTask(SharedPtr<Task>& out, int priority);
    bool getTaskFromGlobalQueue(SharedPtr<Task>& out, int priority);

    AutoPtr<SchedulerData> mData;
};

} // namespace Tessra
