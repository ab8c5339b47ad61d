/*
 * Checks the array container with heap storage and with the hybrid allocator, which keeps small
 * arrays inside the array object. Most checks compare the static counters of CountedElement before
 * and after one operation, so they fix not only the resulting values but also which constructions,
 * assignments and destructions produced them. Others compare data pointers to tell whether a block
 * was handed over or where the elements live. The last tests cover failed allocations, throwing
 * constructors and iterators.
 */
#include "base/common/Array.h"

#include "base/string/String.h"
#include "tests/base/common/CountedElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

using namespace Tessra;
using Tessra::Test::CountedElement;
using Tessra::Test::ElementCounts;

namespace {

// The counters are static and shared by the tests, so they are cleared before each one. TearDown
// runs after the locals of the test body are gone; a count other than 0 then means a leaked or
// twice destroyed element.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { CountedElement::resetCounts(); }
    void TearDown() override { EXPECT_EQ(CountedElement::counts.alive(), 0); }
};

// True when the elements lie within the bytes of the array object itself; a heap block lies
// outside them.
template <typename A>
bool storedInside(A const& array) {
    auto const* const begin = reinterpret_cast<unsigned char const*>(&array);
    auto const* const data = reinterpret_cast<unsigned char const*>(array.data());
    return data >= begin && data < begin + sizeof(A);
}

std::vector<String> contents(Array<String> const& array) {
    return std::vector<String>(array.begin(), array.end());
}

} // namespace

TEST_F(ArrayTest, ResizeOfStringsKeepsOrDropsElements) {
    struct Case {
        int newSize;
        bool keep;
        std::vector<String> expected;
    };
    // The keep flag matters only when the size changes: {5, false} still has its old strings,
    // while {7, false} holds seven empty ones.
    Case const cases[] = {
        {3, true, {"s0", "s1", "s2"}},
        {7, true, {"s0", "s1", "s2", "s3", "s4", "", ""}},
        {7, false, {"", "", "", "", "", "", ""}},
        {5, false, {"s0", "s1", "s2", "s3", "s4"}},
        {0, true, {}},
    };
    for (Case const& c : cases) {
        Array<String> array{"s0", "s1", "s2", "s3", "s4"};
        array.resize(c.newSize, c.keep);
        EXPECT_EQ(array.size(), c.newSize) << c.newSize << " keep " << c.keep;
        EXPECT_EQ(contents(array), c.expected) << c.newSize << " keep " << c.keep;
        EXPECT_EQ(array.data() == nullptr, c.newSize == 0);
    }
}

TEST_F(ArrayTest, ResizeMovesKeptElementsAndConstructsTheRest) {
    auto& counts = CountedElement::counts;
    {
        Array<CountedElement> array(4);
        EXPECT_EQ(counts.defaultConstructed, 4);
        for (int i = 0; i < 4; ++i) {
            array[i].value = i + 1;
        }

        // Growing builds a new block: 4 elements are moved, 2 are default constructed (4 + 2 = 6
        // in total) and the 4 moved-from originals are destroyed.
        array.resize(6, true);
        EXPECT_EQ(counts.moveConstructed, 4);
        EXPECT_EQ(counts.defaultConstructed, 6);
        EXPECT_EQ(counts.destroyed, 4);
        EXPECT_EQ(array[3].value, 4);
        EXPECT_EQ(array[4].value, 0);

        // Shrinking on the heap also changes blocks: 2 more moves make 6, and all 6 old elements
        // go, so 4 + 6 = 10 are destroyed.
        array.resize(2, true);
        EXPECT_EQ(counts.moveConstructed, 6);
        EXPECT_EQ(counts.destroyed, 10);
        EXPECT_EQ(counts.alive(), 2);
        EXPECT_EQ(array[0].value, 1);
        EXPECT_EQ(array[1].value, 2);

        // Without keep nothing is moved; the 2 old elements are dropped and 3 fresh ones with
        // value 0 take their place.
        array.resize(3, false);
        EXPECT_EQ(counts.moveConstructed, 6);
        EXPECT_EQ(counts.alive(), 3);
        EXPECT_EQ(array[0].value, 0);

        array.dealloc();
        EXPECT_EQ(array.size(), 0);
        EXPECT_EQ(array.data(), nullptr);
        EXPECT_EQ(counts.alive(), 0);
    }
    // Resizing brings elements into the new block by construction alone, never by assignment.
    EXPECT_EQ(counts.copyAssigned + counts.moveAssigned, 0);
}

