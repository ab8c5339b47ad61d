/*
 * Runs parallel loops on a real scheduler and checks that an index is neither lost nor repeated,
 * whatever the worker limit, range, grain or time-out. The loop bodies record into atomic counters
 * captured by reference, and the test reads these only after the loop has returned or its task has
 * been waited for. Other tests pin down which thread does the work, how nested loops get by with
 * few workers, and how an exception thrown in one piece reaches the caller or the waiter while the
 * remaining pieces still run.
 */
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "tests/base/thread/TestTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using Testing::eventually;
using Testing::Gate;
using Testing::lambdaTask;

// GoogleTest builds a new fixture for each test, so a worker limit set in one test does not carry
// over to the next.
class ParallelForTest : public ::testing::Test {
protected:
    Scheduler mScheduler{"ParallelForTest", Scheduler::WORKER_PRIORITY_NORMAL};
};

// Counts the calls per index of a range.
class Visits {
public:
    // The counters start at zero. Atomics can be neither copied nor moved, so the vector gets its
    // final size here and cannot grow later.
    explicit Visits(std::size_t count) : mCounts(count) {}

    // Relaxed order is enough, because only the increment itself must be atomic; the tests read
    // the counts after the loop is done. The index is not range-checked, so callers must map their
    // range onto 0 to count - 1.
    void operator()(std::size_t index) { mCounts[index].fetch_add(1, std::memory_order_relaxed); }

    // The number of indices not visited exactly once.
    std::size_t wrong() const {
        // A missed index (0) and a repeated one (2) add one each, so they cannot cancel out as
        // they would in a plain sum.
        std::size_t wrong = 0;
        for (std::atomic<int> const& count : mCounts) {
            wrong += count.load() != 1;
        }
        return wrong;
    }

    // Used where the number of calls matters, as when a throw leaves some indices unvisited.
    int total() const {
        int total = 0;
        for (std::atomic<int> const& count : mCounts) {
            total += count.load();
        }
        return total;
    }

private:
    std::vector<std::atomic<int>> mCounts;
};

TEST_F(ParallelForTest, VisitsEveryIndexOnceForEveryWorkerLimit) {
    // With a grain of 64, this makes at least 15,625 pieces if no piece is larger than the grain,
    // which gives the workers plenty to compete for.
    constexpr int COUNT = 1000000;
    for (int limit = 1; limit <= mScheduler.maxParallelWorkerThreadsCount(); ++limit) {
        SCOPED_TRACE(limit);
        mScheduler.setParallelWorkerThreadsCount(limit);
        Visits visits(COUNT);
        parallelFor(0, COUNT, 64, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL,
                    [&visits](int i) { visits(static_cast<std::size_t>(i)); });
        EXPECT_EQ(0u, visits.wrong());
    }
}

TEST_F(ParallelForTest, RangesAndGrains) {
    struct Case {
        long begin;
        long end;
        unsigned long grain;
        int expectedCalls;
    };
    // The cases cover an empty and a reversed range (no calls), a grain of 0 (still 1000 calls), a
    // grain that does not divide the range, a negative start, and ranges exactly at the grain and
    // one past it.
    for (Case const c : {Case{0, 0, 1, 0}, Case{5, 3, 1, 0}, Case{0, 1, 1, 1}, Case{0, 3, 1, 3}, Case{0, 5, 1, 5},
                         Case{10, 1010, 0, 1000}, Case{0, 1000, 7, 1000}, Case{-500, 500, 3, 1000},
                         Case{0, 100, 100, 100}, Case{0, 101, 100, 101}}) {
        SCOPED_TRACE(::testing::Message() << "[" << c.begin << ", " << c.end << ") grain " << c.grain);
        Visits visits(c.expectedCalls);
        // Subtracting the start maps the range onto the counters: for [-500, 500), index -500 goes
        // to counter 0 and 499 to counter 999.
        parallelFor(c.begin, c.end, c.grain, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL,
                    [&visits, &c](long i) { visits(static_cast<std::size_t>(i - c.begin)); });
        EXPECT_EQ(0u, visits.wrong());
        EXPECT_EQ(c.expectedCalls, visits.total());
    }
}

