/*
 * Checks shared and weak pointers on a single thread, mostly by reading the two counts in the
 * control block that the pointers to an object share. The object ends with its last strong
 * pointer, while the block lives until the weak ones are gone too. Further tests cover the ways in
 * which an object comes under shared ownership, and conversions between classes whose parts lie at
 * different addresses. Tracked objects report their destruction through a counter in the test.
 */
#include "base/common/SharedPtr.h"

#include "tests/base/common/Tracked.h"

#include <gtest/gtest.h>

#include <new>

using namespace Tessra;
using Testing::Tracked;

namespace {

::testing::AssertionResult hasCounts(Detail::ControlBlockBase const* block, int strong, int weak) {
    // Giving a result with a message instead of a bool makes a failed check print the actual
    // counts beside the expected ones. A missing block is a failure as well, not a crash.
    if (!block) {
        return ::testing::AssertionFailure() << "no control block";
    }
    if (block->strongCount() == strong && block->weakCount() == weak) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "strong " << block->strongCount() << ", weak " << block->weakCount()
                                         << "; expected strong " << strong << ", weak " << weak;
}

class SelfAware : public Tracked, public EnableSharedFromThis<SelfAware> {
public:
    using Tracked::Tracked;
};

// A class whose interfaces sit at different offsets inside the object.
class First : public Polymorphic {
public:
    long mFirst = 1;
};
class Second : public Polymorphic {
public:
    virtual long second() const { return mSecond; }
    long mSecond = 2;
};
// The Second part lies behind the First part, so converting a pointer to Second changes its
// address.
class Both : public First, public Second {
public:
    // Differs from the 2 stored in mSecond, so a test can tell the override from the base version.
    long second() const override { return 22; }
};

} // namespace

TEST(SharedPtrTest, StrongAndWeakCountsFollowCopiesAndWeakReferences) {
    int destroyed = 0;
    SharedPtr<Tracked> owner = makeSharedPtr<Tracked>(&destroyed, 5);
    // This raw pointer counts for nothing. It may be read after the last owner is gone only
    // because a weak pointer still holds the block.
    Detail::ControlBlockBase* const block = owner.getControlBlock();
    EXPECT_TRUE(hasCounts(block, 1, 1));

    {
        SharedPtr<Tracked> const copy = owner;
        // Each strong pointer adds to both counts, so n strong and m weak pointers read as n and n
        // + m.
        EXPECT_TRUE(hasCounts(block, 2, 2));
        SharedPtr<Polymorphic> const asBase = copy;
        EXPECT_TRUE(hasCounts(block, 3, 3));
    }
    EXPECT_TRUE(hasCounts(block, 1, 1));

    WeakPtr<Tracked> weak(owner);
    EXPECT_TRUE(hasCounts(block, 1, 2));
    {
        WeakPtr<Tracked> const weakCopy = weak;
        EXPECT_TRUE(hasCounts(block, 1, 3));
        SharedPtr<Tracked> const locked = weak.lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->value(), 5);
        // Strong are owner and locked; the weak count adds weak and weakCopy to them.
        EXPECT_TRUE(hasCounts(block, 2, 4));
    }
    EXPECT_TRUE(hasCounts(block, 1, 2));

    // A move hands over the reference: the counts stay as they were and the source loses its
    // block.
    SharedPtr<Tracked> moved = std::move(owner);
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.getControlBlock(), nullptr);
    EXPECT_TRUE(hasCounts(block, 1, 2));

    moved.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(hasCounts(block, 0, 1)); // the block lives on for the weak pointer
    EXPECT_TRUE(weak.expired());
    // A lock that comes too late must leave the counts at 0 and 1 and must not bring the object
    // back.
    SharedPtr<Tracked> const late = weak.lock();
    EXPECT_FALSE(late);
    EXPECT_EQ(late.getControlBlock(), nullptr);
    EXPECT_TRUE(hasCounts(block, 0, 1));
    EXPECT_EQ(destroyed, 1);
}

TEST(SharedPtrTest, EmptyPointersTouchNoCounts) {
    // Without an object there is no block, so copying, converting, locking and comparing must all
    // manage with a null one.
    SharedPtr<Tracked> empty;
    SharedPtr<Tracked> copy = empty;
    SharedPtr<Polymorphic> base = copy;
    WeakPtr<Tracked> weak(empty);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(base);
    EXPECT_EQ(copy.getControlBlock(), nullptr);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(copy == nullptr);
    copy = nullptr;
    EXPECT_FALSE(copy);
}

