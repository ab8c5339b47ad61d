#include "base/thread/Task.h"

#include "base/thread/Scheduler.h"
#include "base/thread/Spin.h"

#include <chrono>

namespace Tessra {

namespace {

using Clock = std::chrono::steady_clock;

long long elapsedMs(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace

Task::Task() : mId(nextId()) {}

Task::~Task() = default;

std::uint64_t Task::nextId() {
    static std::atomic<std::uint64_t> sNextTaskId{0};
    return sNextTaskId.fetch_add(1);
}

SharedPtr<Task> Task::processWrapper() {
    State expected = State::NEW;
    if (mState.compare_exchange_strong(expected, State::STARTED)) {
        notifyWaiters();
    } else if (expected == State::CANCELLED) {
        return SharedPtr<Task>();
    }
    // A task that returned itself comes back here already started.
    return process();
}

bool Task::cancel() {
    State expected = State::NEW;
    mState.compare_exchange_strong(expected, State::CANCELLED);
    return mState.load() == State::CANCELLED;
}

void Task::removeReference() {
    if (mPendingCount.fetch_sub(1) != 1) {
        return;
    }
    if (mParent) {
        mParent->removeReference();
    }
    notifyWaiters();
}

void Task::notifyWaiters() const {
    // A sleeper registers before it tests its predicate under the lock, and the state it waits
    // for is published before this test, so either it sees the change or it is counted here.
    if (mSleepers.load() == 0) {
        return;
    }
    { std::lock_guard<std::mutex> guard(mMutex); }
    mCondition.notify_all();
}

void Task::setException(std::exception_ptr const& exception) {
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (!mException) {
            mException = exception;
            mFailed.store(true);
            first = true;
        }
    }
    if (first && mParent) {
        mParent->setSubtaskException(exception);
    }
}

void Task::setSubtaskException(std::exception_ptr const& exception) {
    // Climbs while the exception is the first one of each ancestor; an ancestor that already has
    // one passed that one up before.
    Task* task = this;
    while (task && task->recordSubtaskException(exception)) {
        task = task->mParent.get();
    }
}

bool Task::recordSubtaskException(std::exception_ptr const& exception) {
    std::lock_guard<std::mutex> guard(mMutex);
    if (!mSubtaskException) {
        mSubtaskException = exception;
    }
    if (mException) {
        return false;
    }
    mException = exception;
    mFailed.store(true);
    return true;
}

void Task::rethrowIfFailed() const {
    if (!mFailed.load()) {
        return;
    }
    std::exception_ptr exception;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        exception = mException;
    }
    std::rethrow_exception(exception);
}

template <typename Predicate>
void Task::blockUntil(Predicate const& predicate) const {
    std::unique_lock<std::mutex> lock(mMutex);
    mSleepers.fetch_add(1);
    mCondition.wait(lock, predicate);
    mSleepers.fetch_sub(1);
}

template <typename Predicate>
bool Task::blockUntil(Predicate const& predicate, long long ms) const {
    Clock::time_point const deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(mMutex);
    mSleepers.fetch_add(1);
    bool const reached = mCondition.wait_until(lock, deadline, predicate);
    mSleepers.fetch_sub(1);
    return reached;
}

// A worker never blocks: it runs queued tasks while it waits, so it helps with the work it waits
// for. A negative `ms` waits without limit; a long task run meanwhile can overrun the limit.
template <typename Predicate>
bool Task::helpUntil(Predicate const& predicate, long long ms) const {
    Clock::time_point const start = Clock::now();
    SpinBackoff backoff;
    while (!predicate()) {
        if (ms >= 0 && elapsedMs(start) > ms) {
            return false;
        }
        if (Scheduler::processTasksWhileWaiting()) {
            backoff.reset();
        } else {
            backoff.pause();
        }
    }
    return true;
}

void Task::wait() const {
    auto const finished = [this] { return mPendingCount.load() == 0; };
    if (Scheduler::isWorkerThread()) {
        helpUntil(finished, -1);
    } else if (!finished()) {
        blockUntil(finished);
    }
    rethrowIfFailed();
}

bool Task::waitFor(long long ms) const {
    if (ms <= 0) {
        return isFinished();
    }
    auto const finished = [this] { return mPendingCount.load() == 0; };
    if (Scheduler::isWorkerThread()) {
        helpUntil(finished, ms);
    } else if (!finished()) {
        blockUntil(finished, ms);
    }
    // The exception is handed over only once the whole tree has finished: pieces still running
    // may use state that the caller would give up on leaving.
    if (!isFinished()) {
        return false;
    }
    rethrowIfFailed();
    return true;
}

bool Task::waitTillStarted(long long ms) const {
    auto const started = [this] { return mState.load() == State::STARTED; };
    if (ms <= 0 || started()) {
        return started();
    }
    if (Scheduler::isWorkerThread()) {
        return helpUntil(started, ms);
    }
    return blockUntil(started, ms);
}

void Task::waitForAllSubtasks() const {
    helpUntil([this] { return mPendingCount.load() <= 1; }, -1);
    std::exception_ptr exception;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        exception = mSubtaskException;
    }
    if (exception) {
        std::rethrow_exception(exception);
    }
}

void Task::yield() const {
    Scheduler::yieldToHigherTasksPriority();
}

std::uint64_t Task::rootTaskId() const {
    Task const* task = this;
    while (task->mParent) {
        task = task->mParent.get();
    }
    return task->mId;
}

int Task::getWorkerThreadIndex() const {
    return Scheduler::getWorkerThreadIndex().value();
}

} // namespace Tessra
