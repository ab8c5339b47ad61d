/*
 * Runs shared and weak pointers on several threads at once to check that their counts stay exact
 * and that each object ends once. The first test copies and locks while one owner keeps the object
 * alive. The second lets the last releases race with weak locks, and uses two barriers to split
 * the work into rounds, so that the main thread sets up and checks while the others wait.
 */
#include "base/common/SharedPtr.h"

#include "tests/base/common/Tracked.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

using namespace Tessra;
using Testing::Tracked;

TEST(SharedPtrMultithreadTest, CopiesAndLocksOnManyThreadsKeepTheCountsExact) {
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20000;
    // A plain int is enough: owner holds the object until the threads are joined, so the
    // destructor runs on this thread.
    int destroyed = 0;
    SharedPtr<Tracked> owner = makeSharedPtr<Tracked>(&destroyed, 1);
    WeakPtr<Tracked> const weak(owner);
    Detail::ControlBlockBase* const block = owner.getControlBlock();

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The threads only read owner and weak, so the one thing they contend for is the counts in
        // the block.
        threads.emplace_back([&owner, &weak] {
            for (int i = 0; i < ROUNDS; ++i) {
                SharedPtr<Tracked> copy = owner;
                WeakPtr<Tracked> weakCopy(copy);
                SharedPtr<Tracked> const locked = weakCopy.lock();
                SharedPtr<Tracked> const again = weak.lock();
                copy.reset();
                if (!locked || !again || locked->value() != 1) {
                    ADD_FAILURE() << "lost the object while holding it";
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(block->strongCount(), 1);
    // A strong pointer also adds to the weak count, so the 2 stands for owner and weak.
    EXPECT_EQ(block->weakCount(), 2);
    EXPECT_EQ(destroyed, 0);
    owner.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(SharedPtrMultithreadTest, RacingLastReleaseAndLocksEndTheObjectExactlyOnce) {
    constexpr int ROUNDS = 3000;
    constexpr int LOCKERS = 3;
    // The destructor clears the flag, so a locker that got hold of an object already being
    // destroyed would see false and report it.
    struct Alive : Polymorphic {
        explicit Alive(std::atomic<int>* destructions) : mDestructions(destructions) {}
        ~Alive() override {
            mAlive.store(false);
            mDestructions->fetch_add(1);
        }
        std::atomic<bool> mAlive{true};
        std::atomic<int>* mDestructions;
    };

    std::atomic<int> destructions{0};
    std::atomic<int> revived{0};
    SharedPtr<Alive> owner;
    SharedPtr<Alive> second;
    WeakPtr<Alive> weak;
    // Every round: the main thread makes the object, then it, a releasing thread and the lockers
    // race; the main thread checks the outcome before the next round.
    std::barrier roundStart(LOCKERS + 2);
    std::barrier roundEnd(LOCKERS + 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < LOCKERS; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                roundStart.arrive_and_wait();
                // Repeated locking makes it likelier that some attempt falls between the two
                // releases. Each locked pointer goes out of scope within its pass, so none is left
                // at the end of the round.
                for (int i = 0; i < 20; ++i) {
                    SharedPtr<Alive> const locked = weak.lock();
                    if (locked && !locked->mAlive.load()) {
                        revived.fetch_add(1);
                    }
                }
                roundEnd.arrive_and_wait();
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < ROUNDS; ++round) {
            roundStart.arrive_and_wait();
            second.reset();
            roundEnd.arrive_and_wait();
        }
    });
    for (int round = 0; round < ROUNDS; ++round) {
        // These plain writes need no lock, because the other threads touch the pointers only
        // between the start and end barriers.
        owner = makeSharedPtr<Alive>(&destructions);
        second = owner;
        weak = owner;
        roundStart.arrive_and_wait();
        // The last release may be this one, the one of second, or that of a locker's temporary
        // pointer.
        owner.reset();
        roundEnd.arrive_and_wait();
        ASSERT_TRUE(weak.expired());
        // With the strong pointers gone, only weak itself still counts.
        ASSERT_EQ(weak.getControlBlock()->weakCount(), 1);
        ASSERT_EQ(destructions.load(), round + 1);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(revived.load(), 0);
}