TEST(SharedPtrTest, SelfAssignmentKeepsTheObjectAndTheCounts) {
    int destroyed = 0;
    SharedPtr<Tracked> owner = makeSharedPtr<Tracked>(&destroyed);
    WeakPtr<Tracked> weak(owner);
    Detail::ControlBlockBase* const block = owner.getControlBlock();

    SharedPtr<Tracked> const& alias = owner;
    // Owner holds the only strong reference, so releasing it before taking the new one would
    // destroy the object.
    owner = alias;
    EXPECT_TRUE(hasCounts(block, 1, 2));
    owner = std::move(owner);
    EXPECT_TRUE(owner);
    EXPECT_TRUE(hasCounts(block, 1, 2));
    WeakPtr<Tracked> const& weakAlias = weak;
    weak = weakAlias;
    EXPECT_TRUE(hasCounts(block, 1, 2));
    EXPECT_EQ(destroyed, 0);

    SharedPtr<Tracked> other = makeSharedPtr<Tracked>(&destroyed);
    other = owner; // releases the other object, shares this one
    EXPECT_EQ(destroyed, 1);
    // Owner and other are strong, and weak makes the third.
    EXPECT_TRUE(hasCounts(block, 2, 3));
}

TEST(SharedPtrTest, EnableSharedFromThisHoldsOneWeakReference) {
    int destroyed = 0;
    SharedPtr<SelfAware> owner = makeSharedPtr<SelfAware>(&destroyed, 3);
    Detail::ControlBlockBase* const block = owner.getControlBlock();
    // The second weak reference is the one the object keeps to itself, which sharedFromThis()
    // locks.
    EXPECT_TRUE(hasCounts(block, 1, 2));

    {
        SharedPtr<SelfAware> const self = owner->sharedFromThis();
        EXPECT_EQ(self.get(), owner.get());
        EXPECT_EQ(self.getControlBlock(), block);
        EXPECT_TRUE(hasCounts(block, 2, 3));
        WeakPtr<SelfAware> const weakSelf = owner->weakFromThis();
        // Strong are owner and self; the weak count adds the object's own reference and weakSelf.
        EXPECT_TRUE(hasCounts(block, 2, 4));
    }
    EXPECT_TRUE(hasCounts(block, 1, 2));

    WeakPtr<SelfAware> weak(owner);
    // The object's destructor drops its own back-reference; the block must outlive it.
    owner.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(hasCounts(block, 0, 1));
    EXPECT_FALSE(weak.lock());
}

TEST(SharedPtrTest, SharedFromThisIsEmptyForAnObjectNobodyShares) {
    int destroyed = 0;
    // An object on the stack has no control block, so its reference to itself stays empty and the
    // calls give empty pointers instead of throwing.
    SelfAware local(&destroyed);
    EXPECT_FALSE(local.sharedFromThis());
    EXPECT_TRUE(local.weakFromThis().expired());

    // An object handed over from sole ownership finds its block too.
    SharedPtr<SelfAware> const adopted = makeAutoPtr<SelfAware>(&destroyed, 4);
    EXPECT_TRUE(hasCounts(adopted.getControlBlock(), 1, 2));
    EXPECT_EQ(adopted->sharedFromThis().get(), adopted.get());

    // A copy of a shared object is a new object that nobody shares yet.
    SelfAware const copy(*adopted);
    // Had the copy taken over the reference, it would hand out pointers to the original instead of
    // itself.
    EXPECT_FALSE(copy.sharedFromThis());
}

TEST(SharedPtrTest, ResetOwnsAPointerThroughItsDeleter) {
    int destroyed = 0;
    int deleterCalls = 0;
    // The pointer calls this in place of delete, so it has to delete the object itself.
    auto const countingDeleter = [&deleterCalls](Tracked* object) {
        ++deleterCalls;
        delete object;
    };

    SharedPtr<Tracked> owner = makeSharedPtr<Tracked>(&destroyed);
    owner.reset(new Tracked(&destroyed, 8), countingDeleter);
    EXPECT_EQ(destroyed, 1); // the object made by makeSharedPtr
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->value(), 8);
    EXPECT_TRUE(hasCounts(owner.getControlBlock(), 1, 1));

    WeakPtr<Tracked> const weak(owner);
    // The last strong holder resetting to null destroys the old object and stays empty.
    owner.reset(static_cast<Tracked*>(nullptr), countingDeleter);
    EXPECT_FALSE(owner);
    EXPECT_EQ(owner.getControlBlock(), nullptr);
    EXPECT_EQ(destroyed, 2);
    // The one call was for the object holding 8; the null pointer got neither a block nor a call.
    EXPECT_EQ(deleterCalls, 1);
    EXPECT_TRUE(hasCounts(weak.getControlBlock(), 0, 1));
    EXPECT_FALSE(weak.lock());
}

