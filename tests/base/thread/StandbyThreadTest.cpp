/*
 * Checks that a StandbyThread runs jobs one after another on a thread of its own. Tests wrap
 * lambdas with `job`, hand them over with `invoke` and call `waitForThis` before they read what a
 * job stored. That wait is also where an exception from a job comes out. `invoke` blocks while an
 * earlier job runs, so the tests that need overlapping requests make them from other threads.
 */
#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/thread/StandbyThread.h"
#include "base/thread/Thread.h"
#include "base/thread/ThreadUtils.h"
#include "tests/base/thread/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <immintrin.h>
#include <pthread.h>
#include <stdexcept>
#include <string>

using namespace Tessra;
using Testing::Gate;

namespace {

template <typename F>
SharedPtr<Function<void()>> job(F const& body) {
    return makeWrapperFunctionPtr(body);
}

struct ThreadFacts {
    std::string name;
    std::size_t stackSize = 0;
    unsigned int mxcsr = 0;
    std::uint64_t id = 0;
};

ThreadFacts factsOfThisThread() {
    ThreadFacts facts;
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    facts.name = name;
    // `pthread_getattr_np` fills in attributes that must be destroyed again. If it fails,
    // `stackSize` stays 0 and the size checks in the tests report it.
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &facts.stackSize);
        pthread_attr_destroy(&attributes);
    }
    facts.mxcsr = _mm_getcsr();
    facts.id = Utils::getThreadId();
    return facts;
}

} // namespace

TEST(StandbyThreadTest, ANewOneHasNoThreadAndNothingToWaitFor) {
    StandbyThread standby;
    EXPECT_FALSE(standby.isRunning());
    standby.waitForThis();
    // A null function starts nothing, so the object is still not running afterwards.
    standby.invoke(SharedPtr<Function<void()>>());
    EXPECT_FALSE(standby.isRunning());
}

TEST(StandbyThreadTest, RunsJobsOnOneThreadOfItsOwnWithDenormalsFlushed) {
    StandbyThread standby;
    ThreadFacts first;
    ThreadFacts second;
    standby.invoke(job([&first] { first = factsOfThisThread(); }));
    // Without this wait, `first` could be read while the job still fills it.
    standby.waitForThis();
    standby.invoke(job([&second] { second = factsOfThisThread(); }));
    standby.waitForThis();

    EXPECT_NE(first.id, Utils::getThreadId());
    EXPECT_EQ(first.id, second.id);
    // Linux keeps 15 characters of a thread name, so longer names appear cut off.
    EXPECT_EQ(first.name, "__TESSRA_standb");
    EXPECT_EQ(first.stackSize, 5242880u);
    EXPECT_EQ(first.mxcsr & 0x8040u, 0x8040u);
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the caller's own control register is untouched";
}

TEST(StandbyThreadTest, IsRunningFromTheHandOverUntilTheJobReturns) {
    StandbyThread standby;
    Gate gate;
    standby.invoke(job([&gate] { gate.pass(); }));
    // Holds even if the thread has not reached the gate yet, because a job counts as running from
    // the hand-over.
    EXPECT_TRUE(standby.isRunning());
    gate.open();
    standby.waitForThis();
    EXPECT_FALSE(standby.isRunning());
}

TEST(StandbyThreadTest, ConfigureTakesEffectOnlyAtTheStart) {
    StandbyThread standby;
    standby.configure(1048576, String("_TESSRA_DR_Handler"));
    ThreadFacts facts;
    standby.invoke(job([&facts] { facts = factsOfThisThread(); }));
    standby.waitForThis();
    EXPECT_EQ(facts.name, "_TESSRA_DR_Hand");
    EXPECT_EQ(facts.stackSize, 1048576u);

    // The thread exists by now, so the new name and the 2 MiB stack are not applied; the second
    // job still reports 1 MiB.
    standby.configure(2097152, String("renamed"));
    standby.invoke(job([&facts] { facts = factsOfThisThread(); }));
    standby.waitForThis();
    EXPECT_EQ(facts.name, "_TESSRA_DR_Hand");
    EXPECT_EQ(facts.stackSize, 1048576u);
}

TEST(StandbyThreadTest, ASecondRequestWaitsUntilTheFirstJobHasReturned) {
    StandbyThread standby;
    Gate gate;
    std::atomic<bool> firstDone{false};
    std::atomic<bool> secondSawFirstDone{false};
    std::atomic<bool> secondHandedOver{false};
    standby.invoke(job([&] {
        gate.pass();
        firstDone = true;
    }));
    // The second request needs a thread of its own, since `invoke` would block the test thread
    // before it could open the gate.
    Thread requester(Thread::Params{1 << 20}, [&] {
        standby.invoke(job([&] { secondSawFirstDone = firstDone.load(); }));
        secondHandedOver = true;
    });
    Utils::sleep(100);
    EXPECT_FALSE(secondHandedOver.load());
    gate.open();
    ASSERT_TRUE(requester.join(NULL_OPTIONAL));
    EXPECT_TRUE(secondHandedOver.load());
    standby.waitForThis();
    EXPECT_TRUE(secondSawFirstDone.load());
}

