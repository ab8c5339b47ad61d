/*
 * Checks that toStr and fromStr convert between values and text in the classic format, whatever
 * the global locale is. Reading takes a leading value and reports success as a bool, and integers
 * up to both limits of long long survive a round trip.
 */
#include "base/string/ToStr.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <locale>
#include <ostream>
#include <string>

namespace {

using Tessra::fromStr;
using Tessra::String;
using Tessra::toStr;

TEST(ToStrTest, WritesValuesInTheClassicFormat) {
    EXPECT_EQ(toStr(42), String("42"));
    EXPECT_EQ(toStr(-7), String("-7"));
    EXPECT_EQ(toStr(1234567890123LL), String("1234567890123"));
    EXPECT_EQ(toStr(0.5), String("0.5"));
    // Floating-point values are written with six significant digits, so the rest of this one is
    // lost.
    EXPECT_EQ(toStr(3.14159265), String("3.14159"));
    EXPECT_EQ(toStr(1e20), String("1e+20"));
    EXPECT_EQ(toStr(1.5f), String("1.5"));
    EXPECT_EQ(toStr(L"wide"), String("wide"));
    EXPECT_EQ(toStr(L'c'), String("c"));
}

// A grouping global locale must not leak into texts the system writes to its files.
TEST(ToStrTest, IgnoresTheGlobalLocale) {
    struct Grouping : std::numpunct<wchar_t> {
        wchar_t do_decimal_point() const override { return L','; }
        wchar_t do_thousands_sep() const override { return L'.'; }
        // The character's numeric value is the group size: "\3" means groups of three digits,
        // whereas "3" would mean 51.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale owns the new facet and deletes it. The previous global locale is restored before
    // the expectations, so a failing one cannot leave the grouping active for later tests.
    std::locale const previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    String const written = toStr(1234567.5);
    String const count = toStr(1234567);
    double value = 0;
    bool const read = fromStr(String("2.5"), value);
    std::locale::global(previous);

    EXPECT_EQ(written, String("1.23457e+06"));
    EXPECT_EQ(count, String("1234567"));
    EXPECT_TRUE(read);
    EXPECT_EQ(value, 2.5);
}

TEST(FromStrTest, ReadsTheLeadingValue) {
    int i = -1;
    EXPECT_TRUE(fromStr(String(" 42abc"), i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(fromStr(String("-3"), i));
    EXPECT_EQ(i, -3);
    EXPECT_FALSE(fromStr(String("abc"), i));
    EXPECT_FALSE(fromStr(String(""), i));
    // The digits are valid, but the value exceeds a 32-bit int, so reading fails.
    EXPECT_FALSE(fromStr(String("99999999999"), i));

    float f = 0;
    EXPECT_TRUE(fromStr(String("\t1.25e2 m"), f));
    EXPECT_EQ(f, 125.0f);

    bool b = false;
    EXPECT_TRUE(fromStr(String("1"), b));
    EXPECT_TRUE(b);
}

TEST(FromStrTest, RoundTripsWrittenIntegers) {
    for (long long const v : {0LL, 1LL, -1LL, 9223372036854775807LL, -9223372036854775807LL - 1}) {
        long long back = 0;
        EXPECT_TRUE(fromStr(toStr(v), back));
        EXPECT_EQ(back, v);
    }
}

} // namespace