TEST(SharedPtrTest, TakesOverSoleOwnership) {
    int destroyed = 0;
    AutoPtr<Tracked> sole = makeAutoPtr<Tracked>(&destroyed, 6);
    Tracked* const object = sole.get();

    SharedPtr<Polymorphic> shared = makeSharedPtr<Tracked>(&destroyed);
    // Takes over the very object without copying it, although the target points to a base class.
    // The object held before is released, which accounts for the first destruction.
    shared = std::move(sole);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(sole);
    EXPECT_EQ(shared.get(), object);
    EXPECT_TRUE(hasCounts(shared.getControlBlock(), 1, 1));

    shared.reset();
    EXPECT_EQ(destroyed, 2);

    AutoPtr<Tracked> empty;
    // Taking over an empty pointer still releases what was held and leaves the target empty.
    shared = std::move(empty);
    EXPECT_FALSE(shared);
}

TEST(SharedPtrTest, MakeSharedPtrLeavesNothingWhenTheConstructorThrows) {
    // The constructor throws once mMember is complete. The language then destroys that member but
    // does not run the destructor of Throwing, and the int has to reach the caller unchanged.
    struct Throwing : Polymorphic {
        explicit Throwing(int* destroyed) : mMember(destroyed) { throw 7; }
        Tracked mMember;
    };
    int destroyed = 0;
    EXPECT_THROW(makeSharedPtr<Throwing>(&destroyed), int);
    EXPECT_EQ(destroyed, 1); // the fully built member was destroyed
}

TEST(SharedPtrTest, FinaliserRunsWhenTheLastStrongReferenceGoes) {
    struct Value {
        int payload = 4;
    };
    // Static, because a local struct cannot use the automatic variables of the function around it.
    static int finalised;
    // A static keeps its value between runs of the test in one process, so it is set anew here.
    finalised = 0;
    struct Finaliser {
        void operator()(Value& value) const { finalised += value.payload; }
    };
    SharedPtr<Value> owner = makeSharedPtrFinally<Value, Finaliser>();
    WeakPtr<Value> const weak(owner);
    SharedPtr<Value> copy = owner;
    owner.reset();
    EXPECT_EQ(finalised, 0);
    copy.reset();
    // One call adds the payload of 4; a second call would have made it 8.
    EXPECT_EQ(finalised, 4);
    EXPECT_TRUE(hasCounts(weak.getControlBlock(), 0, 1));
}

TEST(SharedPtrTest, BaseClassPointersFindTheirPartOfTheObject) {
    SharedPtr<Both> const both = makeSharedPtr<Both>();
    SharedPtr<Second> const second = both;
    // If the two addresses were equal, the checks below could not show that conversions adjust the
    // pointer.
    ASSERT_NE(static_cast<void*>(second.get()), static_cast<void*>(both.get()));
    EXPECT_EQ(second->second(), 22);

    WeakPtr<Second> const weakSecond(both);
    SharedPtr<Second> const locked = weakSecond.lock();
    EXPECT_EQ(locked.get(), second.get());
    // Reading the member through a wrong address would not give 2.
    EXPECT_EQ(locked->mSecond, 2);

    WeakPtr<Both> const weakBoth(both);
    WeakPtr<First> const weakFirst(weakBoth);
    EXPECT_EQ(weakFirst.lock()->mFirst, 1);

    SharedPtr<Both> const back = dynamicPointerCast<Both>(second);
    EXPECT_EQ(back, both);
    // Strong are both, second, locked and back; weakSecond, weakBoth and weakFirst bring the weak
    // count to 7. The pointer locked from weakFirst was a temporary and is gone.
    EXPECT_TRUE(hasCounts(both.getControlBlock(), 4, 7));
    // The object is no SelfAware, so the cast gives an empty pointer.
    EXPECT_FALSE(dynamicPointerCast<SelfAware>(second));
    EXPECT_EQ(staticPointerCast<First>(both).get(), static_cast<First*>(both.get()));
}