TEST_F(ParallelForTest, UnsignedIndices) {
    Visits visits(4096);
    // Visits cannot be copied because of its atomics, so the loop gets a reference wrapper, and
    // the calls all count in this one object.
    parallelFor(0ul, 4096ul, 16, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL, std::ref(visits));
    EXPECT_EQ(0u, visits.wrong());
    Visits none(1);
    // In unsigned arithmetic 2 - 7 wraps to a huge count, so the loop has to compare the bounds
    // before it relies on their difference.
    parallelFor(7ul, 2ul, 1, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL, std::ref(none));
    EXPECT_EQ(0, none.total());
}

// A range within the grain runs in order on the calling thread and makes no task at all.
TEST_F(ParallelForTest, RangeWithinTheGrainRunsOnTheCallerWithoutATask) {
    std::vector<int> calls;
    std::thread::id ranOn;
    // A probe task is made before and after the loop. Ids that differ by exactly 1 show that no
    // task took an id in between.
    std::uint64_t const before = lambdaTask([] {})->rootTaskId();
    // Four indices with a grain of 4 still count as within the grain. The vector needs no lock
    // because the calls stay on one thread.
    parallelFor(0, 4, 4, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL, [&](int i) {
        calls.push_back(i);
        ranOn = std::this_thread::get_id();
    });
    std::uint64_t const after = lambdaTask([] {})->rootTaskId();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), calls);
    EXPECT_EQ(std::this_thread::get_id(), ranOn);
    EXPECT_EQ(before + 1, after);
}

