#pragma once

#include "base/common/Object.h"
#include "base/common/SharedPtr.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

namespace Tessra {

// The queue level of a task; 4 is the most urgent, a new task has 2.
enum TaskPriority : std::int32_t {
    TASK_PRIORITY_LOWEST = 0,
    TASK_PRIORITY_LOW = 1,
    TASK_PRIORITY_NORMAL = 2,
    TASK_PRIORITY_HIGH = 3,
    TASK_PRIORITY_HIGHEST = 4,
};

constexpr int TASK_PRIORITY_COUNT = 5;

// The unit of work of the scheduler. A worker runs process() once; it may hand back a continuation
// that runs next in its place. A task submitted from a worker becomes a child of the task that
// worker runs, and a task is finished only when it and all its descendants are. The first
// exception thrown by the task or by any descendant, at any depth, is kept and rethrown to whoever
// waits for the task once the whole tree under it has finished.
//
// Tasks are always held through SharedPtr<Task> (makeSharedPtr or makeTask).
class Task : public Polymorphic, public Noncopyable, public EnableSharedFromThis<Task> {
public:
    Task();
    ~Task() override;

    // The work. Returns a continuation, the task itself to run again, or an empty pointer.
    virtual SharedPtr<Task> process() = 0;

    // What the scheduler calls instead of process(): skips a cancelled task, else marks the start.
    SharedPtr<Task> processWrapper();

    // Prevents the start of a task that has not started yet; returns whether it is cancelled.
    bool cancel();

    bool isFinished() const { return mPendingCount.load() == 0; }

    // Waits until the task and all its descendants have finished, then rethrows the first
    // exception of the tree if there is one. A worker thread runs other tasks meanwhile.
    void wait() const;

    // Waits at most `ms` milliseconds and returns whether the task has finished; a finished task's
    // exception is rethrown. With `ms` of 0 or less it neither waits nor rethrows.
    bool waitFor(long long ms) const;

    // Waits at most `ms` milliseconds for the start; returns whether the task has started.
    bool waitTillStarted(long long ms) const;

    // Inside process(): waits until every child has finished, then rethrows the first exception
    // of the descendants if there is one.
    void waitForAllSubtasks() const;

    // Inside process(): lets the calling worker run the queued tasks of a higher priority.
    void yield() const;

    // Counting and exception reports; called by the scheduler only.
    void addReference() { mPendingCount.fetch_add(1); }
    void removeReference();
    void setParent(SharedPtr<Task> const& parent) { mParent = parent; }
    void setException(std::exception_ptr const& exception);
    void setSubtaskException(std::exception_ptr const& exception);

    TaskPriority getPriority() const { return mPriority; }
    void setPriority(TaskPriority priority) { mPriority = priority; }

    bool isRoot() const { return !mParent; }
    std::uint64_t rootTaskId() const;

    // The index of the calling worker thread within its scheduler; throws on any other thread.
    int getWorkerThreadIndex() const;

private:
    enum class State : std::uint8_t { NEW, STARTED, CANCELLED };

    // The process-wide id counter: the first task gets 0.
    static std::uint64_t nextId();

    // Wakes the waiters of the condition, if any sleep on it.
    void notifyWaiters() const;
    // Records the exception of a descendant; returns whether it became the task's first one.
    bool recordSubtaskException(std::exception_ptr const& exception);
    void rethrowIfFailed() const;

    template <typename Predicate>
    void blockUntil(Predicate const& predicate) const;
    template <typename Predicate>
    bool blockUntil(Predicate const& predicate, long long ms) const;
    template <typename Predicate>
    bool helpUntil(Predicate const& predicate, long long ms) const;

    SharedPtr<Task> mParent;
    // 1 for the task itself plus 1 for every unfinished child; 0 means finished.
    std::atomic<std::int32_t> mPendingCount{1};
    // The first exception of the task or of any descendant, which a waiter gets.
    std::exception_ptr mException;
    // The first exception of any descendant, which waitForAllSubtasks rethrows.
    std::exception_ptr mSubtaskException;
    std::atomic<bool> mFailed{false};
    TaskPriority mPriority = TASK_PRIORITY_NORMAL;
    std::atomic<State> mState{State::NEW};
    std::uint64_t const mId;
    // Threads sleeping on the condition; finishing and starting skip the lock while it is 0.
    mutable std::atomic<std::int32_t> mSleepers{0};
    mutable std::mutex mMutex;
    mutable std::condition_variable mCondition;
};

} // namespace Tessra
