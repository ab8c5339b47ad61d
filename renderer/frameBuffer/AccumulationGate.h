#pragma once

#include "base/common/Object.h"
#include "base/thread/ReadWriteLock.h"

#include <atomic>

namespace Tessra {

// Keeps the samples that render workers add apart from the operations that need the accumulation
// to stand still (a merge, a dump's copy, a clear, a frame's start): workers hold it shared for
// one chunk of work (never per sample), those operations hold it exclusively. Otherwise a merged
// and a rendered sample on one pixel would lose one of the two, and a dump would read half of an
// update. A waiting exclusive hold goes before new shared holds (the lock prefers writers), so a
// busy render cannot starve it.
//
// Nested holds. A worker that waits for a task inside its chunk runs queued tasks meanwhile, and
// one of them may be another chunk on the same thread. Such a nested shared hold is granted at
// once, without taking the lock again: a lock that prefers writers would keep it behind a waiting
// exclusive hold, which in turn waits for the outer hold of the same thread, for ever. An
// exclusive hold taken on a thread that holds the gate already, and a shared hold on a thread
// that holds it exclusively, would wait for themselves: they throw Exception naming the thread.
//
// Threads: any thread holds any number of gates; each thread's holds end in the reverse order of
// their start (they are scoped objects).
class AccumulationGate : public Noncopyable {
    // One hold of a gate by the calling thread. A thread's holds form a list from its newest.
    struct HoldRecord {
        AccumulationGate const* gate = nullptr;
        bool exclusive = false;
        // The thread held the gate shared already: this hold took no lock.
        bool nested = false;
        HoldRecord* outer = nullptr;
    };

public:
    // A shared hold for the life of the object.
    class [[nodiscard]] SharedHold : public Noncopyable {
    public:
        explicit SharedHold(AccumulationGate const& gate);
        ~SharedHold();

    private:
        HoldRecord mRecord;
    };

    // An exclusive hold for the life of the object.
    class [[nodiscard]] ExclusiveHold : public Noncopyable {
    public:
        explicit ExclusiveHold(AccumulationGate& gate);
        ~ExclusiveHold();

    private:
        HoldRecord mRecord;
    };

    // Whether a shared hold of a thread that holds none would be granted at once: no exclusive
    // hold is held or waiting. A reading of a moment, for tests and diagnostics.
    bool admitsNewSharedHold() const;
    // The threads that have asked for a hold of either kind and are not yet granted it: while a
    // hold is held that theirs must wait for, those that wait. What such a thread did before it
    // asked is visible to the caller. A reading of a moment, for tests and diagnostics.
    int holdsWaiting() const noexcept { return mWaiting.load(std::memory_order_acquire); }

private:
    // Takes the lock in a hold's mode (ReadWriteLock::lock or lock_shared), counted in mWaiting
    // until it is granted.
    void takeLock(void (ReadWriteLock::*mode)()) const;
    // The calling thread's hold of this gate, the newest if it has several; null without one.
    HoldRecord const* heldByThisThread() const noexcept;
    // Throws Exception: the calling thread would wait for its own hold of this gate.
    [[noreturn]] void refuseSelfWait(char const* wanted, HoldRecord const& held) const;

    // The calling thread's holds of every gate, newest first.
    static thread_local HoldRecord* tNewestHold;

    static void push(HoldRecord& record) noexcept;
    static void pop(HoldRecord& record) noexcept;

    mutable ReadWriteLock mLock;
    // Holds asked for and not yet granted (nested ones take no lock and are not counted).
    mutable std::atomic<int> mWaiting{0};
};

} // namespace Tessra
