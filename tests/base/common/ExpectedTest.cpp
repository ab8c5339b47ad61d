/*
 * Checks a type that holds either a value or an error. Construction picks the side, a tag argument
 * marking the error, and reading the other side throws. The last test uses elements that count
 * their constructions, moves and destructions to show that assignments between the sides neither
 * leak nor destroy twice.
 */
#include "base/common/Expected.h"

#include "base/common/Exception.h"
#include "base/string/String.h"
#include "tests/base/common/CountedElement.h"

#include <gtest/gtest.h>

#include <utility>

using namespace Tessra;
using Tessra::Test::CountedElement;
using Tessra::Test::ElementCounts;

TEST(ExpectedTest, HoldsAValueOrAnError) {
    Expected<int, String> const value(42);
    EXPECT_TRUE(value.hasValue());
    EXPECT_EQ(value.value(), 42);

    Expected<int, String> const error(String("disk full"), Detail::ExpectedErrorTag());
    EXPECT_FALSE(error.hasValue());
    EXPECT_FALSE(error);
    EXPECT_EQ(error.error(), String("disk full"));

    // The same type on both sides: the tag decides.
    Expected<String, String> const text(String("os 14"));
    Expected<String, String> const failure(String("no plist"), Detail::ExpectedErrorTag());
    EXPECT_TRUE(text.hasValue());
    EXPECT_EQ(text.value(), String("os 14"));
    EXPECT_EQ(failure.error(), String("no plist"));
}

TEST(ExpectedTest, ReadingTheSideThatIsNotHeldThrows) {
    Expected<int, String> const error(String("bad"), Detail::ExpectedErrorTag());
    EXPECT_THROW((void)error.value(), Exception);
    Expected<int, String> const value(1);
    EXPECT_THROW((void)value.error(), Exception);
}

TEST(ExpectedTest, CopiesMovesAndDestroysWhatItHolds) {
    // The counts are shared by the whole program, so the test compares with a snapshot instead of
    // expecting zero.
    ElementCounts const start = CountedElement::counts;
    {
        Expected<CountedElement, String> value(CountedElement(5));
        Expected<int, CountedElement> error(CountedElement(6), Detail::ExpectedErrorTag());

        Expected<CountedElement, String> copy(value);
        EXPECT_EQ(copy.value().value, 5);
        Expected<int, CountedElement> movedError(std::move(error));
        EXPECT_EQ(movedError.error().value, 6);

        Expected<CountedElement, String> failed(String("x"), Detail::ExpectedErrorTag());
        // The held element must be destroyed and a String built in its place; a missed destruction
        // would show in the final alive() check.
        copy = failed; // value side to error side
        EXPECT_FALSE(copy.hasValue());
        EXPECT_EQ(copy.error(), String("x"));
        copy = value; // and back
        EXPECT_EQ(copy.value().value, 5);

        ElementCounts const before = CountedElement::counts;
        // Both sides hold values, so the element is move-assigned in place. The number of living
        // elements stays the same because the source keeps its moved-from element until the block
        // ends.
        copy = std::move(value);
        EXPECT_EQ(CountedElement::since(before).moveAssigned, 1);
        EXPECT_EQ(CountedElement::since(before).alive(), 0);
    }
    EXPECT_EQ(CountedElement::since(start).alive(), 0);
}