TEST(StandbyThreadTest, ConcurrentRequestsRunOneAtATimeAndNoneIsLost) {
    constexpr int REQUESTERS = 4;
    constexpr int JOBS_EACH = 50;
    StandbyThread standby;
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    std::atomic<int> ran{0};
    auto body = [&] {
        int const now = ++active;
        int seen = mostActive.load();
        // Raises `mostActive` to `now` if that is higher. A failed exchange reloads `seen`, so the
        // loop ends once another thread has stored an equal or higher value.
        while (now > seen && !mostActive.compare_exchange_weak(seen, now)) {
        }
        // Gives up the processor while counted as active, so that a second job running at the same
        // time would be noticed.
        Utils::yield();
        ++ran;
        --active;
    };
    Thread requesters[REQUESTERS];
    for (Thread& requester : requesters) {
        requester = Thread(Thread::Params{1 << 20}, [&] {
            for (int i = 0; i < JOBS_EACH; ++i) {
                standby.invoke(job(body));
            }
        });
    }
    for (Thread& requester : requesters) {
        ASSERT_TRUE(requester.join(NULL_OPTIONAL));
    }
    // The joins show that all 200 jobs were handed over, not that the last one has ended.
    standby.waitForThis();
    EXPECT_EQ(ran.load(), REQUESTERS * JOBS_EACH);
    EXPECT_EQ(mostActive.load(), 1);
}

TEST(StandbyThreadTest, AnEscapingExceptionGoesToTheWaiterOnceAndTheThreadGoesOn) {
    StandbyThread standby;
    standby.invoke(job([] { throw std::runtime_error("boom"); }));
    try {
        standby.waitForThis();
        ADD_FAILURE() << "the job's exception did not reach the waiter";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "boom");
    }
    // The first wait took the exception out, so a second one has nothing to throw.
    EXPECT_NO_THROW(standby.waitForThis());
    EXPECT_FALSE(standby.isRunning());

    standby.invoke(job([] { throw Exception(String("tessra failure")); }));
    EXPECT_THROW(standby.waitForThis(), Exception);

    bool ran = false;
    standby.invoke(job([&ran] { ran = true; }));
    EXPECT_NO_THROW(standby.waitForThis());
    EXPECT_TRUE(ran);
}

TEST(StandbyThreadTest, AnUncollectedExceptionIsDroppedWithTheNextRequest) {
    StandbyThread standby;
    standby.invoke(job([] { throw std::runtime_error("nobody waited"); }));
    // This call waits for the failing job, then discards its exception and does not throw it here.
    standby.invoke(job([] {}));
    EXPECT_NO_THROW(standby.waitForThis());
}

TEST(StandbyThreadTest, DestructionWaitsForTheRunningJob) {
    std::atomic<bool> finished{false};
    {
        StandbyThread standby;
        standby.invoke(job([&finished] {
            Utils::sleep(200);
            finished = true;
        }));
    }
    EXPECT_TRUE(finished.load());
}

namespace {

// At namespace scope because a signal handler is a plain function and cannot capture a local flag.
std::atomic<bool> gSignalHandled{false};

void noteSignal(int) {
    gSignalHandled.store(true);
}

} // namespace

// A stop signal that lands on the thread waiting for a render is handled while the render runs.
// Under ThreadSanitizer an asynchronous signal is handled when the thread next leaves a call that
// the sanitizer watches, or at once in a call it knows to block (a condition wait): a waiter that
// blocked in a mutex held for the whole function would take it only when the function returned.
TEST(StandbyThreadTest, AWaiterHandlesASignalWhileTheFunctionRuns) {
    constexpr auto PATIENCE = std::chrono::seconds(30);
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    gSignalHandled.store(false);

    StandbyThread standby;
    // Taken here, because inside the job `pthread_self` would name the standby thread.
    pthread_t const waiter = pthread_self();
    std::atomic<bool> handledWhileRunning{false};
    standby.invoke(job([&] {
        ::pthread_kill(waiter, SIGUSR1);
        // Bounds the loop: if the signal is not handled within 30 seconds, the job ends with the
        // result false instead of hanging the test.
        auto const deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (!gSignalHandled.load() && std::chrono::steady_clock::now() < deadline) {
            Utils::yield();
        }
        handledWhileRunning.store(gSignalHandled.load());
    }));
    standby.waitForThis();
    EXPECT_TRUE(handledWhileRunning.load());
    ::sigaction(SIGUSR1, &previous, nullptr);
}