// With every worker busy, a time-out of 0 takes the loop back and runs it on the calling thread.
TEST_F(ParallelForTest, ZeroTimeOutOnABusySchedulerRunsOnTheCaller) {
    Gate gate;
    std::atomic<int> started{0};
    std::vector<SharedPtr<Task>> busy;
    // One blocking task per allowed worker leaves none free to take a piece of the loop.
    for (int i = 0; i < mScheduler.parallelWorkerThreadsCount(); ++i) {
        busy.push_back(lambdaTask([&] {
            ++started;
            gate.pass();
        }));
        mScheduler.submit(busy.back(), TASK_PRIORITY_HIGHEST);
    }
    // Submitting is not enough: until the last blocker has started, a worker could still be free
    // to pick up the loop.
    ASSERT_TRUE(eventually([&] { return started.load() == mScheduler.parallelWorkerThreadsCount(); }));

    std::thread::id const caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    Visits visits(1000);
    parallelFor(0, 1000, 10, TASK_PRIORITY_NORMAL, mScheduler, Optional<long long>(0), [&](int i) {
        visits(static_cast<std::size_t>(i));
        elsewhere += std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(0u, visits.wrong());
    EXPECT_EQ(0, elsewhere.load());
    // The loop has already returned with the gate shut, so it did not depend on a worker. The gate
    // must open before the waits below, or they would block forever.
    gate.open();
    for (SharedPtr<Task> const& task : busy) {
        task->wait();
    }
}

TEST_F(ParallelForTest, TimeOutOnAnIdleSchedulerStillRunsInParallel) {
    Visits visits(100000);
    parallelFor(0, 100000, 100, TASK_PRIORITY_NORMAL, mScheduler, Optional<long long>(10000),
                [&visits](int i) { visits(static_cast<std::size_t>(i)); });
    EXPECT_EQ(0u, visits.wrong());
}

TEST_F(ParallelForTest, AsyncParallelForFinishesWithTheLastCall) {
    Visits visits(50000);
    SharedPtr<Task> const task = asyncParallelFor(0, 50000, 10, TASK_PRIORITY_HIGH, mScheduler,
                                                  [&visits](int i) { visits(static_cast<std::size_t>(i)); });
    // The wait must cover the pieces and not just the task that starts them, since the counters
    // are read right after it and the lambda refers to a local.
    task->wait();
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(0u, visits.wrong());
}

// Loops nested inside loops run on the workers, which wait for the inner loops by helping.
TEST_F(ParallelForTest, NestedLoops) {
    static constexpr int OUTER = 64;
    static constexpr int INNER = 1000;
    // A limit of 1 is the hardest case: the only worker is inside an outer call, so it has to run
    // the inner pieces itself while it waits.
    for (int const limit : {1, 2, mScheduler.maxParallelWorkerThreadsCount()}) {
        SCOPED_TRACE(limit);
        mScheduler.setParallelWorkerThreadsCount(limit);
        Visits visits(OUTER * INNER);
        parallelFor(0, OUTER, 1, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL, [&](int i) {
            // The scheduler is looked up on the worker that runs the outer call. Each pair gets a
            // counter of its own: i = 2 and j = 5 give 2005.
            parallelFor(0, INNER, 16, TASK_PRIORITY_NORMAL, *Scheduler::getWorkerThreadScheduler(), NULL_OPTIONAL,
                        [&visits, i](int j) { visits(static_cast<std::size_t>(i * INNER + j)); });
        });
        EXPECT_EQ(0u, visits.wrong());
    }
}

TEST_F(ParallelForTest, EvalMaxThreadsCallsOncePerAllowedWorkerWithOneSpawnerCall) {
    for (int const limit : {1, 2, 4, mScheduler.maxParallelWorkerThreadsCount()}) {
        // A limit above the maximum is expected to be capped: with a maximum of 2, a limit of 4
        // still gives 2 calls.
        int const expected = std::min(limit, mScheduler.maxParallelWorkerThreadsCount());
        SCOPED_TRACE(limit);
        mScheduler.setParallelWorkerThreadsCount(limit);
        std::atomic<int> calls{0};
        std::atomic<int> flagged{0};
        std::atomic<int> outsideWorkers{0};
        SharedPtr<Task> const task =
            asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, mScheduler, [&](ParallelAlgorithmContext const& context) {
                ++calls;
                // The flag adds 0 or 1, so a sum of 1 means that exactly one call was marked as
                // the spawner's.
                flagged += context.onSpawnerThread;
                outsideWorkers += !Scheduler::isWorkerThread();
            });
        task->wait();
        EXPECT_EQ(expected, calls.load());
        EXPECT_EQ(1, flagged.load());
        EXPECT_EQ(0, outsideWorkers.load());
    }
}

// Each call gets its own copy of the functor; shared state goes through what it captures.
TEST_F(ParallelForTest, EvalMaxThreadsSharesWorkThroughCapturedState) {
    constexpr int ITEMS = 100000;
    Visits visits(ITEMS);
    std::atomic<int> next{0};
    SharedPtr<Task> const task =
        asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, mScheduler, [&](ParallelAlgorithmContext const&) {
            // Each fetch_add claims a separate block of 100, so calls never share an index. A call
            // ends when its claim starts at or beyond ITEMS, which means the counter finishes
            // above ITEMS.
            for (int begin = next.fetch_add(100); begin < ITEMS; begin = next.fetch_add(100)) {
                for (int i = begin; i < std::min(begin + 100, ITEMS); ++i) {
                    visits(static_cast<std::size_t>(i));
                }
            }
        });
    task->wait();
    EXPECT_EQ(0u, visits.wrong());
}

// The first exception of any piece reaches the caller once every other piece has run, wherever
// the throwing piece sits in the tree of splits.
TEST_F(ParallelForTest, ExceptionOfAPieceIsRethrownAfterAllOtherPiecesRan) {
    constexpr int COUNT = 1024;
    struct Case {
        int throwing;
        unsigned long grain;
    };
    for (Case const c : {Case{0, 1}, Case{1023, 1}, Case{511, 1}, Case{700, 1}, Case{0, 16}, Case{1000, 16}}) {
        SCOPED_TRACE(::testing::Message() << "index " << c.throwing << " grain " << c.grain);
        Visits visits(COUNT);
        EXPECT_THROW(parallelFor(0, COUNT, c.grain, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL,
                                 [&visits, &c](int i) {
                                     // The throw comes before the visit, so the throwing index is
                                     // never counted and the total is at most 1023.
                                     if (i == c.throwing) {
                                         throw std::bad_alloc();
                                     }
                                     visits(static_cast<std::size_t>(i));
                                 }),
                     std::bad_alloc);
        // Every index but those after the throw in its own piece has been visited.
        int const piece = static_cast<int>(c.grain);
        // At worst the throw hits the first index of a full piece and loses all of it: grain 16
        // allows 1008 to 1023 visits, while grain 1 allows only 1023.
        EXPECT_GE(visits.total(), COUNT - piece);
        EXPECT_LE(visits.total(), COUNT - 1);
    }
}

