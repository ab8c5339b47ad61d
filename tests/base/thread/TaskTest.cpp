/*
 * Follows single tasks from construction to the end: ids, cancelling, starting, timed waits,
 * continuations, children, yielding and exceptions. A test builds a lambda task, submits it to the
 * fixture's Scheduler and learns the outcome from `wait`, `waitFor` or `waitMessage`. A task
 * counts as finished once its body, its children and its continuations are done, so a parent's
 * waiter also gets a child's exception. Tests that depend on what runs next set the limit to one
 * worker.
 */
#include "base/common/Exception.h"
#include "base/thread/Scheduler.h"
#include "base/thread/Task.h"
#include "tests/base/thread/TestTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace Tessra {
namespace {

using Testing::eventually;
using Testing::Gate;
using Testing::lambdaTask;

class TaskTest : public ::testing::Test {
protected:
    Scheduler mScheduler{"TaskTest", Scheduler::WORKER_PRIORITY_NORMAL};
};

// Runs `task` (already submitted) to the end and returns the message of what wait() threw, or ""
// when it threw nothing.
std::string waitMessage(SharedPtr<Task> const& task) {
    try {
        task->wait();
    } catch (std::exception const& e) {
        return e.what();
    }
    return "";
}

TEST(TaskIdTest, FirstTaskOfTheProcessHasIdZeroAndIdsRiseByOne) {
    // This style starts the test program anew for the check below, so the id counter there has not
    // been used by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process: the first task ever constructed there gets id 0.
    EXPECT_EXIT(
        {
            SharedPtr<Task> const first = lambdaTask([] {});
            SharedPtr<Task> const second = lambdaTask([] {});
            std::exit(first->rootTaskId() == 0 && second->rootTaskId() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // Earlier tests may have used up ids in this process, so only the step between two is checked.
    // A task without a parent is its own root, so `rootTaskId` gives its own id.
    SharedPtr<Task> const a = lambdaTask([] {});
    SharedPtr<Task> const b = lambdaTask([] {});
    EXPECT_EQ(a->rootTaskId() + 1, b->rootTaskId());
    EXPECT_TRUE(a->isRoot());
}

TEST(TaskIdTest, WorkerIndexOutsideAWorkerThrowsBadOptionalAccess) {
    SharedPtr<Task> const task = lambdaTask([] {});
    try {
        task->getWorkerThreadIndex();
        FAIL() << "no exception";
    } catch (Exception const& e) {
        EXPECT_STREQ("bad_optional_access", e.what());
    }
}

TEST_F(TaskTest, CancelledTaskNeverRunsAndFinishesOnceTaken) {
    std::atomic<bool> ran{false};
    SharedPtr<Task> const task = lambdaTask([&ran] { ran = true; });
    // Cancelling before submission works and may be repeated. It does not finish the task: a
    // worker has to take it from the queue first, and then ends it without running the body.
    EXPECT_TRUE(task->cancel());
    EXPECT_TRUE(task->cancel());
    EXPECT_FALSE(task->isFinished());
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    task->wait();
    EXPECT_TRUE(task->isFinished());
    EXPECT_FALSE(ran);
    // The task finished without starting, so this gives false even after `wait` has returned.
    EXPECT_FALSE(task->waitTillStarted(20));
}

TEST_F(TaskTest, CancelAfterTheStartFailsAndStartIsReported) {
    Gate gate;
    SharedPtr<Task> const task = lambdaTask([&gate] { gate.pass(); });
    EXPECT_FALSE(task->waitTillStarted(0));
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    EXPECT_TRUE(task->waitTillStarted(5000));
    EXPECT_FALSE(task->cancel());
    EXPECT_FALSE(task->waitFor(10));
    gate.open();
    EXPECT_TRUE(task->waitFor(5000));
}

TEST_F(TaskTest, WaitForWithoutTimeNeitherWaitsNorRethrows) {
    Gate gate;
    SharedPtr<Task> const running = lambdaTask([&gate] { gate.pass(); });
    SharedPtr<Task> const failed = lambdaTask([] { throw std::runtime_error("failed"); });
    mScheduler.submit(running, TASK_PRIORITY_NORMAL);
    mScheduler.submit(failed, TASK_PRIORITY_NORMAL);
    // Polls `isFinished` because `wait` would already throw the exception that the checks below
    // are about.
    ASSERT_TRUE(eventually([&] { return failed->isFinished(); }));

    // For 0 and negative times `waitFor` returns the finished state and keeps the exception to
    // itself; the call with 1000 further down throws it.
    for (long long const ms : {0LL, -5LL}) {
        SCOPED_TRACE(ms);
        EXPECT_FALSE(running->waitFor(ms));
        EXPECT_TRUE(failed->waitFor(ms));
    }
    EXPECT_THROW(failed->waitFor(1000), std::runtime_error);
    gate.open();
    running->wait();
}

TEST_F(TaskTest, TaskReturningItselfRunsAgainBeforeAnyOtherTask) {
    mScheduler.setParallelWorkerThreadsCount(1);
    std::atomic<bool> otherRan{false};
    std::atomic<int> runs{0};
    bool otherRanBetweenRuns = false;
    std::thread::id firstThread;
    bool sameThread = true;
    SharedPtr<Task> const task = lambdaTask([&]() -> SharedPtr<Task> {
        if (runs == 0) {
            firstThread = std::this_thread::get_id();
            // Queued in this worker's own queue; the only active worker is busy with us.
            Scheduler::getWorkerThreadScheduler()->submit(lambdaTask([&otherRan] { otherRan = true; }),
                                                          TASK_PRIORITY_HIGHEST);
        } else {
            // Runs 2 to 4 get here, and none may find the other task done although that one has
            // the highest priority.
            otherRanBetweenRuns |= otherRan.load();
            sameThread &= std::this_thread::get_id() == firstThread;
        }
        // The first three runs return the task itself, with `runs` at 1, 2 and 3. The fourth makes
        // it 4 and returns an empty pointer, which ends the chain.
        return ++runs < 4 ? Scheduler::getCurrentWorkerThreadTask() : SharedPtr<Task>();
    });
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    task->wait();
    EXPECT_EQ(4, runs);
    EXPECT_FALSE(otherRanBetweenRuns);
    EXPECT_TRUE(sameThread);
    // The other task was submitted from inside this one and is its child, so the wait above
    // covered it.
    EXPECT_TRUE(otherRan);
}

TEST_F(TaskTest, ChildrenKeepTheParentUnfinishedAndShareItsRoot) {
    Gate gate;
    std::atomic<std::uint64_t> childRoot{0};
    std::atomic<bool> childWasRoot{true};
    SharedPtr<Task> const parent = lambdaTask([&] {
        Scheduler::getWorkerThreadScheduler()->submit(lambdaTask([&] {
                                                          SharedPtr<Task> const self = Scheduler::getCurrentWorkerThreadTask();
                                                          childRoot = self->rootTaskId();
                                                          childWasRoot = self->isRoot();
                                                          gate.pass();
                                                      }),
                                                      TASK_PRIORITY_NORMAL);
    });
    mScheduler.submit(parent, TASK_PRIORITY_NORMAL);
    // The parent's body does not wait for its child, yet the child is held at the gate, so the
    // parent is unfinished when the time is up.
    EXPECT_FALSE(parent->waitFor(50));
    gate.open();
    parent->wait();
    EXPECT_EQ(parent->rootTaskId(), childRoot.load());
    EXPECT_FALSE(childWasRoot);
}

// A worker index is reported only on worker threads, within the scheduler's range.
TEST_F(TaskTest, WorkerThreadIndexInsideATask) {
    std::atomic<int> index{-1};
    SharedPtr<Task> const task =
        lambdaTask([&index] { index = Scheduler::getCurrentWorkerThreadTask()->getWorkerThreadIndex(); });
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    task->wait();
    EXPECT_GE(index, 0);
    EXPECT_LT(index, mScheduler.maxParallelWorkerThreadsCount());
}

TEST_F(TaskTest, YieldRunsOnlyTasksOfAHigherPriority) {
    mScheduler.setParallelWorkerThreadsCount(1);
    Gate submitted;
    std::atomic<bool> highRan{false};
    std::atomic<bool> lowRan{false};
    bool highRanInYield = false;
    bool lowRanInYield = true;
    SharedPtr<Task> const task = lambdaTask([&] {
        // Holds the only worker until both other tasks are queued, so that `yield` has a choice to
        // make.
        submitted.pass();
        Scheduler::getCurrentWorkerThreadTask()->yield();
        highRanInYield = highRan;
        lowRanInYield = lowRan;
    });
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    ASSERT_TRUE(task->waitTillStarted(5000));
    mScheduler.submit(lambdaTask([&highRan] { highRan = true; }), TASK_PRIORITY_HIGH);
    mScheduler.submit(lambdaTask([&lowRan] { lowRan = true; }), TASK_PRIORITY_LOW);
    submitted.open();
    task->wait();
    EXPECT_TRUE(highRanInYield);
    EXPECT_FALSE(lowRanInYield);
    // This task came from the test thread and is no child, so the wait above did not cover it and
    // its flag is polled.
    EXPECT_TRUE(eventually([&] { return lowRan.load(); }));
}

// Exceptions: a task records the first exception of itself or of any descendant; wait() rethrows
// it once the whole tree has finished.

TEST_F(TaskTest, WaitRethrowsTheOwnException) {
    SharedPtr<Task> const task = lambdaTask([] { throw Exception("own"); });
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    EXPECT_EQ("own", waitMessage(task));
    EXPECT_TRUE(task->isFinished());
    // Waiting does not use up the exception: a second wait throws it again.
    EXPECT_EQ("own", waitMessage(task));
}

TEST_F(TaskTest, ChildExceptionReachesTheParentsWaiterAndWaitForAllSubtasks) {
    std::string seenBySubtaskWait;
    SharedPtr<Task> const parent = lambdaTask([&] {
        Scheduler::getWorkerThreadScheduler()->submit(lambdaTask([] { throw std::runtime_error("child"); }),
                                                      TASK_PRIORITY_NORMAL);
        try {
            // Throws the child's exception inside the parent. Catching it here does not erase the
            // record, so the outside waiter gets it as well.
            Scheduler::getCurrentWorkerThreadTask()->waitForAllSubtasks();
        } catch (std::exception const& e) {
            seenBySubtaskWait = e.what();
        }
    });
    mScheduler.submit(parent, TASK_PRIORITY_NORMAL);
    EXPECT_EQ("child", waitMessage(parent));
    EXPECT_EQ("child", seenBySubtaskWait);
}

TEST_F(TaskTest, FirstOfTwoFailingChildrenIsKept) {
    std::string secondSubtaskWait;
    SharedPtr<Task> const parent = lambdaTask([&] {
        Scheduler& scheduler = *Scheduler::getWorkerThreadScheduler();
        SharedPtr<Task> const self = Scheduler::getCurrentWorkerThreadTask();
        scheduler.submit(lambdaTask([] { throw std::runtime_error("first"); }), TASK_PRIORITY_NORMAL);
        // Waiting between the two submissions fixes which child fails first.
        EXPECT_THROW(self->waitForAllSubtasks(), std::runtime_error);
        scheduler.submit(lambdaTask([] { throw std::runtime_error("second"); }), TASK_PRIORITY_NORMAL);
        try {
            // The second child has failed too, but the record still holds the first exception, so
            // that one is thrown again.
            self->waitForAllSubtasks();
        } catch (std::exception const& e) {
            secondSubtaskWait = e.what();
        }
    });
    mScheduler.submit(parent, TASK_PRIORITY_NORMAL);
    EXPECT_EQ("first", waitMessage(parent));
    EXPECT_EQ("first", secondSubtaskWait);
}

TEST_F(TaskTest, ThrowingContinuationReachesTheWaiterOfTheTaskThatReturnedIt) {
    SharedPtr<Task> const task = lambdaTask([]() -> SharedPtr<Task> {
        // The first task returns a second, which returns a third that throws. The test holds just
        // the first, and its waiter still gets the exception.
        return lambdaTask([]() -> SharedPtr<Task> { return lambdaTask([] { throw std::runtime_error("chain"); }); });
    });
    mScheduler.submit(task, TASK_PRIORITY_NORMAL);
    EXPECT_EQ("chain", waitMessage(task));
}

// A leaf several levels down throws while a slow sibling branch still runs: the root's waiter gets
// the exception only after the slow branch has finished.
TEST_F(TaskTest, DeepDescendantExceptionIsRethrownAfterTheWholeTreeFinished) {
    std::atomic<bool> slowFinished{false};
    struct Spawner {
        static void descend(int depth, std::atomic<bool>& slowFinished) {
            Scheduler& scheduler = *Scheduler::getWorkerThreadScheduler();
            if (depth == 0) {
                throw std::runtime_error("deep");
            }
            // From 6, each level submits the next one down to 0, which throws. Level 3 also starts
            // the slow task, whose 100 ms are meant to outlast the few steps left to level 0.
            if (depth == 3) {
                scheduler.submit(lambdaTask([&slowFinished] {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     slowFinished = true;
                                 }),
                                 TASK_PRIORITY_NORMAL);
            }
            scheduler.submit(lambdaTask([depth, &slowFinished] { descend(depth - 1, slowFinished); }),
                             TASK_PRIORITY_NORMAL);
        }
    };
    SharedPtr<Task> const root = lambdaTask([&slowFinished] { Spawner::descend(6, slowFinished); });
    mScheduler.submit(root, TASK_PRIORITY_NORMAL);
    EXPECT_EQ("deep", waitMessage(root));
    // Shows that the waiter was held until the slow branch ended, not released when the exception
    // was recorded.
    EXPECT_TRUE(slowFinished);
}

TEST_F(TaskTest, WaitOnAWorkerThreadRethrowsTheChildsException) {
    std::string seen;
    SharedPtr<Task> const outer = lambdaTask([&seen] {
        SharedPtr<Task> const inner = lambdaTask([] { throw std::runtime_error("inner"); });
        Scheduler::getWorkerThreadScheduler()->submit(inner, TASK_PRIORITY_NORMAL);
        try {
            // Works even with a single worker: the waiting worker runs queued tasks meanwhile, and
            // the exception still comes out of `wait`.
            inner->wait();
        } catch (std::exception const& e) {
            seen = e.what();
        }
    });
    mScheduler.submit(outer, TASK_PRIORITY_NORMAL);
    // The outer task caught it, but its descendant's exception stays recorded in the tree.
    EXPECT_EQ("inner", waitMessage(outer));
    EXPECT_EQ("inner", seen);
}

} // namespace
} // namespace Tessra
