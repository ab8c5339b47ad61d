/*
 * Pushes, pops, resizes and copies stacks and compares count, capacity and element contents after
 * each step. The count and the constructed elements are separate things here: lowering the count
 * leaves the elements beyond it in place, and a later push assigns to them. Element traffic is
 * measured as the difference between two snapshots of CountedElement's running totals, so each
 * snapshot has to be taken right before the steps it measures.
 */
#include "base/common/Stack.h"

#include "base/string/String.h"
#include "tests/base/common/CountedElement.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tessra;
using Tessra::Test::CountedElement;
using Tessra::Test::ElementCounts;

TEST(StackTest, AddingOneByOneDoublesTheCapacity) {
    Stack<int> stack;
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i) {
        stack.push(i * 10);
        capacities.push_back(stack.capacity());
    }
    // A push grows only a full stack: the fifth finds 4 of 4 used and goes to 8, the ninth goes
    // from 8 to 16. From 0 the first push gives 1, as doubling alone would stay at 0.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(stack.size(), 9);
    EXPECT_EQ(stack.back(), 80);
    EXPECT_EQ(std::vector<int>(stack.begin(), stack.end()), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST(StackTest, FiveValuesGiveCapacityEightAndSurviveAZeroCount) {
    Stack<int> stack;
    for (int i = 1; i <= 5; ++i) {
        stack.push(i);
    }
    EXPECT_EQ(stack.capacity(), 8);
    EXPECT_EQ(stack.size(), 5);

    stack.setSize(0);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.capacity(), 8);
    // Index 4 lies beyond the count of 0, so the value is read through array(), the raw block.
    EXPECT_EQ(stack.array()[4], 5);
    EXPECT_EQ(stack.begin(), stack.end());

    // Raising the count within the capacity brings the old elements back: index 2 still holds the
    // third value pushed.
    stack.setSize(3);
    EXPECT_EQ(stack[2], 3);
}

TEST(StackTest, SettingTheCountGrowsToTheLargerOfTwiceTheCapacityAndTheCount) {
    struct Case {
        int capacity;
        int count;
        int expectedCapacity;
    };
    Case const cases[] = {
        {0, 3, 3},    // from nothing: exactly what is needed
        {4, 5, 8},    // twice the capacity is larger
        {4, 20, 20},  // the count is larger
        {8, 8, 8},    // fits: no growth
        {8, 2, 8},    // shrinking only lowers the count
    };
    for (Case const& c : cases) {
        Stack<int> stack;
        // On a new stack twice the capacity is 0, so this call gives exactly the starting capacity
        // the case names.
        stack.setSize(c.capacity);
        ASSERT_EQ(stack.capacity(), c.capacity);
        stack.setSize(c.count);
        EXPECT_EQ(stack.capacity(), c.expectedCapacity) << c.capacity << " -> " << c.count;
        EXPECT_EQ(stack.size(), c.count);
    }

    Stack<int> reserved;
    reserved.push(1);
    // Reserving changes the capacity alone and takes the number as it is: 6, not the next power of
    // two.
    reserved.reserve(6);
    EXPECT_EQ(reserved.capacity(), 6);
    EXPECT_EQ(reserved.size(), 1);
    EXPECT_EQ(reserved[0], 1);
}

TEST(StackTest, GrowthMovesEachElementOncePerDoublingAndReusesSpareElements) {
    ElementCounts const start = CountedElement::counts;
    {
        Stack<CountedElement> stack;
        CountedElement const value(1);
        for (int i = 0; i < 8; ++i) {
            stack.push(value);
        }
        ElementCounts filled = CountedElement::since(start);
        // Capacities 1, 2, 4, 8: moves of 1 + 2 + 4 elements; every addition is an assignment.
        EXPECT_EQ(filled.moveConstructed, 7);
        // Growth fills the whole new block: going from 4 to 8 moves 4 elements and
        // default-constructs the other 4, ready to be assigned to.
        EXPECT_EQ(filled.defaultConstructed, 1 + 1 + 2 + 4);
        EXPECT_EQ(filled.copyAssigned, 8);
        EXPECT_EQ(filled.copyConstructed, 0);

        stack.pop();
        stack.pop();
        EXPECT_EQ(stack.size(), 6);
        // Neither pop() nor clear() destroys elements, which is why the refill below constructs
        // none inside the stack.
        stack.clear();
        ElementCounts const beforeRefill = CountedElement::counts;
        for (int i = 0; i < 8; ++i) {
            stack.push(CountedElement(i));
        }
        ElementCounts const refilled = CountedElement::since(beforeRefill);
        EXPECT_EQ(refilled.moveAssigned, 8);
        EXPECT_EQ(refilled.moveConstructed, 0);
        EXPECT_EQ(refilled.defaultConstructed, 0);
        EXPECT_EQ(refilled.destroyed, 8); // the temporaries only
        EXPECT_EQ(stack.capacity(), 8);
        EXPECT_EQ(stack[7].value, 7);
    }
    // Checked after the scope closes, when the stack with its spare elements and `value` are gone.
    EXPECT_EQ(CountedElement::since(start).alive(), 0);
}

TEST(StackTest, PoppedElementsKeepTheirBuffersForReuse) {
    Stack<String> stack;
    stack.push(String("a fairly long first text"));
    stack.push(String("second"));
    stack.pop();
    EXPECT_EQ(stack.size(), 1);
    EXPECT_EQ(stack.array()[1], String("second"));

    stack.setSize(2);
    EXPECT_EQ(stack[1], String("second"));
}

TEST(StackTest, AddingAnElementOfTheSameStackWhileGrowing) {
    Stack<String> stack;
    stack.push(String("first"));
    stack.push(String("second"));
    ASSERT_EQ(stack.capacity(), 2);
    stack.push(stack[0]); // grows: the source element moves to a new block meanwhile
    // Three of four places are used, so this push takes its source from the same block without
    // growing.
    stack.push(std::move(stack[1]));
    ASSERT_EQ(stack.size(), 4);
    EXPECT_EQ(stack[2], String("first"));
    EXPECT_EQ(stack[3], String("second"));
}

TEST(StackTest, CopiesAndSwapsKeepCountAndElements) {
    Stack<String> stack{String("x"), String("y"), String("z")};
    stack.pop();
    Stack<String> copy(stack);
    EXPECT_EQ(copy.size(), 2);
    // The copy takes over the capacity of 3 although only two elements are counted.
    EXPECT_EQ(copy.capacity(), 3);
    EXPECT_EQ(copy[1], String("y"));

    Stack<String> other;
    other.push(String("only"));
    other.swap(copy);
    EXPECT_EQ(other.size(), 2);
    EXPECT_EQ(copy.size(), 1);
    EXPECT_EQ(copy[0], String("only"));

    // Unlike clear(), this gives up the block too, so the capacity falls to 0.
    other.dealloc();
    EXPECT_EQ(other.size(), 0);
    EXPECT_EQ(other.capacity(), 0);
}
