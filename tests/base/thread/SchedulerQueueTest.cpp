/*
 * Exercises ThreadSafeQueue with int elements: growth of the ring, removal at both ends, failed
 * pops and concurrent use. The first three tests run on one thread and follow exact values through
 * push, popFront and popBack. The last one shares a queue between pushing and popping threads and
 * tallies what comes out.
 */
#include "base/thread/ThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using IntQueue = ThreadSafeQueue<int, HeapAllocator>;

TEST(SchedulerQueueTest, GrowsFrom16To32AtThe17thPushKeepingOrderAcrossTheWrap) {
    IntQueue queue;
    EXPECT_EQ(0u, queue.capacity());
    queue.push(0);
    EXPECT_EQ(16u, queue.capacity());
    for (int i = 1; i < 16; ++i) {
        queue.push(i);
    }
    // Move the head so that the ring wraps: the elements 5 ... 20 then sit in slots 5 ... 15, 0 ... 4.
    int out = -1;
    // These pops free slots 0 to 4, so the next five pushes refill them and the ring is full again
    // at 16 without growing.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(queue.popFront(out));
        EXPECT_EQ(i, out);
    }
    for (int i = 16; i < 21; ++i) {
        queue.push(i);
    }
    EXPECT_EQ(16u, queue.capacity());
    // The 17th element no longer fits. Growing has to keep the logical order: 5 from slot 5 comes
    // out first, although 16 sits in slot 0.
    queue.push(21);
    EXPECT_EQ(32u, queue.capacity());
    EXPECT_EQ(17u, queue.size());
    for (int expected = 5; expected <= 21; ++expected) {
        ASSERT_TRUE(queue.popFront(out));
        EXPECT_EQ(expected, out);
    }
    EXPECT_TRUE(queue.looksEmpty());
}

TEST(SchedulerQueueTest, PopBackTakesTheNewestAndPopFrontTheOldest) {
    IntQueue queue;
    for (int i = 1; i <= 4; ++i) {
        queue.push(i);
    }
    int out = 0;
    ASSERT_TRUE(queue.popBack(out));
    EXPECT_EQ(4, out);
    ASSERT_TRUE(queue.popFront(out));
    EXPECT_EQ(1, out);
    ASSERT_TRUE(queue.popBack(out));
    EXPECT_EQ(3, out);
    ASSERT_TRUE(queue.popFront(out));
    EXPECT_EQ(2, out);
}

TEST(SchedulerQueueTest, PopOnAnEmptyQueueFailsAndLeavesTheArgument) {
    IntQueue queue;
    int out = 77;
    EXPECT_FALSE(queue.popBack(out));
    EXPECT_FALSE(queue.popFront(out));
    EXPECT_EQ(77, out);
    queue.push(1);
    ASSERT_TRUE(queue.popFront(out));
    EXPECT_FALSE(queue.popBack(out));
    EXPECT_EQ(1, out);
}

// Owners push and pop at the back while thieves take from the front: every value comes out once.
TEST(SchedulerQueueTest, ConcurrentPushAndPopDeliverEveryValueOnce) {
    constexpr int PRODUCERS = 4;
    constexpr int PER_PRODUCER = 20000;
    IntQueue queue;
    std::vector<std::atomic<int>> seen(PRODUCERS * PER_PRODUCER);
    std::atomic<int> taken{0};
    auto const take = [&](bool front) {
        int value = 0;
        while (taken.load() < PRODUCERS * PER_PRODUCER) {
            // A failed pop is no reason to stop, since producers may still be pushing; the loop
            // ends once 80000 values are counted.
            if (front ? queue.popFront(value) : queue.popBack(value)) {
                seen[value].fetch_add(1);
                taken.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int p = 0; p < PRODUCERS; ++p) {
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < PER_PRODUCER; ++i) {
                // The ranges do not overlap: producer 2 pushes 40000 to 59999, so a value is also
                // its index in `seen`.
                queue.push(p * PER_PRODUCER + i);
            }
        });
        threads.emplace_back(take, p % 2 == 0);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::atomic<int> const& count : seen) {
        ASSERT_EQ(1, count.load());
    }
    EXPECT_TRUE(queue.looksEmpty());
}

} // namespace
} // namespace Tessra
