/*
 * Checks an optional value, its form for references, and the empty state, in which value() throws
 * the library's own exception. Assignment either builds a value, assigns to the one already held,
 * or destroys it, depending on what both sides hold. Elements that count their operations show
 * which of these took place.
 */
#include "base/common/Optional.h"

#include "base/common/Exception.h"
#include "tests/base/common/CountedElement.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Tessra;
using Tessra::Test::CountedElement;
using Tessra::Test::ElementCounts;

TEST(OptionalTest, EmptyValueThrowsBadOptionalAccess) {
    Optional<int> empty;
    Optional<int> const fromNull(NULL_OPTIONAL);
    EXPECT_FALSE(empty.hasValue());
    EXPECT_FALSE(fromNull);
    // Caught by hand because the message is checked as well as the throw.
    try {
        (void)empty.value();
        ADD_FAILURE() << "value() of an empty Optional did not throw";
    } catch (Exception const& e) {
        EXPECT_STREQ(e.what(), "bad_optional_access");
        EXPECT_EQ(e.getMessage(), String("bad_optional_access"));
    }
    EXPECT_THROW((void)fromNull.value(), Exception);
    EXPECT_THROW((void)Optional<String>().value(), Exception);
    EXPECT_EQ(empty.valueOr(9), 9);
}

TEST(OptionalTest, AssigningAndEmptying) {
    Optional<int> number;
    number = 5;
    EXPECT_EQ(number.value(), 5);
    EXPECT_EQ(number.valueOr(9), 5);

    Optional<int> empty;
    // Moving from an empty source must empty the target, not leave the old 5 in it.
    number = std::move(empty);
    EXPECT_FALSE(number.hasValue());

    number = Optional<int>(8);
    EXPECT_EQ(*number, 8);
    number = NULL_OPTIONAL;
    EXPECT_FALSE(number);

    Optional<String> text(String("kept"));
    Optional<String> const copy(text);
    text.reset();
    EXPECT_EQ(copy.value(), String("kept"));
    EXPECT_EQ(Optional<String>(copy).value().length(), 4);
    EXPECT_TRUE(copy == Optional<String>(String("kept")));
    EXPECT_FALSE(copy == text);
}

TEST(OptionalTest, AssignmentReusesAHeldValueAndEmplaceReplacesIt) {
    ElementCounts const start = CountedElement::counts;
    {
        Optional<CountedElement> held;
        // Nothing is held yet, so the value is move-constructed into place. Exactly one such move
        // shows that no intermediate Optional is built.
        held = CountedElement(1);
        EXPECT_EQ(CountedElement::since(start).moveConstructed, 1);

        ElementCounts before = CountedElement::counts;
        held = CountedElement(2);
        EXPECT_EQ(CountedElement::since(before).moveAssigned, 1);
        EXPECT_EQ(CountedElement::since(before).moveConstructed, 0);
        EXPECT_EQ(held->value, 2);

        Optional<CountedElement> source(CountedElement(3));
        // Taken again after source is built, so that the moves made for its construction do not
        // count.
        before = CountedElement::counts;
        held = std::move(source);
        EXPECT_EQ(CountedElement::since(before).moveAssigned, 1);
        EXPECT_TRUE(source.hasValue()); // keeps its moved-from value
        EXPECT_EQ(held.value().value, 3);

        // The reference makes the self-move look like an ordinary one; the value must survive it.
        Optional<CountedElement>& alias = held;
        held = std::move(alias);
        EXPECT_EQ(held->value, 3);

        before = CountedElement::counts;
        // The new element is built in place from 4. A temporary would add a second destruction.
        held.emplace(4);
        EXPECT_EQ(CountedElement::since(before).destroyed, 1);
        EXPECT_EQ(CountedElement::since(before).valueConstructed, 1);
        EXPECT_EQ(held->value, 4);

        before = CountedElement::counts;
        held = Optional<CountedElement>();
        EXPECT_EQ(CountedElement::since(before).destroyed, 1);
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(CountedElement::since(start).alive(), 0);
}

TEST(OptionalTest, ReferenceOptionalPointsAtTheObject) {
    int target = 1;
    Optional<int&> reference(target);
    reference.value() = 7;
    EXPECT_EQ(target, 7);

    int other = 2;
    // This points the optional at another object instead of writing through it, so target keeps
    // its 7.
    reference.emplace(other);
    *reference = 3;
    EXPECT_EQ(other, 3);
    EXPECT_EQ(target, 7);

    reference = NULL_OPTIONAL;
    EXPECT_THROW((void)reference.value(), Exception);
    // Comparing addresses shows that the fallback itself comes back, not a copy of it.
    EXPECT_EQ(&reference.valueOr(target), &target);
}

TEST(OptionalTest, RvalueValueMovesOut) {
    Optional<std::string> text(std::string(100, 'x'));
    // Calling value() on an rvalue lets the string be moved out; the empty case below must still
    // throw.
    std::string const taken = std::move(text).value();
    EXPECT_EQ(taken.size(), 100u);
    EXPECT_THROW((void)std::move(Optional<std::string>()).value(), Exception);
}
