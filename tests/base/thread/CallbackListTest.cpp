/*
 * Checks a callback list that does not keep its callbacks alive: once the last outside pointer to
 * one is gone, calls pass over its slot and a later add can take it. Callbacks append a letter to
 * a shared trace, which shows who ran and in what order. Later tests add, drop or throw in
 * mid-call, then call the list again to see what state it was left in.
 */
#include "base/thread/CallbackList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Tessra {
namespace {

using Trace = std::string;
using Callback = Function<void()>;

// The trace is captured by reference and must outlive the callback. The caller must keep the
// returned pointer, since the list will not.
SharedPtr<Callback> recorder(Trace& trace, char name) {
    return makeWrapperFunctionPtr([&trace, name] { trace += name; });
}

TEST(CallbackListTest, ExpiredSlotsAreSkippedAndReusedInPlace) {
    Trace trace;
    CallbackList<void()> list;
    SharedPtr<Callback> const a = recorder(trace, 'A');
    SharedPtr<Callback> b = recorder(trace, 'B');
    SharedPtr<Callback> const c = recorder(trace, 'C');
    list.add(a);
    list.add(b);
    list.add(c);

    b.reset();
    list();
    EXPECT_EQ(trace, "AC");

    SharedPtr<Callback> const d = recorder(trace, 'D');
    // D takes the slot B left, so the size stays 3 and D runs between A and C.
    list.add(d);
    EXPECT_EQ(list.size(), 3);
    trace.clear();
    list();
    EXPECT_EQ(trace, "ADC");
}

TEST(CallbackListTest, AllExpiredListReusesFirstSlot) {
    Trace trace;
    CallbackList<void()> list;
    {
        SharedPtr<Callback> const a = recorder(trace, 'A');
        SharedPtr<Callback> const b = recorder(trace, 'B');
        list.add(a);
        list.add(b);
    }
    list();
    EXPECT_EQ(trace, "");
    SharedPtr<Callback> const c = recorder(trace, 'C');
    list.add(c);
    // The size counts slots, live or expired: C took the first, and the second still counts.
    EXPECT_EQ(list.size(), 2);
    list();
    EXPECT_EQ(trace, "C");
}

TEST(CallbackListTest, SameCallbackTwiceIsCalledTwiceWithTheArguments) {
    int sum = 0;
    CallbackList<void(int)> list;
    SharedPtr<Function<void(int)>> const add = makeWrapperFunctionPtr([&sum](int value) { sum += value; });
    list.add(add);
    list.add(add);
    list(5);
    EXPECT_EQ(sum, 10);
}

TEST(CallbackListTest, CallbackAddedDuringACallWaitsForTheNextCall) {
    Trace trace;
    CallbackList<void()> list;
    // Owns the callbacks added in mid-call, which would otherwise expire at once.
    Stack<SharedPtr<Callback>> added;
    SharedPtr<Callback> const adder = makeWrapperFunctionPtr([&] {
        trace += 'X';
        // Enough subscribers to make the storage grow while the call walks it.
        for (int i = 0; i < 8; ++i) {
            added.push(recorder(trace, 'n'));
            list.add(added.back());
        }
    });
    list.add(adder);
    list();
    EXPECT_EQ(trace, "X");
    EXPECT_EQ(list.size(), 9);

    // Reused slots above the running callback are reached by the same call.
    trace.clear();
    // Expires slots 1 to 8. The adder in slot 0 refills them before the walk gets there, giving
    // one X and eight n.
    added.dealloc();
    list();
    EXPECT_EQ(trace, "Xnnnnnnnn");
    EXPECT_EQ(list.size(), 9);
}

TEST(CallbackListTest, CallbackDroppingItselfFinishesItsCall) {
    Trace trace;
    CallbackList<void()> list;
    SharedPtr<Callback> self;
    self = makeWrapperFunctionPtr([&] {
        // Drops the only outside owner while the lambda runs. The next line still uses a capture,
        // so the call itself must keep the callable alive.
        self.reset();
        trace += 'S';
    });
    list.add(self);
    list();
    list();
    EXPECT_EQ(trace, "S");
}

TEST(CallbackListTest, ThrowingCallbackStopsTheCallButNotTheNext) {
    Trace trace;
    CallbackList<void()> list;
    bool fail = true;
    SharedPtr<Callback> const a = recorder(trace, 'A');
    SharedPtr<Callback> const thrower = makeWrapperFunctionPtr([&] {
        if (fail) {
            throw std::runtime_error("boom");
        }
        trace += 'T';
    });
    SharedPtr<Callback> const c = recorder(trace, 'C');
    list.add(a);
    list.add(thrower);
    list.add(c);
    EXPECT_THROW(list(), std::runtime_error);
    EXPECT_EQ(trace, "A");
    fail = false;
    trace.clear();
    list();
    EXPECT_EQ(trace, "ATC");
}

} // namespace
} // namespace Tessra
