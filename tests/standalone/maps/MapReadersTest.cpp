/*
 * Pins down how text becomes numbers, flags and enum words for the maps. The number and flag tests
 * are tables: each row starts the output from a known value, runs one reader and compares what is
 * left in the output. That check matters even after a failed read, which can zero, saturate or
 * leave the output depending on the cause. The last two tests cover the quoted list of allowed
 * words and the matching of a word to its enum value.
 */
#include "standalone/maps/MapReaders.h"
#include "standalone/maps/MapWords.h"

#include "standalone/maps/ChannelMap.h"
#include "standalone/maps/SelectMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace Tessra {
namespace {

// No case parses to 7, so finding it afterwards shows that the reader left the output alone.
constexpr float UNTOUCHED = 7.f;
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();

// Failure comes in three kinds: blank text leaves the output alone, malformed text sets it to 0,
// and a number beyond the float range gives the largest float with its sign. Underflow counts as
// success, so 1e-999 reads as 0.
TEST(MapReadersTest, ParseFloatFollowsTheStreamRules) {
    struct Case {
        char const* text;
        bool read;
        float value;
    };
    Case const cases[] = {
        {"0.5", true, 0.5f},
        {"  -2.5e1", true, -25.f},
        {"+.5", true, 0.5f},
        {"1.", true, 1.f},
        {"1e3", true, 1000.f},
        {"0.5 abc", true, 0.5f},
        {"0.5z", true, 0.5f},
        {"1,5", true, 1.f},
        {"1e-999", true, 0.f},
        // A letter that could continue a number spoils it.
        {"0.5abc", false, 0.f},
        {"2e", false, 0.f},
        {"2e+", false, 0.f},
        {"0x10", false, 0.f},
        {"0.5N", false, 0.f},
        {"5P", false, 0.f},
        {"1.5i", false, 0.f},
        // No number at the start.
        {"abc", false, 0.f},
        {"inf", false, 0.f},
        {"nan", false, 0.f},
        {".", false, 0.f},
        {"-", false, 0.f},
        // Nothing to read.
        {"", false, UNTOUCHED},
        {" \t\n", false, UNTOUCHED},
        // Beyond the float range.
        {"1e999", false, FLOAT_MAX},
        {"-1e39", false, -FLOAT_MAX},
    };
    for (Case const& c : cases) {
        float value = UNTOUCHED;
        EXPECT_EQ(parseFloat(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// A 9 left behind marks a component that was never written. In "0.5z 3 4" red reads 0.5 and stops
// before the z, green fails on the z and becomes 0, and blue keeps its 9.
TEST(MapReadersTest, ThreeFloatsStopAtTheFirstFailure) {
    struct Case {
        char const* text;
        Rgb expected;
    };
    Case const cases[] = {
        {"1 2 3", Rgb(1.f, 2.f, 3.f)},
        {"1\t2\n3", Rgb(1.f, 2.f, 3.f)},
        {"2", Rgb(2.f, 9.f, 9.f)},
        {"2 3 4 5", Rgb(2.f, 3.f, 4.f)},
        {"x 3 4", Rgb(0.f, 9.f, 9.f)},
        {"1 x 3", Rgb(1.f, 0.f, 9.f)},
        {"0.5z 3 4", Rgb(0.5f, 0.f, 9.f)},
        {"1 2abc 3", Rgb(1.f, 0.f, 9.f)},
        {"", Rgb(9.f, 9.f, 9.f)},
    };
    for (Case const& c : cases) {
        Rgb value(9.f);
        readFloat3(c.text, value);
        EXPECT_EQ(value.r, c.expected.r) << c.text;
        EXPECT_EQ(value.g, c.expected.g) << c.text;
        EXPECT_EQ(value.b, c.expected.b) << c.text;
    }
}

// Fractions are cut off, a minus sign is accepted, and values beyond 32 bits report failure but
// saturate at the nearer limit. Of these texts, the start value of 77 survives only the empty one.
TEST(MapReadersTest, IntegersReadTheWholeNumberPart) {
    struct Case {
        char const* text;
        bool read;
        std::int32_t value;
    };
    Case const cases[] = {
        {"2.7", true, 2},
        {"  12", true, 12},
        {"-3", true, -3},
        {"5 6", true, 5},
        {"abc", false, 0},
        {"2a", false, 0},
        {"", false, 77},
        {"99999999999", false, std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", false, std::numeric_limits<std::int32_t>::min()},
    };
    for (Case const& c : cases) {
        std::int32_t value = 77;
        EXPECT_EQ(readUnsigned(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// An ignored word has to preserve either start value, which is why "yes" is tried from both true
// and false. The leading space in " true" is enough to make it unrecognised.
TEST(MapReadersTest, BoolsChangeOnlyOnTheirFourWords) {
    struct Case {
        char const* text;
        bool initial;
        bool expected;
    };
    Case const cases[] = {
        {"TRUE", false, true}, {"1", false, true},   {"False", true, false}, {"0", true, false},
        {"yes", true, true},   {"yes", false, false}, {"", true, true},      {" true", false, false},
    };
    for (Case const& c : cases) {
        bool value = c.initial;
        readBool(c.text, value);
        EXPECT_EQ(value, c.expected) << c.text << " from " << c.initial;
    }
}

// The separator also follows the last word, so error messages that quote these lists end in a
// comma and a space.
TEST(MapReadersTest, AllowedValuesQuoteEveryWordWithATrailingSeparator) {
    EXPECT_EQ(listAllowedValues(Array<String>()), String());
    EXPECT_EQ(listAllowedValues(Array<String>{String("uvw")}), String("'uvw', "));
    EXPECT_EQ(allowedWords<UvMapper::WrapMode>(), String("'Clamp', 'Repeat', 'Mirror', "));
    EXPECT_EQ(allowedWords<ChannelMap::Source>(), String("'R', 'G', 'B', 'A', 'RgbIntensity', 'One', "));
}

TEST(MapReadersTest, WordsMatchWholeTextsRegardlessOfCase) {
    auto mode = UvMapper::MappingMode::World;
    EXPECT_TRUE(readWord(String("UVW"), mode));
    EXPECT_EQ(mode, UvMapper::MappingMode::Uvw);
    mode = UvMapper::MappingMode::World;
    // A rejected word must leave the mode at World. The prefix "uv" and the longer "uvww" catch a
    // match on only part of a word.
    for (char const* const text : {" uvw", "uvw ", "", "uv", "uvww"}) {
        EXPECT_FALSE(readWord(String(text), mode)) << text;
        EXPECT_EQ(mode, UvMapper::MappingMode::World) << text;
    }
    auto wrap = UvMapper::WrapMode::Clamp;
    EXPECT_TRUE(readWord(String("REPEAT"), wrap));
    EXPECT_EQ(wrap, UvMapper::WrapMode::Repeat);
    auto source = ChannelMap::Source::R;
    EXPECT_TRUE(readWord(String("RGBINTENSITY"), source));
    EXPECT_EQ(source, ChannelMap::Source::RgbIntensity);
    auto select = SelectMap::Mode::Primitive;
    EXPECT_TRUE(readWord(String("material"), select));
    EXPECT_EQ(select, SelectMap::Mode::Material);
    // Only A to Z fold: an accented capital is not its small letter.
    auto interpolation = TextureShader::InterpolationMode::Nearest;
    EXPECT_FALSE(readWord(String(L"BILINEAR\u00C9"), interpolation));
    EXPECT_TRUE(readWord(String("bicubic"), interpolation));
    EXPECT_EQ(interpolation, TextureShader::InterpolationMode::Bicubic);
}

} // namespace
} // namespace Tessra
