/*
 * Checks that an exception keeps its message both as a wide string and as UTF-8 text, and that
 * STOP throws an exception naming its own source position. The text must survive being caught,
 * copied, assigned and read through std::exception. Two helpers give the tests something to catch:
 * one hands a thrown exception back by value, the other reaches STOP for an unlisted case.
 */
#include "base/common/Exception.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessra;

namespace {

// Returns a copy made from the handler's reference, so the caller examines an object that has
// outlived the thrown one.
Exception caught(String const& message) {
    try {
        throw Exception(message);
    } catch (Exception const& e) {
        return e;
    }
}

int classify(int kind) {
    switch (kind) {
    case 0:
        return 10;
    case 1:
        return 20;
    default:
        STOP;
    }
}

} // namespace

TEST(ExceptionTest, WhatGivesTheMessageAsUtf8) {
    struct Case {
        wchar_t const* message;
        char const* utf8;
    };
    Case const cases[] = {
        {L"", ""},
        {L"file not found", "file not found"},
        {L"caf\u00e9", "caf\xC3\xA9"},
        {L"\u20ac 5", "\xE2\x82\xAC 5"},
        {L"smile \U0001F600!", "smile \xF0\x9F\x98\x80!"},
    };
    for (Case const& c : cases) {
        Exception const e = caught(String(c.message));
        EXPECT_STREQ(e.what(), c.utf8);
        EXPECT_EQ(e.getMessage(), String(c.message));
    }
}

TEST(ExceptionTest, MessageThatIsNoUnicodeTextKeepsItsCodeUnitsButHasNoUtf8) {
    String message("bad ");
    // 0xD800 is half of a surrogate pair and encodes no character alone: the UTF-8 form is empty,
    // yet the unit stays readable at index 4.
    message += wchar_t(0xD800);
    Exception const e(message);
    EXPECT_STREQ(e.what(), "");
    EXPECT_EQ(e.getMessage().length(), 5);
    EXPECT_EQ(e.getMessage()[4], wchar_t(0xD800));
}

TEST(ExceptionTest, CaughtAsStandardExceptionAndCopiedKeepsItsText) {
    try {
        throw Exception(String(L"na\u00efve"));
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), "na\xC3\xAFve");
    }

    // The source is deleted before the checks, so a copy that still pointed into its text would be
    // caught.
    auto* const original = new Exception(String("original"));
    Exception const copy(*original);
    Exception assigned(String("other"));
    assigned = *original;
    delete original;
    EXPECT_STREQ(copy.what(), "original");
    EXPECT_STREQ(assigned.what(), "original");
    EXPECT_EQ(assigned.getMessage(), String("original"));
}

TEST(ExceptionTest, StopNamesTheSourceFileAndLine) {
    int line = 0;
    try {
        // __LINE__ and STOP must share one line, or the expected number would differ from the
        // reported one.
        line = __LINE__; STOP;
    } catch (Exception const& e) {
        std::string const expected = std::string("STOP@") + __FILE__ + "(" + std::to_string(line) + ")";
        EXPECT_EQ(std::string(e.what()), expected);
        EXPECT_EQ(e.getMessage(), String(expected.c_str()));
    }
    EXPECT_GT(line, 0);

    EXPECT_EQ(classify(1), 20);
    try {
        classify(5);
        ADD_FAILURE() << "STOP did not throw";
    } catch (Exception const& e) {
        std::string const text = e.what();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind("STOP@", 0), 0u);
        EXPECT_NE(text.find("ExceptionTest.cpp("), std::string::npos);
        EXPECT_EQ(text.back(), ')');
    }
}