TEST_F(ArrayTest, CopyAssignmentAssignsEqualSizesAndRebuildsOthers) {
    Array<CountedElement> const source{CountedElement(1), CountedElement(2), CountedElement(3)};
    Array<CountedElement> same(3);
    Array<CountedElement> larger(4);

    // The snapshot leaves out the elements built above, so the differences below belong to the
    // assignment alone.
    ElementCounts before = CountedElement::counts;
    same = source;
    ElementCounts done = CountedElement::since(before);
    EXPECT_EQ(done.copyAssigned, 3);
    EXPECT_EQ(done.constructed(), 0);
    EXPECT_EQ(done.destroyed, 0);

    before = CountedElement::counts;
    // Going from 4 elements to 3 cannot reuse the block: the 4 old ones are destroyed and 3 are
    // copy constructed.
    larger = source;
    done = CountedElement::since(before);
    EXPECT_EQ(larger.size(), 3);
    EXPECT_EQ(done.copyConstructed, 3);
    EXPECT_EQ(done.destroyed, 4);
    EXPECT_EQ(done.copyAssigned, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(same[i].value, i + 1);
        EXPECT_EQ(larger[i].value, i + 1);
    }

    // Assigning an array to itself through an alias must keep its elements.
    Array<CountedElement> const& self = larger;
    larger = self;
    EXPECT_EQ(larger.size(), 3);
    EXPECT_EQ(larger[2].value, 3);

    Array<CountedElement> empty;
    larger = empty;
    EXPECT_EQ(larger.size(), 0);
    EXPECT_EQ(larger.data(), nullptr);
}

TEST_F(ArrayTest, CopyAndMoveConstruction) {
    Array<CountedElement> original{CountedElement(7), CountedElement(8)};

    ElementCounts const before = CountedElement::counts;
    Array<CountedElement> copy(original);
    EXPECT_EQ(CountedElement::since(before).copyConstructed, 2);
    EXPECT_NE(copy.data(), original.data());
    EXPECT_EQ(copy[1].value, 8);

    // The address is noted before the move, because the source gives up its block and ends empty
    // with a null pointer.
    CountedElement const* const block = original.data();
    Array<CountedElement> moved(std::move(original));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(original.size(), 0);
    EXPECT_EQ(original.data(), nullptr);
    // Still only the 2 constructions of the copy: the move took over the block without touching an
    // element.
    EXPECT_EQ(CountedElement::since(before).constructed(), 2);
}

TEST_F(ArrayTest, HybridAllocatorUsesInlineRoomUpToItsCapacity) {
    Array<unsigned long, HybridAllocator<unsigned long, 6>> array(6);
    for (int i = 0; i < 6; ++i) {
        array[i] = 100 + i;
    }
    EXPECT_TRUE(storedInside(array));

    // Seven elements exceed the inline room of 6, so they must move to the heap with their values.
    array.resize(7, true);
    EXPECT_FALSE(storedInside(array));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(array[i], 100ul + i);
    }

    // Back within the room, the kept elements return from the heap into the object.
    array.resize(3, true);
    EXPECT_TRUE(storedInside(array));
    EXPECT_EQ(array.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(array[i], 100ul + i);
    }
}

TEST_F(ArrayTest, HybridResizeWithinTheRoomKeepsElementsInPlace) {
    Array<CountedElement, HybridAllocator<CountedElement, 4>> array(2);
    array[0].value = 5;
    array[1].value = 6;

    ElementCounts const before = CountedElement::counts;
    // Unlike on the heap, growing within the inline room keeps the old elements even without the
    // keep flag; only the 2 new ones are constructed.
    array.resize(4, false);
    EXPECT_EQ(CountedElement::since(before).defaultConstructed, 2);
    EXPECT_EQ(CountedElement::since(before).moveConstructed, 0);
    EXPECT_EQ(array[0].value, 5);
    EXPECT_EQ(array[1].value, 6);

    // Going from 4 to 1 destroys the last 3 in place.
    array.resize(1, true);
    EXPECT_EQ(CountedElement::since(before).destroyed, 3);
    EXPECT_EQ(array[0].value, 5);
    EXPECT_TRUE(storedInside(array));
}

