/*
 * Checks the thread helpers: names, processor count, thread ids, sleeping and the assignment to
 * processors. What belongs to a thread is examined on a fresh one through onOtherThread, which
 * joins before it returns, so the bodies can write to the test's locals by reference. The last
 * test instead keeps its thread spinning on a flag while it is being assigned.
 */
#include "base/thread/Thread.h"
#include "base/thread/ThreadUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pthread.h>
#include <string>
#include <thread>

using namespace Tessra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t STACK = 1 << 20;

// Runs `body` on a thread of its own and waits for it.
template <typename F>
void onOtherThread(F body) {
    Thread thread(Thread::Params{STACK}, body);
    // The assertion needs a function that returns void, and its failure leaves only this helper,
    // not the calling test.
    ASSERT_TRUE(thread.join(NULL_OPTIONAL));
}

std::string nameOfThisThread() {
    // Zeroed, so a failed call yields an empty name. The kernel's names need 16 bytes with their
    // terminator.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

} // namespace

// Fifteen bytes remain of a long name. The two-byte characters stop at seven, 14 bytes, since a
// fifteenth byte would be half a character.
TEST(ThreadUtilsTest, ThreadNamesAreCutToWhatTheKernelKeepsWithoutSplittingCharacters) {
    struct Case {
        String name;
        std::string expected;
    };
    Case const cases[] = {
        {String("worker"), "worker"},
        {String("exactly15bytes!"), "exactly15bytes!"},
        {String("_TESSRA_Global_Scheduler_WorkerThread"), "_TESSRA_Global_"},
        // Eight two-byte characters: the eighth would straddle the 15-byte limit.
        {String::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {String(), ""},
    };
    for (Case const& c : cases) {
        std::string seen;
        onOtherThread([&] {
            // A new thread inherits its creator's name. Setting another one first shows that the
            // empty name really replaces what was there.
            Utils::setThreadName(String("placeholder"));
            Utils::setThreadName(c.name);
            seen = nameOfThisThread();
        });
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(ThreadUtilsTest, LogicalProcessorCountIsStableAndWithinTheMachine) {
    int const count = Utils::getLogicalProcessorCount();
    EXPECT_GE(count, 1);
    unsigned const online = std::thread::hardware_concurrency();
    // The standard library returns 0 when it does not know the count; there is no upper bound to
    // check then.
    if (online > 0) {
        EXPECT_LE(count, static_cast<int>(online));
    }
    EXPECT_EQ(Utils::getLogicalProcessorCount(), count);
}

TEST(ThreadUtilsTest, ThreadIdsTellThreadsAndTheMainThreadApart) {
    std::uint64_t const mine = Utils::getThreadId();
    EXPECT_EQ(Utils::getThreadId(), mine);
    EXPECT_EQ(mine, MAIN_THREAD_ID);
    EXPECT_TRUE(Utils::isMainThread());

    // Both start with the values that fail the checks below, so a body that never ran could not
    // pass.
    std::uint64_t other = mine;
    bool otherIsMain = true;
    onOtherThread([&] {
        other = Utils::getThreadId();
        otherIsMain = Utils::isMainThread();
    });
    EXPECT_NE(other, mine);
    EXPECT_FALSE(otherIsMain);
}

// A sleep of no time or less returns (one that took -3 ms for a long time would fail the test by its
// timeout); a sleep waits at least its time.
TEST(ThreadUtilsTest, SleepReturnsAtOnceForNothingAndWaitsOtherwise) {
    Utils::sleep(0);
    Utils::sleep(-3);
    Utils::yield();

    Clock::time_point const start = Clock::now();
    Utils::sleep(30);
    // Only a lower bound, since a busy machine may wake the thread later.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

TEST(ThreadUtilsTest, AssigningThreadsToProcessorsKeepsThemRunning) {
    std::atomic<bool> stop{false};
    Thread thread(Thread::Params{STACK}, [&stop] {
        while (!stop.load()) {
            Utils::yield();
        }
    });
    Stack<Handle<pthread_t>, HeapAllocator, int> handles;
    handles.push(Handle<pthread_t>(thread.handle()));
    Utils::assignThreadsToProcessors(handles);
    // Must come before the join, or the thread would spin through the whole time-out. Ending
    // within five seconds shows that it still gets processor time after the assignment.
    stop = true;
    EXPECT_TRUE(thread.join(5000LL));
}
