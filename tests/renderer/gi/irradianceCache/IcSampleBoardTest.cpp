#include "renderer/gi/irradianceCache/IcSampleBoard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

constexpr int PLACES = 4;
constexpr int OWNER = 0;
// How long an owner that waits for a helper's item waits at most: a board whose helpers take
// nothing fails the test then instead of hanging it. Helpers that work take an item as soon as the
// system runs one of them, however busy it is.
constexpr std::chrono::seconds HELPER_WAIT(60);

// Counts how often each item is traced and by which thread index; may fail one item, or every
// item on one thread index. Asked to, the owner holds its first item until a helper has traced one,
// so that the helpers' share does not depend on how the system schedules the threads.
class CountingBatch final : public IcSampleBoard::Batch {
public:
    explicit CountingBatch(std::int32_t const items) : traced(std::size_t(items)), tracer(std::size_t(items)) {}

    void trace(std::int32_t const item, int const threadIndex) override {
        if (item == failing || threadIndex == failingThread) {
            throw std::runtime_error("item failed");
        }
        if (threadIndex == OWNER) {
            waitForAHelper();
        } else {
            std::lock_guard const lock(mHelpedLock);
            mHelped = true;
            mHelpedChanged.notify_all();
        }
        traced[std::size_t(item)].fetch_add(1);
        tracer[std::size_t(item)].store(threadIndex);
    }

    std::vector<std::atomic<int>> traced;
    std::vector<std::atomic<int>> tracer;
    std::int32_t failing = -1;
    int failingThread = -1;
    // The owner's next item waits until a helper has traced an item (HELPER_WAIT at most).
    std::atomic<bool> ownerWaitsForAHelper{false};

private:
    void waitForAHelper() {
        if (!ownerWaitsForAHelper.exchange(false)) {
            return;
        }
        std::unique_lock lock(mHelpedLock);
        mHelpedChanged.wait_for(lock, HELPER_WAIT, [this] { return mHelped; });
    }

    std::mutex mHelpedLock;
    std::condition_variable mHelpedChanged;
    bool mHelped = false;
};

// Three helpers on places 1 to 3 while the owner, on place 0, runs its batches: every item of
// every run is traced once (runs of one batch object after another, of other lengths, empty
// ones too), the helpers take a share (the owner holds its first item of the first run until
// they have), and they leave once nobody traces chunks.
TEST(IcSampleBoardTest, EveryItemIsTracedOnceAndHelpersLeaveWithTheLastTracer) {
    IcSampleBoard board(PLACES);
    board.startTracing();
    std::vector<std::thread> helpers;
    for (int index = 1; index < PLACES; ++index) {
        helpers.emplace_back([&board, index] { board.help(index, [] { return true; }); });
    }
    constexpr std::int32_t MOST = 2000;
    CountingBatch batch(MOST);
    batch.ownerWaitsForAHelper = true;
    int helped = 0;
    for (std::int32_t const items : {MOST, 0, 1, 7, MOST, 300}) {
        for (std::int32_t i = 0; i < MOST; ++i) {
            batch.traced[std::size_t(i)] = 0;
            batch.tracer[std::size_t(i)] = -1;
        }
        board.run(batch, items, OWNER);
        for (std::int32_t i = 0; i < MOST; ++i) {
            ASSERT_EQ(batch.traced[std::size_t(i)].load(), i < items ? 1 : 0) << items << " " << i;
            helped += batch.tracer[std::size_t(i)].load() > OWNER ? 1 : 0;
        }
    }
    EXPECT_GT(helped, 0);
    board.stopTracing();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

// An item that fails on the owner fails the run, once the items handed out are done, and no
// more are handed out; the place runs again afterwards. One that fails on a helper ends the
// helper's work (its worker fails) and the run still ends. A thread index without a place runs
// the batch alone.
TEST(IcSampleBoardTest, AFailingItemEndsTheRunWithoutWaitingForever) {
    IcSampleBoard board(PLACES);
    CountingBatch batch(500);
    batch.failing = 250;
    EXPECT_THROW(board.run(batch, 500, 0), std::runtime_error);
    EXPECT_EQ(batch.traced[249].load(), 1);
    EXPECT_EQ(batch.traced[251].load(), 0);
    batch.failing = -1;

    board.startTracing();
    std::atomic<bool> helperFailed{false};
    std::thread helper([&] {
        try {
            board.help(1, [] { return true; });
        } catch (std::runtime_error const&) {
            helperFailed = true;
        }
    });
    batch.failingThread = 1;
    board.run(batch, 500, 0);
    board.stopTracing();
    helper.join();
    int traced = 0;
    for (std::int32_t i = 0; i < 500; ++i) {
        traced += batch.traced[std::size_t(i)].load() > (i < 250 ? 1 : 0) ? 1 : 0;
    }
    // Every item but the one the helper failed on, if it took one.
    EXPECT_EQ(traced, helperFailed ? 499 : 500);

    batch.failingThread = -1;
    int const before = batch.traced[0].load();
    board.run(batch, 10, PLACES);
    EXPECT_EQ(batch.traced[0].load(), before + 1);
}

// Helpers also leave when the session stops, with workers still tracing.
TEST(IcSampleBoardTest, HelpersLeaveWhenTheSessionStops) {
    IcSampleBoard board(PLACES);
    board.startTracing();
    std::atomic<bool> running{true};
    std::thread helper([&] { board.help(1, [&] { return running.load(); }); });
    running = false;
    // A batch going up wakes the helper, which then sees the stop.
    CountingBatch batch(1);
    board.run(batch, 1, 0);
    helper.join();
    board.stopTracing();
}

} // namespace
} // namespace Tessra