TEST_F(ArrayTest, HybridArraysCopyMoveAndSwapTheirOwnElements) {
    using Hybrid = Array<CountedElement, HybridAllocator<CountedElement, 3>>;
    Hybrid inlineArray{CountedElement(1), CountedElement(2)};
    Hybrid heapArray{CountedElement(3), CountedElement(4), CountedElement(5), CountedElement(6)};
    ASSERT_TRUE(storedInside(inlineArray));
    ASSERT_FALSE(storedInside(heapArray));

    Hybrid copy(inlineArray);
    EXPECT_TRUE(storedInside(copy));
    EXPECT_EQ(copy[1].value, 2);

    // Inline elements cannot be handed over by pointer, so they must arrive in the new object's
    // own room and leave the source empty.
    Hybrid moved(std::move(copy));
    EXPECT_TRUE(storedInside(moved));
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0].value, 1);
    EXPECT_EQ(copy.size(), 0);

    // One side is inline and the other on the heap, so a swap of pointers alone would leave an
    // array pointing into the other object.
    inlineArray.swap(heapArray);
    ASSERT_EQ(inlineArray.size(), 4);
    ASSERT_EQ(heapArray.size(), 2);
    EXPECT_EQ(inlineArray[3].value, 6);
    EXPECT_EQ(heapArray[1].value, 2);
    EXPECT_TRUE(storedInside(heapArray));
    EXPECT_FALSE(storedInside(inlineArray));

    // Storage follows the new size, not the old place: 4 elements exceed the room of 3 and go to
    // the heap, and the 2 assigned next come back inline.
    heapArray = inlineArray;
    EXPECT_FALSE(storedInside(heapArray));
    inlineArray = moved;
    EXPECT_TRUE(storedInside(inlineArray));
    EXPECT_EQ(inlineArray[1].value, 2);
}

TEST_F(ArrayTest, FailedAllocationLeavesTheArrayUnchanged) {
    Array<double, HeapAllocator, long long> big{1.5, 2.5};
    // 2^60 doubles take 2^63 bytes, more than any allocation can provide.
    EXPECT_THROW(big.resize(1ll << 60, true), std::bad_alloc);
    ASSERT_EQ(big.size(), 2);
    EXPECT_EQ(big[1], 2.5);

    // A size whose byte count does not fit in size_t must fail too, not wrap around.
    Array<double, HeapAllocator, unsigned long long> wrapping{3.5};
    // ULLONG_MAX / 4 + 1 is 2^62; times 8 bytes that is 2^65, which a 64-bit size_t would wrap to
    // 0.
    EXPECT_THROW(wrapping.resize(ULLONG_MAX / 4 + 1, true), std::bad_alloc);
    ASSERT_EQ(wrapping.size(), 1u);
    EXPECT_EQ(wrapping[0], 3.5);
}

namespace {

// An element whose default constructor throws once its budget is used up: with constructionsLeft
// at 2, two succeed and the third throws. The throw comes before alive is raised, and no
// destructor runs for that object, so the count stays balanced. Moves cost no budget.
struct ThrowingElement {
    static inline int constructionsLeft = 0;
    static inline int alive = 0;

    ThrowingElement() {
        if (constructionsLeft-- == 0) {
            throw 42;
        }
        ++alive;
    }
    ThrowingElement(ThrowingElement&& other) noexcept : value(other.value) { ++alive; }
    ~ThrowingElement() { --alive; }

    int value = 0;
};

} // namespace

TEST_F(ArrayTest, ThrowingElementConstructorLeavesTheArrayUnchanged) {
    ThrowingElement::constructionsLeft = 3;
    Array<ThrowingElement> array(3);
    array[2].value = 9;

    // The budget has to be set anew before each step. Growing from 3 to 8 needs 5 new elements;
    // the third throws, and the two already built must be destroyed, which brings alive back to 3.
    ThrowingElement::constructionsLeft = 2;
    EXPECT_THROW(array.resize(8, true), int);
    EXPECT_EQ(ThrowingElement::alive, 3);
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[2].value, 9);

    Array<ThrowingElement, HybridAllocator<ThrowingElement, 8>> hybrid;
    ThrowingElement::constructionsLeft = 2;
    EXPECT_THROW(hybrid.resize(4, true), int);
    EXPECT_EQ(hybrid.size(), 0);
    // With the array emptied, the count also shows any element that the failed hybrid resize left
    // behind.
    array.dealloc();
    EXPECT_EQ(ThrowingElement::alive, 0);
}

TEST_F(ArrayTest, IteratorsServeStandardAlgorithms) {
    Array<int> array{5, 3, 9, 1, 7};
    std::sort(array.begin(), array.end());
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{1, 3, 5, 7, 9}));

    Array<int> const& view = array;
    // The first element not below 6 in {1, 3, 5, 7, 9} is 7, at index 3; index -1 from there
    // reaches 5.
    Iterator<int const> const found = std::lower_bound(view.begin(), view.end(), 6);
    EXPECT_EQ(found - view.begin(), 3);
    EXPECT_EQ(*found, 7);
    EXPECT_EQ(found[-1], 5);

    Iterator<int> it = array.begin();
    it += 4;
    EXPECT_EQ(*it, 9);
    EXPECT_EQ(*(it - 2), 5);
    EXPECT_TRUE(array.begin() < it);
    // A mutable iterator converts to a const one and then compares with iterators of the const
    // view.
    Iterator<int const> const asConst = it;
    EXPECT_EQ(asConst, view.end() - 1);
    EXPECT_EQ(std::distance(array.begin(), array.end()), 5);
}
