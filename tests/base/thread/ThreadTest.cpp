/*
 * Starts real threads to check how Thread copies arguments, joins, times out, detaches, moves and
 * fails to start, then checks the deadline arithmetic and the calendar clock behind it. A test
 * that joins without a limit lets its thread write plain locals and reads them after the join.
 * Where the thread can outlive the join or is detached, the flags live in shared pointers that the
 * lambda copies. Cases that end the process run in a child process.
 */
#include "base/common/Exception.h"
#include "base/thread/Thread.h"
#include "base/thread/ThreadUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

using namespace Tessra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t STACK = 1 << 20;

// The steady clock never steps back, so setting the system time does not disturb the measurement.
double secondsSince(Clock::time_point const start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST(ThreadTest, RunsTheCallableWithItsOwnCopiesOfTheArguments) {
    std::string text = "before";
    auto owned = std::make_unique<int>(7);
    std::atomic<bool> go{false};
    std::string seen;
    int seenNumber = 0;
    Thread thread(
        Thread::Params{STACK},
        [&](std::string copy, std::unique_ptr<int> number) {
            while (!go.load()) {
                Utils::yield();
            }
            seen = copy;
            seenNumber = *number;
        },
        text, std::move(owned));
    // The thread has taken its copies once the constructor returns.
    text = "after";
    // Set only after `text` has changed, so a thread that had kept a reference would see "after".
    // The unique_ptr shows that move-only arguments are accepted too.
    go = true;
    EXPECT_TRUE(thread.isJoinable());
    // The join comes before the reads of `seen` and `seenNumber`: they are plain variables, and
    // only the end of the thread orders its writes before these reads.
    EXPECT_TRUE(thread.join(NULL_OPTIONAL));
    EXPECT_FALSE(thread.isJoinable());
    EXPECT_EQ(seen, "before");
    EXPECT_EQ(seenNumber, 7);
}

// A timed join returns when the thread ends: one that waited out its time-out, an hour, would fail
// the test by its timeout.
TEST(ThreadTest, TimedJoinOfAThreadThatEndsInTimeSucceeds) {
    constexpr long long AN_HOUR_MS = 3600000;
    Thread thread(Thread::Params{STACK}, [] { Utils::sleep(20); });
    EXPECT_TRUE(thread.join(AN_HOUR_MS));
    EXPECT_FALSE(thread.isJoinable());
}

// A timed join gives up once its time-out has passed, and the thread runs on: it ends only when the
// test lets it, after the join, so a join that waited for it would never return.
TEST(ThreadTest, TimedJoinGivesUpAfterTheTimeOutAndTheThreadRunsOn) {
    // The thread may still run when the test returns, so it shares ownership of both flags instead
    // of referring to the test's locals.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Thread thread(Thread::Params{STACK}, [released, finished] {
        while (!released->load()) {
            Utils::sleep(10);
        }
        *finished = true;
    });
    Clock::time_point const start = Clock::now();
    EXPECT_FALSE(thread.join(1500LL));
    // Leaves 0.1 s of slack below the time-out of 1.5 s.
    EXPECT_GE(secondsSince(start), 1.4);
    // After a time-out the object no longer owns the thread, so its destructor does not end the
    // process.
    EXPECT_FALSE(thread.isJoinable());
    EXPECT_FALSE(finished->load());
    *released = true;
}

// The child exits with 3 if the join reports success, so code 0 needs both a timed-out join and an
// exit that does not wait for the sleeper, which has over eight seconds left.
TEST(ThreadDeathTest, ProcessExitsCleanlyWhileATimedOutThreadStillSleeps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Thread thread(Thread::Params{STACK}, [] { Utils::sleep(10000); });
            bool const joined = thread.join(1500LL);
            std::exit(joined ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Covers an owner that goes out of scope and one that is assigned over while it holds a thread.
// The empty pattern accepts any error output.
TEST(ThreadDeathTest, AnOwnerThatNeitherJoinsNorDetachesEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ Thread thread(Thread::Params{STACK}, [] { Utils::sleep(1000); }); }, "");
    EXPECT_DEATH(
        {
            Thread target(Thread::Params{STACK}, [] { Utils::sleep(1000); });
            target = Thread(Thread::Params{STACK}, [] { Utils::sleep(1000); });
        },
        "");
}