TEST_F(ParallelForTest, ExceptionsFromSeveralPiecesGiveOneAndTheLoopCompletes) {
    std::atomic<int> calls{0};
    EXPECT_THROW(parallelFor(0, 10000, 1, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL,
                             [&calls](int i) {
                                 // Counting before the throw includes the 100 calls that fail (0,
                                 // 100, up to 9900). With one index per piece, a throw skips no
                                 // other index, so the count reaches 10000.
                                 ++calls;
                                 if (i % 100 == 0) {
                                     throw std::runtime_error("piece");
                                 }
                             }),
                 std::runtime_error);
    EXPECT_EQ(10000, calls.load());
}

TEST_F(ParallelForTest, ExceptionOnTheCallingThreadAndFromNestedLoops) {
    // Within the grain the loop runs here, and the exception passes straight through.
    EXPECT_THROW(parallelFor(0, 3, 10, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL,
                             [](int i) {
                                 if (i == 2) {
                                     throw std::runtime_error("serial");
                                 }
                             }),
                 std::runtime_error);
    // An inner loop's exception leaves the inner parallelFor and then the outer one.
    EXPECT_THROW(parallelFor(0, 16, 1, TASK_PRIORITY_NORMAL, mScheduler, NULL_OPTIONAL,
                             [](int i) {
                                 parallelFor(0, 256, 4, TASK_PRIORITY_NORMAL, *Scheduler::getWorkerThreadScheduler(),
                                             NULL_OPTIONAL, [i](int j) {
                                                 // Just one inner call in one of the 16 outer calls
                                                 // throws, so the exception has to cross both loops
                                                 // to get out.
                                                 if (i == 9 && j == 200) {
                                                     throw std::bad_alloc();
                                                 }
                                             });
                             }),
                 std::bad_alloc);
}

TEST_F(ParallelForTest, AsyncLoopsRethrowOnWait) {
    SharedPtr<Task> const loop = asyncParallelFor(0, 500, 5, TASK_PRIORITY_NORMAL, mScheduler, [](int i) {
        if (i == 499) {
            throw std::runtime_error("loop");
        }
    });
    // The exception is kept with the task and comes out of the wait, not out of the call that
    // started the loop.
    EXPECT_THROW(loop->wait(), std::runtime_error);

    mScheduler.setParallelWorkerThreadsCount(3);
    std::atomic<int> calls{0};
    SharedPtr<Task> const eval =
        asyncEvalMaxThreads(TASK_PRIORITY_NORMAL, mScheduler, [&calls](ParallelAlgorithmContext const& context) {
            // Counted before the throw, so failing calls are included. With three workers, two
            // calls throw and the spawner's does not; the wait rethrows one exception, and the
            // count is still 3.
            ++calls;
            if (!context.onSpawnerThread) {
                throw std::bad_alloc();
            }
        });
    EXPECT_THROW(eval->wait(), std::bad_alloc);
    EXPECT_EQ(std::min(3, mScheduler.maxParallelWorkerThreadsCount()), calls.load());
}

TEST_F(ParallelForTest, MakeTaskBuildsASharedTask) {
    // The unary plus turns the captureless lambda into a plain function pointer, to match the
    // template argument.
    SharedPtr<Testing::LambdaTask<void (*)()>> const task = makeTask<Testing::LambdaTask<void (*)()>>(+[] {});
    EXPECT_EQ(2, task.getControlBlock()->weakCount());
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    task->wait();
    EXPECT_TRUE(task->isFinished());
}

} // namespace
} // namespace Tessra
