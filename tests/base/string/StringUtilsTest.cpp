/*
 * Tests the text helpers in Str by comparing their results with fixed texts, mostly through tables
 * of cases run in a loop. Results usually pass through utf8(), so they are compared as native
 * strings; tests on wide text compare String objects directly. The fixture pins the locale before
 * its first test, which the separators in the number tests depend on. The export tests run text in
 * both directions, through getExportString and back through readExportedString on a wide stream.
 */
#include "base/string/StringUtils.h"

#include "base/common/Exception.h"
#include "base/string/LocaleCharacters.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace {

using Tessra::String;
namespace Str = Tessra::Str;

// The locale characters are read once per process: pin the environment to the "C" locale before
// the first formatting call, so the decimal point is '.' and the thousands separator ','.
class StrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // LC_ALL overrides LANG and the other LC_ variables, and the final 1 replaces a value
        // already set, so the caller's environment cannot change the separators.
        setenv("LC_ALL", "C", 1);
        ASSERT_EQ(Tessra::Utils::decimalPointCharacter(), L'.');
        ASSERT_EQ(Tessra::Utils::thousandsSeparatorCharacter(), L',');
    }
};

std::string utf8(String const& s) {
    return String::toNative(s).cStr();
}

// Whether the text has the shape of the pattern, in which '#' stands for any decimal digit.
bool hasShape(std::string const& text, std::string const& pattern) {
    // Equal lengths are required first, so that pattern[i] below stays in range.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

String readExported(std::wstring const& text) {
    std::wistringstream in(text);
    return Str::readExportedString(in);
}

TEST_F(StrTest, IsoDateAndTimestamp) {
    std::tm date{};
    // tm_year counts from 1900 and tm_mon from 0, so 116 and 2 mean March 2016.
    date.tm_year = 116;
    date.tm_mon = 2;
    date.tm_mday = 7;
    EXPECT_EQ(utf8(Str::getIsoDate(date)), "2016-03-07");
    // -1895 + 1900 gives year 5, which is written without padding, while month and day keep two
    // digits.
    date.tm_year = -1895;
    date.tm_mon = 11;
    date.tm_mday = 31;
    EXPECT_EQ(utf8(Str::getIsoDate(date)), "5-12-31");

    // The current time is not known in advance, so only the shape of the text is checked.
    std::string const both = utf8(Str::getTimestamp(Tessra::TimestampFormat::DATE | Tessra::TimestampFormat::TIME));
    EXPECT_TRUE(hasShape(both, "####-##-## ##:##:##")) << both;
    std::string const clock = utf8(Str::getTimestamp(Tessra::TimestampFormat::TIME));
    EXPECT_TRUE(hasShape(clock, "##:##:##")) << clock;
    std::string const day = utf8(Str::getTimestamp(Tessra::TimestampFormat::DATE));
    EXPECT_TRUE(hasShape(day, "####-##-##")) << day;
    // With no flag set, neither part is written and the result is empty.
    EXPECT_EQ(Str::getTimestamp(Tessra::Flags<Tessra::TimestampFormat>()), String());
}

TEST_F(StrTest, Durations) {
    // 1 h 2 min 3 s is 3723 s, so this is 3723004 ms.
    long long const hms = ((1 * 60 + 2) * 60 + 3) * 1000LL + 4;
    struct Case {
        long long milliseconds;
        char separator;
        int decimals;
        char const* expected;
    };
    // Decimals are cut, not rounded: 59999 ms with two decimals stays at 59.99 instead of becoming
    // a full minute. Hours do not wrap into days (49:00:00), and a negative number of decimals
    // writes no fraction.
    Case const cases[] = {
        {hms, ':', 0, "1:02:03"},
        {hms, ':', 3, "1:02:03.004"},
        {hms, '-', 1, "1-02-03.0"},
        {4, ':', 7, "0:00:00.0040100"},
        {999, ':', 3, "0:00:00.999"},
        {-1500, ':', 1, "-0:00:01.5"},
        {49 * 3600000LL, ':', 0, "49:00:00"},
        {0, ':', -1, "0:00:00"},
        {59999, ':', 2, "0:00:59.99"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(utf8(Str::getTime(c.milliseconds, c.separator, c.decimals)), c.expected) << c.milliseconds;
    }
    // The most negative duration still has a magnitude.
    EXPECT_EQ(utf8(Str::getTime(-9223372036854775807LL - 1, ':', 0)), "-2562047788015:12:55");
}

TEST_F(StrTest, FixedDecimals) {
    struct Case {
        double value;
        int decimals;
        char const* expected;
    };
    // 2.5 and 0.125 are exact in binary, so these are true ties, and they round away from zero:
    // -0.125 gives -0.13, where rounding to even would give -0.12. This form writes no thousands
    // separators.
    Case const cases[] = {
        {2.5, 0, "3"},   {1.0, 2, "1.00"},  {-0.125, 2, "-0.13"}, {3.14159, 3, "3.142"},
        {-2.5, 0, "-3"}, {1234567.891, 1, "1234567.9"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(utf8(Str::getFormatted(c.value, c.decimals)), c.expected) << c.value;
    }
}

TEST_F(StrTest, GroupedCounts) {
    struct Case {
        unsigned long long value;
        char const* expected;
    };
    // Up to 99,999,999 the count is written in full; from 100,000,000 it is given in whole
    // millions with the rest cut off, so 123456789012 becomes 123,456 M.
    Case const cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {99999999, "99,999,999"},
        {100000000, "100 M"},
        {123456789012ULL, "123,456 M"},
        {18446744073709551615ULL, "18,446,744,073,709 M"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(utf8(Str::getFormatted(c.value)), c.expected) << c.value;
    }
}

TEST_F(StrTest, EscapeFilename) {
    struct Case {
        char const* name;
        char const* expected;
    };
    // Only the whole names "." and ".." have their dots replaced, as they refer to directories;
    // "..." is kept. Each replaced character gives one underscore, so the length stays the same.
    Case const cases[] = {
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {"a:b/c", "a_b_c"},
        {"*\"/\\[]:;|=,\n", "____________"},
        {"plain name-1.png", "plain name-1.png"},
        {"", ""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(utf8(Str::escapeFilename(String(c.name))), c.expected) << c.name;
    }
}

TEST_F(StrTest, RenderPassMessages) {
    // The first argument counts passes from 0 and is shown from 1. A total of 0 leaves the total
    // out, and only then does the first pass get its own wording.
    EXPECT_EQ(utf8(Str::getRenderPassMessage(0, 0)), "Rendering initial pass");
    EXPECT_EQ(utf8(Str::getRenderPassMessage(4, 0)), "Rendering pass 5");
    EXPECT_EQ(utf8(Str::getRenderPassMessage(4, 10)), "Pass 5/10");
    EXPECT_EQ(utf8(Str::getRenderPassMessage(0, 10)), "Pass 1/10");
}

TEST_F(StrTest, ExportFormsRoundTrip) {
    struct Case {
        wchar_t const* text;
        wchar_t const* exported;
    };
    // Whitespace or a quote causes quoting; a backslash alone does not. Inside quotes only the
    // quote is escaped, and backslashes are not doubled, so a\"b is exported with two backslashes
    // before its inner quote.
    Case const cases[] = {
        {L"abc", L"abc"},
        {L"a b", L"\"a b\""},
        {L"", L""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"\"", L"\"\\\"\""},
        {L"back\\slash", L"back\\slash"},
        {L"a\\\"b", L"\"a\\\\\"b\""},
        // A quoted text that ends with a backslash reads back as written.
        {L"a b\\", L"\"a b\\\""},
        {L"a \"b\\", L"\"a \\\"b\\\""},
        {L"x \\\\", L"\"x \\\\\""},
        {L"caf\u00E9 \u20AC", L"\"caf\u00E9 \u20AC\""},
    };
    for (Case const& c : cases) {
        String const exported = Str::getExportString(String(c.text));
        EXPECT_EQ(exported, String(c.exported)) << utf8(String(c.text));
        EXPECT_EQ(readExported(exported.wideStr()), String(c.text)) << utf8(exported);
    }
}

TEST_F(StrTest, ReadingExportFormsFromAStream) {
    std::wistringstream in(L"  plain\t\"two words\" \"esc\\\"aped\" last\n");
    EXPECT_EQ(Str::readExportedString(in), String("plain"));
    EXPECT_EQ(Str::readExportedString(in), String("two words"));
    EXPECT_EQ(Str::readExportedString(in), String("esc\"aped"));
    EXPECT_EQ(Str::readExportedString(in), String("last"));
    // Reading an unquoted text stops before the whitespace that ends it, leaving that character in
    // the stream.
    EXPECT_EQ(in.peek(), L'\n');

    // A quoted text runs over line ends up to its closing quote.
    EXPECT_EQ(readExported(L"\"a\nb\" rest"), String("a\nb"));
    // A trailing backslash before the closing quote also reads back when the line goes on.
    EXPECT_EQ(readExported(L"\"a b\\\"\n"), String("a b\\"));
    // The first unescaped quote closes, as it always did.
    EXPECT_EQ(readExported(L"\"a\\\" b\" c\""), String("a\" b"));
    // Input of blanks alone gives an empty text rather than an exception.
    EXPECT_EQ(readExported(L"   "), String());
}

TEST_F(StrTest, UnclosedQuotedTextsThrow) {
    for (wchar_t const* text : {L"\"", L"\"abc", L"  \"a b", L"\"a\\b"}) {
        try {
            readExported(text);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining texts are
            // still tried.
            ADD_FAILURE() << "no exception for " << utf8(String(text));
        } catch (Tessra::Exception const& e) {
            EXPECT_EQ(e.getMessage(), String("Incorrectly escaped string"));
        }
    }
}

TEST_F(StrTest, UniqueNames) {
    // "x" and "x-0" are taken, so the next number is used; "y" is free itself, so "y-0" does not
    // matter.
    std::set<String> const used{String("x"), String("x-0"), String("y-0")};
    EXPECT_EQ(Str::createUniqueName(String("x"), used), String("x-1"));
    EXPECT_EQ(Str::createUniqueName(String("y"), used), String("y"));
    EXPECT_EQ(Str::createUniqueName(String("x"), std::set<String>()), String("x"));

    // With n-0 to n-11 taken, the search has to go on into two-digit suffixes.
    std::set<String> many;
    many.insert(String("n"));
    for (int i = 0; i < 12; ++i) {
        many.insert(String("n-") + Tessra::toStr(i));
    }
    EXPECT_EQ(Str::createUniqueName(String("n"), many), String("n-12"));
}

} // namespace