TEST(ThreadTest, MovingHandsTheThreadOver) {
    Thread source(Thread::Params{STACK}, [] {});
    // Taken before the moves to show that the same thread is passed on. The handle stays valid
    // even if the empty callable has ended, because the thread is not joined yet.
    pthread_t const handle = source.handle();

    Thread constructed(std::move(source));
    EXPECT_FALSE(source.isJoinable());
    EXPECT_TRUE(constructed.isJoinable());
    EXPECT_EQ(constructed.handle(), handle);

    Thread assigned;
    EXPECT_FALSE(assigned.isJoinable());
    assigned = std::move(constructed);
    EXPECT_FALSE(constructed.isJoinable());
    EXPECT_TRUE(assigned.isJoinable());
    EXPECT_TRUE(assigned.join(NULL_OPTIONAL));
}

TEST(ThreadTest, DetachLeavesTheObjectWithoutAThread) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    Thread thread(Thread::Params{STACK}, [done] { *done = true; });
    thread.detach();
    EXPECT_FALSE(thread.isJoinable());
    // A detached thread cannot be joined, so the test polls its flag, for at least two seconds
    // before it gives up.
    for (int i = 0; i < 2000 && !done->load(); ++i) {
        Utils::sleep(1);
    }
    EXPECT_TRUE(done->load());
}

TEST(ThreadTest, AThreadTheSystemCannotCreateIsAnException) {
    // No system maps a stack this large, so the creation fails instead of hanging the creator.
    constexpr std::uint64_t IMPOSSIBLE_STACK = std::uint64_t(1) << 60;
    bool ran = false;
    EXPECT_THROW(Thread(Thread::Params{IMPOSSIBLE_STACK}, [&ran] { ran = true; }), Exception);
    EXPECT_FALSE(ran);
}

// The first case carries: 999999999 ns plus 1 ms is 1000999999 ns, thus one more second and 999999
// ns. A negative time adds nothing, and a sum past the last second gives the latest timespec. The
// largest ms value still fits in seconds, but would overflow if it were first turned into
// nanoseconds.
TEST(ThreadTest, DeadlineCarriesNanosecondsAndSaturates) {
    constexpr time_t LATEST = std::numeric_limits<time_t>::max();
    struct Case {
        timespec now;
        long long ms;
        timespec expected;
    };
    Case const cases[] = {
        {{5, 999999999}, 1, {6, 999999}},
        {{5, 0}, 1500, {6, 500000000}},
        {{5, 500000000}, 500, {6, 0}},
        {{5, 123}, 0, {5, 123}},
        {{5, 123}, -3, {5, 123}},
        {{LATEST - 1, 900000000}, 2000, {LATEST, 999999999}},
        {{100, 0}, std::numeric_limits<long long>::max(), {100 + 9223372036854775LL, 807000000}},
    };
    for (Case const& c : cases) {
        timespec const deadline = Detail::deadlineAfter(c.now, c.ms);
        EXPECT_EQ(deadline.tv_sec, c.expected.tv_sec) << c.now.tv_sec << " + " << c.ms << " ms";
        EXPECT_EQ(deadline.tv_nsec, c.expected.tv_nsec) << c.now.tv_sec << " + " << c.ms << " ms";
    }
}

TEST(ThreadTest, CalendarClockAgreesWithTheSystemClock) {
    timespec now{};
    clock_gettime_realtime(&now);
    auto const system = std::chrono::system_clock::now().time_since_epoch();
    // Two seconds cover the fraction that tv_sec drops and the delay between the two readings.
    EXPECT_NEAR(static_cast<double>(now.tv_sec), std::chrono::duration<double>(system).count(), 2.0);
    EXPECT_GE(now.tv_nsec, 0);
    EXPECT_LT(now.tv_nsec, 1000000000);
}
