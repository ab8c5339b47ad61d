#include "renderer/shading/WorkLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tessra;

// Claimed one after another, the chunks follow each other without gap or overlap up to the total,
// then come back empty. Fixed chunks keep their size to the last one; with tail workers the
// chunks shrink to 1 / (2 workers) of what is left near the end, never below the floor (or the
// rest, when less is left), and never above the chunk size.
TEST(ChunkCounterTest, ChunksCoverTheRunInOrder) {
    struct Case {
        std::int64_t total;
        std::int64_t chunk;
        std::int64_t tailWorkers;
    };
    Case const cases[] = {{0, 10, 0}, {25, 10, 0},     {30, 10, 0},    {5000, 2000, 0},
                          {0, 10, 4}, {5000, 2000, 4}, {1234, 500, 1}, {50, 2000, 8}};
    for (Case const& c : cases) {
        ChunkCounter work(c.total, c.chunk, c.tailWorkers);
        std::int64_t expected = 0;
        for (WorkChunk chunk = work.claim(); !chunk.empty(); chunk = work.claim()) {
            ASSERT_EQ(chunk.first, expected) << c.total << " " << c.chunk << " " << c.tailWorkers;
            std::int64_t const size = chunk.last - chunk.first;
            std::int64_t const left = c.total - chunk.first;
            EXPECT_LE(size, c.chunk);
            if (c.tailWorkers == 0) {
                EXPECT_EQ(size, std::min(c.chunk, left));
            } else {
                EXPECT_GE(size, std::min(ChunkCounter::MIN_TAIL_CHUNK, left));
                EXPECT_LE(size, std::max(left / (2 * c.tailWorkers), std::min(ChunkCounter::MIN_TAIL_CHUNK, left)));
            }
            expected = chunk.last;
        }
        EXPECT_EQ(expected, c.total) << c.total << " " << c.chunk << " " << c.tailWorkers;
        EXPECT_TRUE(work.claim().empty());
    }
}

// Workers that claim at once get every item exactly once.
TEST(ChunkCounterTest, ConcurrentClaimsHandOutEveryItemOnce) {
    constexpr std::int64_t TOTAL = 200000;
    constexpr int THREADS = 6;
    for (std::int64_t const tailWorkers : {std::int64_t(0), std::int64_t(THREADS)}) {
        ChunkCounter work(TOTAL, 700, tailWorkers);
        std::vector<std::atomic<int>> counts(TOTAL);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                for (WorkChunk chunk = work.claim(); !chunk.empty(); chunk = work.claim()) {
                    for (std::int64_t i = chunk.first; i < chunk.last; ++i) {
                        counts[std::size_t(i)].fetch_add(1);
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](std::atomic<int> const& n) { return n.load() == 1; }))
            << tailWorkers;
    }
}

// A counter that starts inside the range and one whose chunks reach the largest number end
// without overflow.
TEST(ChunkCounterTest, StartsAtItsFirstItemAndEndsAtTheLargestNumber) {
    ChunkCounter fromMiddle(25, 10, 0, 12);
    EXPECT_EQ(fromMiddle.claim().first, 12);
    WorkChunk const last = fromMiddle.claim();
    EXPECT_EQ(last.first, 22);
    EXPECT_EQ(last.last, 25);
    EXPECT_TRUE(fromMiddle.claim().empty());

    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t CHUNK = 1000;
    ChunkCounter unlimited(MAX, CHUNK, 0, MAX - CHUNK - 10);
    EXPECT_EQ(unlimited.claim().last, MAX - 10);
    EXPECT_EQ(unlimited.claim().last, MAX);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(unlimited.claim().empty());
    }
}

namespace {

// Claims that record what the loop does with them, in order.
struct RecordingClaims {
    ChunkCounter counter{30, 10};
    std::string* events;

