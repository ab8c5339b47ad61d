/*
 * Runs lambda tasks on real worker threads and checks the limit on active workers, thread
 * settings, priorities, parent and child tasks, and teardown. Several tests control timing with a
 * Gate: a task blocks in `pass()` until the test has queued what it needs and calls `open()`.
 * Tasks report through captured locals, so a test has to wait for its tasks before it reads them.
 * A task submitted from inside another becomes its child, and waiting for the parent also covers
 * the child.
 */
#include "base/common/Exception.h"
#include "base/thread/Scheduler.h"
#include "base/thread/ThreadUtils.h"
#include "tests/base/thread/TestTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace Tessra {
namespace {

using Testing::eventually;
using Testing::Gate;
using Testing::lambdaTask;

class SchedulerTest : public ::testing::Test {
protected:
    Scheduler mScheduler{"SchedulerTest", Scheduler::WORKER_PRIORITY_NORMAL};

    // Keeps every allowed worker inside a task until the gate opens.
    std::vector<SharedPtr<Task>> occupyWorkers(Gate& gate) {
        // Lives only as long as this call. The tasks touch it before they block at the gate, and
        // the call waits until it has reached the limit, so what the tasks do after the gate does
        // not use it.
        std::atomic<int> started{0};
        std::vector<SharedPtr<Task>> tasks;
        // One task per allowed worker is enough: a worker blocked at the gate cannot take a second
        // one. With a limit of 4, `started` reaches 4 when all four are held.
        for (int i = 0; i < mScheduler.parallelWorkerThreadsCount(); ++i) {
            tasks.push_back(lambdaTask([&gate, &started] {
                ++started;
                gate.pass();
            }));
            mScheduler.submit(tasks.back(), TASK_PRIORITY_HIGHEST);
        }
        EXPECT_TRUE(eventually([&] { return started.load() == mScheduler.parallelWorkerThreadsCount(); }));
        return tasks;
    }
};

TEST_F(SchedulerTest, WorkerCountFollowsTheProcessorsAndIsTheInitialLimit) {
    EXPECT_EQ(std::max(Utils::getLogicalProcessorCount(), 1), mScheduler.maxParallelWorkerThreadsCount());
    EXPECT_EQ(mScheduler.maxParallelWorkerThreadsCount(), mScheduler.parallelWorkerThreadsCount());
}

TEST_F(SchedulerTest, ParallelLimitIsClampedToOneAndTheWorkerCount) {
    int const workers = mScheduler.maxParallelWorkerThreadsCount();
    struct Case {
        int requested;
        int expected;
    };
    // On a machine with 8 workers, 1000 becomes 8 and both 0 and -5 become 1. The expected value
    // for 2 is a minimum because a single-processor machine has one worker.
    for (Case const c : {Case{0, 1}, Case{1000, workers}, Case{-5, 1}, Case{1, 1}, Case{2, std::min(2, workers)},
                         Case{workers, workers}}) {
        SCOPED_TRACE(c.requested);
        mScheduler.setParallelWorkerThreadsCount(c.requested);
        EXPECT_EQ(c.expected, mScheduler.parallelWorkerThreadsCount());
    }
    mScheduler.setParallelWorkerThreadsCount(1);
    mScheduler.resetParallelWorkerThreadsCount();
    EXPECT_EQ(workers, mScheduler.parallelWorkerThreadsCount());
}

// Changing the limit waits until every worker is idle; setting the current value does not.
TEST_F(SchedulerTest, SettingTheCurrentLimitReturnsWhileWorkersAreBusy) {
    Gate gate;
    std::vector<SharedPtr<Task>> const busy = occupyWorkers(gate);
    std::atomic<bool> sameReturned{false};
    std::atomic<bool> changedReturned{false};
    // Each setter runs on its own thread, because a call that blocked the test thread here would
    // keep the gate from being opened.
    std::thread same([&] {
        mScheduler.setParallelWorkerThreadsCount(mScheduler.parallelWorkerThreadsCount());
        sameReturned = true;
    });
    EXPECT_TRUE(eventually([&] { return sameReturned.load(); }));
    std::thread changed([&] {
        mScheduler.setParallelWorkerThreadsCount(1);
        changedReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(changedReturned);
    // Must come before the joins: the second setter returns after the workers have left their
    // tasks.
    gate.open();
    same.join();
    changed.join();
    EXPECT_EQ(1, mScheduler.parallelWorkerThreadsCount());
}

TEST_F(SchedulerTest, OnlyWorkersBelowTheLimitRunTasks) {
    mScheduler.setParallelWorkerThreadsCount(2);
    std::mutex mutex;
    std::vector<int> indices;
    std::vector<SharedPtr<Task>> tasks;
    for (int i = 0; i < 200; ++i) {
        tasks.push_back(lambdaTask([&] {
            // The pause keeps a worker busy long enough for others to take some of the 200 tasks,
            // so a worker with index 2 or above would have a chance to show up.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            std::lock_guard<std::mutex> guard(mutex);
            indices.push_back(Scheduler::getWorkerThreadIndex().value());
        }));
        mScheduler.submit(tasks.back(), TASK_PRIORITY_NORMAL);
    }
    for (SharedPtr<Task> const& task : tasks) {
        task->wait();
    }
    for (int const index : indices) {
        EXPECT_LT(index, 2);
    }
}

TEST_F(SchedulerTest, WorkerPriorityLevels) {
    mScheduler.setWorkerThreadsPriority(Scheduler::WORKER_PRIORITY_NORMAL);
    EXPECT_EQ(Scheduler::WORKER_PRIORITY_NORMAL, mScheduler.workerThreadsPriority());
    for (Scheduler::WorkerThreadPriority const level :
         {Scheduler::WORKER_PRIORITY_LOW, Scheduler::WORKER_PRIORITY_BELOW_NORMAL, Scheduler::WORKER_PRIORITY_ABOVE_NORMAL,
          Scheduler::WORKER_PRIORITY_HIGH, Scheduler::WORKER_PRIORITY_NORMAL}) {
        mScheduler.setWorkerThreadsPriority(level);
        EXPECT_EQ(level, mScheduler.workerThreadsPriority());
    }
    try {
        // The cast yields a value that the setter refuses. `rfind("STOP@", 0)` can match at
        // position 0 alone, so this tests the start of the message. The level set before stays in
        // force.
        mScheduler.setWorkerThreadsPriority(static_cast<Scheduler::WorkerThreadPriority>(3));
        FAIL() << "no exception";
    } catch (Exception const& e) {
        EXPECT_EQ(0, std::string(e.what()).rfind("STOP@", 0)) << e.what();
    }
    EXPECT_EQ(Scheduler::WORKER_PRIORITY_NORMAL, mScheduler.workerThreadsPriority());
}

TEST_F(SchedulerTest, SubmitRejectsAPriorityOutsideTheFiveLevels) {
    // Priorities run from 0 to 4, so -1 and 5 are the nearest values on either side. The valid
    // submission afterwards shows that the scheduler still works.
    for (int const priority : {-1, 5}) {
        EXPECT_THROW(mScheduler.submit(lambdaTask([] {}), static_cast<TaskPriority>(priority)), Exception);
    }
    SharedPtr<Task> const task = lambdaTask([] {});
    mScheduler.submit(task, TASK_PRIORITY_LOWEST);
    task->wait();
}

TEST_F(SchedulerTest, WorkersKnowTheirSchedulerNameAndFloatingPointMode) {
    // In the SSE control register, 0x8000 flushes denormal results to zero and 0x0040 treats
    // denormal inputs as zero. The caller's bits are kept for comparison at the end, since each
    // thread has its own register.
    unsigned const mainMode = _mm_getcsr() & 0x8040u;
    std::atomic<bool> worker{false};
    std::atomic<Scheduler*> owner{nullptr};
    std::atomic<unsigned> mode{0};
    std::atomic<bool> denormalFlushed{false};
    std::string name;
    SharedPtr<Task> const task = lambdaTask([&] {
        worker = Scheduler::isWorkerThread();
        owner = Scheduler::getWorkerThreadScheduler();
        mode = _mm_getcsr() & 0x8040u;
        // 1e-39 lies below the smallest normal float, about 1.18e-38, so it is denormal.
        // `volatile` keeps the multiplication from being worked out at compile time.
        volatile float const tiny = 1e-39f;
        denormalFlushed = tiny * 1.0f == 0.0f;
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        name = buffer;
    });
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    task->wait();
    EXPECT_TRUE(worker);
    EXPECT_EQ(&mScheduler, owner.load());
    EXPECT_EQ(0x8040u, mode.load());
    EXPECT_TRUE(denormalFlushed);
    // The thread's name must be a prefix of the expected one, not the reverse, because Linux cuts
    // thread names to 15 characters. An empty name would pass this too, hence the next check.
    EXPECT_EQ(0, std::string("SchedulerTest").rfind(name, 0)) << name;
    EXPECT_FALSE(name.empty());

    // The test thread belongs to no scheduler, so the same queries give false, empty or null here.
    EXPECT_FALSE(Scheduler::isWorkerThread());
    EXPECT_FALSE(Scheduler::getWorkerThreadIndex().hasValue());
    EXPECT_EQ(nullptr, Scheduler::getWorkerThreadScheduler());
    EXPECT_FALSE(Scheduler::getCurrentWorkerThreadTask());
    EXPECT_FALSE(Scheduler::processTasksWhileWaiting());
    EXPECT_EQ(mainMode, _mm_getcsr() & 0x8040u);
}

// Submitted from a worker running a priority-3 task, a priority-1 task becomes its child and is
// queued and run at priority 3; from any other thread the task keeps its priority and has no parent.
TEST_F(SchedulerTest, ChildTakesAtLeastThePriorityOfTheRunningTask) {
    std::atomic<int> childPriority{-1};
    std::atomic<bool> childIsRoot{true};
    std::atomic<std::uint64_t> childRoot{0};
    SharedPtr<Task> const parent = lambdaTask([&] {
        SharedPtr<Task> const child = lambdaTask([&] {
            SharedPtr<Task> const self = Scheduler::getCurrentWorkerThreadTask();
            childPriority = self->getPriority();
            childIsRoot = self->isRoot();
            childRoot = self->rootTaskId();
        });
        Scheduler::getWorkerThreadScheduler()->submit(child, TASK_PRIORITY_LOW);
        EXPECT_EQ(TASK_PRIORITY_HIGH, child->getPriority());
    });
    mScheduler.submit(parent, TASK_PRIORITY_HIGH);
    parent->wait();
    EXPECT_EQ(TASK_PRIORITY_HIGH, childPriority.load());
    EXPECT_FALSE(childIsRoot);
    EXPECT_EQ(parent->rootTaskId(), childRoot.load());

    SharedPtr<Task> const root = lambdaTask([] {});
    mScheduler.submit(root, TASK_PRIORITY_LOW);
    root->wait();
    EXPECT_EQ(TASK_PRIORITY_LOW, root->getPriority());
    EXPECT_TRUE(root->isRoot());
}

TEST_F(SchedulerTest, IdleWorkerRunsTheMostUrgentTaskFirst) {
    // With one worker the tasks run one after another, so `order` shows which task was chosen
    // first and not a race between threads.
    mScheduler.setParallelWorkerThreadsCount(1);
    Gate gate;
    std::vector<SharedPtr<Task>> const busy = occupyWorkers(gate);
    std::mutex mutex;
    std::vector<int> order;
    auto const record = [&](int priority) {
        return lambdaTask([&mutex, &order, priority] {
            std::lock_guard<std::mutex> guard(mutex);
            order.push_back(priority);
        });
    };
    SharedPtr<Task> const low = record(0);
    SharedPtr<Task> const high = record(4);
    // The less urgent task goes in first; running in order of submission would give {0, 4}.
    mScheduler.submit(low, TASK_PRIORITY_LOWEST);
    mScheduler.submit(high, TASK_PRIORITY_HIGHEST);
    gate.open();
    low->wait();
    high->wait();
    EXPECT_EQ((std::vector<int>{4, 0}), order);
}

// A worker waiting inside a priority-3 task runs only work of priority 3 or more meanwhile.
TEST_F(SchedulerTest, WaitingWorkerRunsOnlyTasksOfAtLeastItsPriority) {
    mScheduler.setParallelWorkerThreadsCount(1);
    Gate submitted;
    std::atomic<bool> lowRan{false};
    std::atomic<bool> highRan{false};
    bool lowRanDuringWait = true;
    bool highRanDuringWait = false;
    SharedPtr<Task> const waiter = lambdaTask([&] {
        submitted.pass();
        SharedPtr<Task> const child = lambdaTask([] {});
        Scheduler::getWorkerThreadScheduler()->submit(child, TASK_PRIORITY_NORMAL);
        // Waiting lets this worker take queued tasks. The child was raised to priority 3, the
        // urgent task has 4 and runs ahead of it, while the task of priority 0 has to stay queued.
        child->wait();
        lowRanDuringWait = lowRan;
        highRanDuringWait = highRan;
    });
    mScheduler.submit(waiter, TASK_PRIORITY_HIGH);
    // Both tasks are queued once the single worker is inside the waiter; queued sooner, the urgent
    // one could run before the wait being tested.
    ASSERT_TRUE(waiter->waitTillStarted(5000));
    SharedPtr<Task> const low = lambdaTask([&lowRan] { lowRan = true; });
    SharedPtr<Task> const high = lambdaTask([&highRan] { highRan = true; });
    mScheduler.submit(low, TASK_PRIORITY_LOWEST);
    mScheduler.submit(high, TASK_PRIORITY_HIGHEST);
    submitted.open();
    waiter->wait();
    low->wait();
    EXPECT_TRUE(highRanDuringWait);
    EXPECT_FALSE(lowRanDuringWait);
}

// A worker of one scheduler submitting to another puts the task into that scheduler's global
// queue; the task still counts as a child of the running task.
TEST_F(SchedulerTest, SubmitFromAnotherSchedulersWorker) {
    Scheduler other("OtherScheduler", Scheduler::WORKER_PRIORITY_NORMAL);
    std::atomic<Scheduler*> ranOn{nullptr};
    std::atomic<bool> childDone{false};
    bool parentFinishedEarly = true;
    SharedPtr<Task> const parent = lambdaTask([&] {
        other.submit(lambdaTask([&] {
                         // The pause lets the parent's body return well before the child ends, so
                         // a parent that did not count this child would be seen finishing early.
                         std::this_thread::sleep_for(std::chrono::milliseconds(30));
                         ranOn = Scheduler::getWorkerThreadScheduler();
                         childDone = true;
                     }),
                     TASK_PRIORITY_NORMAL);
    });
    mScheduler.submit(parent, TASK_PRIORITY_NORMAL);
    parent->wait();
    parentFinishedEarly = !childDone;
    EXPECT_FALSE(parentFinishedEarly);
    EXPECT_EQ(&other, ranOn.load());
}

// Adds the integers from `begin` up to but not including `end`. It halves the range `depth` times
// and submits each half as a task, so it must run on a worker thread when `depth` is above 0. For
// 0, 8 and depth 1, the halves 0 to 3 and 4 to 7 give 6 + 22 = 28.
int64_t recursiveSum(int64_t begin, int64_t end, int depth) {
    if (depth == 0) {
        int64_t sum = 0;
        for (int64_t i = begin; i < end; ++i) {
            sum += i;
        }
        return sum;
    }
    int64_t const mid = begin + (end - begin) / 2;
    int64_t lower = 0;
    int64_t upper = 0;
    Scheduler& scheduler = *Scheduler::getWorkerThreadScheduler();
    SharedPtr<Task> const lowerTask = lambdaTask([&] { lower = recursiveSum(begin, mid, depth - 1); });
    SharedPtr<Task> const upperTask = lambdaTask([&] { upper = recursiveSum(mid, end, depth - 1); });
    scheduler.submit(lowerTask, TASK_PRIORITY_NORMAL);
    scheduler.submit(upperTask, TASK_PRIORITY_NORMAL);
    // Both halves write into locals of this call, so it cannot return before both have finished.
    lowerTask->wait();
    upperTask->wait();
    return lower + upper;
}

// Every task waits for its two children; the waiting workers run the queued tasks meanwhile, so
// two workers get through a tree twenty levels deep.
TEST_F(SchedulerTest, RecursiveParallelSumOnTwoWorkersFinishes) {
    mScheduler.setParallelWorkerThreadsCount(2);
#ifdef __SANITIZE_THREAD__
    // Two million tasks take minutes under the sanitizer; a shallower tree checks the same waits.
    constexpr int DEPTH = 14;
#else
    // Gives 2^20 leaves of four numbers each and 2^21 - 1 tasks in all.
    constexpr int DEPTH = 20;
#endif
    constexpr int64_t COUNT = int64_t(1) << 22;
    int64_t sum = 0;
    SharedPtr<Task> const root = lambdaTask([&sum] { sum = recursiveSum(0, COUNT, DEPTH); });
    mScheduler.submit(root, TASK_PRIORITY_NORMAL);
    root->wait();
    EXPECT_EQ(COUNT * (COUNT - 1) / 2, sum);
}

// Many threads submit and wait at once; every task runs exactly once.
TEST_F(SchedulerTest, ConcurrentSubmittersAndWaiters) {
    constexpr int THREADS = 6;
    constexpr int TASKS = 2000;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([this, &runs] {
            std::vector<SharedPtr<Task>> tasks;
            for (int i = 0; i < TASKS; ++i) {
                tasks.push_back(lambdaTask([&runs] {
                    // This inner task is not kept anywhere, but it is a child of the outer one, so
                    // waiting for the outer task also waits for it. The total is 6 * 2000 * 2 =
                    // 24000 runs.
                    Scheduler::getWorkerThreadScheduler()->submit(lambdaTask([&runs] { ++runs; }),
                                                                  TASK_PRIORITY_NORMAL);
                    ++runs;
                }));
                mScheduler.submit(tasks.back(), static_cast<TaskPriority>(i % TASK_PRIORITY_COUNT));
            }
            for (SharedPtr<Task> const& task : tasks) {
                task->wait();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(THREADS * TASKS * 2, runs.load());
}

// Destroying a scheduler lets running tasks finish and releases queued ones without running them.
TEST(SchedulerLifetimeTest, DestructionReleasesQueuedTasksUnrun) {
    // Each queued task holds a copy of the token, so a use count of 1 at the end shows that all
    // 100 were released.
    auto const token = std::make_shared<int>(0);
    std::atomic<int> runs{0};
    Gate gate;
    {
        Scheduler scheduler("Lifetime", Scheduler::WORKER_PRIORITY_NORMAL);
        scheduler.setParallelWorkerThreadsCount(1);
        SharedPtr<Task> const blocker = lambdaTask([&gate] { gate.pass(); });
        scheduler.submit(blocker, TASK_PRIORITY_NORMAL);
        ASSERT_TRUE(blocker->waitTillStarted(5000));
        for (int i = 0; i < 100; ++i) {
            scheduler.submit(lambdaTask([token, &runs] { ++runs; }), TASK_PRIORITY_NORMAL);
        }
        // Stopping comes before the gate opens; otherwise the freed worker could start on the
        // queued tasks.
        scheduler.stop();
        gate.open();
    }
    EXPECT_EQ(0, runs.load());
    EXPECT_EQ(1, token.use_count());
}

TEST(SchedulerLifetimeTest, ProcessWideInstance) {
    if (Scheduler::highPriorityInstance()) {
        GTEST_SKIP() << "the library's start-up already made the process-wide scheduler";
    }
    Scheduler::startup();
    Scheduler* const instance = Scheduler::highPriorityInstance();
    ASSERT_NE(nullptr, instance);
    std::string name;
    SharedPtr<Task> const task = lambdaTask([&name] {
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        name = buffer;
    });
    instance->submit(task, TASK_PRIORITY_NORMAL);
    task->wait();
    EXPECT_EQ(0, std::string("_TESSRA_Global_Scheduler_WorkerThread").rfind(name, 0)) << name;
    Scheduler::shutdown();
    EXPECT_EQ(nullptr, Scheduler::highPriorityInstance());
}

} // namespace
} // namespace Tessra
