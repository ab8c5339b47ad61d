#include "base/string/FloatText.h"

#include "base/string/ToStr.h"
#include "tests/support/StringPrinter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace Tessra {
namespace {

// Every finite float's text reads back, through the parsers' number reading, as the same float bit
// for bit; the bit patterns are drawn uniformly, so all magnitudes, subnormals and signs occur.
TEST(FloatTextTest, EveryTextReadsBackAsTheSameFloat) {
    constexpr int COUNT = 1000000;
    std::mt19937 random(20240613u);
    int mismatches = 0;
    for (int i = 0; i < COUNT; ++i) {
        float const value = std::bit_cast<float>(std::uint32_t(random()));
        if (!std::isfinite(value)) {
            continue;
        }
        float readBack = 0.f;
        String const text = floatText(value);
        if (!fromStr(text, readBack) || std::bit_cast<std::uint32_t>(readBack) != std::bit_cast<std::uint32_t>(value)) {
            ADD_FAILURE() << text.asciiStr() << " does not read back as " << value;
            if (++mismatches == 10) {
                return;
            }
        }
    }
}

TEST(FloatTextTest, SixDigitsAreKeptWhereTheyAreEnough) {
    EXPECT_EQ(floatText(0.1f), String("0.1"));
    EXPECT_EQ(floatText(-6.07f), String("-6.07"));
    EXPECT_EQ(floatText(123456.f), String("123456"));
    EXPECT_EQ(floatText(1234567.f), String("1234567"));
    EXPECT_EQ(floatText(1e-10f), String("1e-10"));
    EXPECT_EQ(floatText(-0.f), String("-0"));

    String text("x=");
    appendFloatText(text, 0.25f);
    EXPECT_EQ(text, String("x=0.25"));
}

} // namespace
} // namespace Tessra