    WorkChunk claim() {
        WorkChunk const chunk = counter.claim();
        *events += chunk.empty() ? "none " : "claim" + std::to_string(chunk.first) + " ";
        return chunk;
    }
    void release(WorkChunk const chunk) { *events += "release" + std::to_string(chunk.first) + " "; }
};

struct RecordingGate {
    std::string* events;
    ~RecordingGate() { *events += "open "; }
};

} // namespace

// Each turn takes the gate before the claim, reports when due, runs the body and releases the
// chunk before the gate opens; an exhausted claim ends the task.
TEST(WorkLoopTest, TurnsTakeTheGateClaimReportAndReleaseInOrder) {
    std::string events;
    RecordingClaims claims{{30, 10}, &events};
    RunState runState;
    FrameBudget const noLimit;
    ReportTimer everyChunk(0, true);
    WorkLoop const loop(runState, noLimit, &everyChunk);
    loop.run(
        claims,
        [&events] {
            events += "gate ";
            return RecordingGate{&events};
        },
        [&events](WorkChunk const chunk) { events += "report" + std::to_string(chunk.first) + " "; },
        [&events](WorkChunk const chunk) {
            events += "body" + std::to_string(chunk.first) + " ";
            return true;
        });
    EXPECT_EQ(events, "gate claim0 report0 body0 release0 open gate claim10 report10 body10 release10 open "
                      "gate claim20 report20 body20 release20 open gate none open ");
    EXPECT_TRUE(runState.isRunning());
}

// A body that ends the task, a body that throws, a passed time limit and a stopped run each end
// the task; a claimed chunk is released on every such way out. The time limit stops the run; a
// cancel stays a cancel.
TEST(WorkLoopTest, EveryWayOutReleasesTheClaimedChunk) {
    struct Case {
        char const* name;
        std::int64_t timeLimitMs;
        RunState::Value before;
        bool throws;
        char const* events;
        RunState::Value after;
    };
    Case const cases[] = {
        {"body ends", 0, RunState::RUNNING, false, "claim0 body0 release0 ", RunState::RUNNING},
        {"body throws", 0, RunState::RUNNING, true, "claim0 body0 release0 ", RunState::RUNNING},
        {"time passed", 1, RunState::RUNNING, false, "claim0 release0 ", RunState::STOPPED},
        {"stopped", 0, RunState::STOPPED, false, "", RunState::STOPPED},
    };
    for (Case const& c : cases) {
        std::string events;
        RecordingClaims claims{{30, 10}, &events};
        RunState runState;
        runState = c.before;
        FrameBudget budget;
        budget.startTimeLimit(c.timeLimitMs);
        // Long enough ago that the limit has passed.
        budget.startMs -= 1000;
        WorkLoop const loop(runState, budget, nullptr);
        auto const run = [&] {
            loop.run(
                claims, [] { return 0; }, [](WorkChunk) { FAIL() << "reports without a timer"; },
                [&](WorkChunk const chunk) {
                    events += "body" + std::to_string(chunk.first) + " ";
                    if (c.throws) {
                        throw std::runtime_error("shading failed");
                    }
                    return false;
                });
        };
        if (c.throws) {
            EXPECT_THROW(run(), std::runtime_error) << c.name;
        } else {
            run();
        }
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(runState.load(), c.after) << c.name;
    }

    RunState cancelled;
    cancelled = RunState::CANCELLED;
    FrameBudget passed;
    passed.startTimeLimit(1);
    passed.startMs -= 1000;
    EXPECT_TRUE(passed.stopWhenPassed(cancelled));
    EXPECT_EQ(cancelled.load(), RunState::CANCELLED);
}

// A timer due at its start reports at once; one with an interval then waits for it.
TEST(WorkLoopTest, ReportTimerIsDueOncePerInterval) {
    ReportTimer atStart(1000000, true);
    EXPECT_TRUE(atStart.due());
    EXPECT_FALSE(atStart.due());
    ReportTimer later(1000000, false);
    EXPECT_FALSE(later.due());
    ReportTimer always(0, false);
    EXPECT_TRUE(always.due());
    EXPECT_TRUE(always.due());
}
