/*
 * Checks how photometric IES text becomes an IesLight: scaling, header, tilt block, angle mapping,
 * error messages and text encoding. The parsing tests build on IesText, whose defaults form a
 * valid file; a test overwrites some parts, joins them with str() and parses the result from
 * memory. The parts depend on each other: the counts on the lamp line must match the numbers of
 * vertical angles, horizontal angles and candela values. With the defaults, straight down reads
 * 100 * 0.8 * 2 = 160, a value several tests expect. The shape and CDF tests call parseShape and
 * buildCdf directly, without any text.
 */
#include "base/io/IesParser.h"

#include "base/common/Exception.h"
#include "tests/base/io/IesTestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Testing::IesText;
using Testing::parseIes;

// The unit direction at a polar angle (0 straight down, 180 straight up) and an azimuth, in degrees.
Dir toward(double const polar, double const azimuth) {
    double const p = polar * M_PI / 180.0;
    double const a = azimuth * M_PI / 180.0;
    // Polar 0 gives (0, 0, -1), the direction valueStraightDown probes, and polar 90 lies on the
    // horizon, where azimuth 0 is +x and 90 is +y.
    return Dir(float(std::sin(p) * std::cos(a)), float(std::sin(p) * std::sin(a)), float(-std::cos(p)));
}

// Only Exception is caught, so an error of another type escapes and fails the test. Input that
// parses yields "<no exception>", which equals none of the expected messages.
std::string messageOf(std::string const& text) {
    try {
        parseIes(text);
    } catch (Exception const& e) {
        return e.what();
    }
    return "<no exception>";
}

// The value straight down: the first vertical angle of the first horizontal angle, unblended.
float valueStraightDown(IesLight const& light) {
    return light.distribution->value(Dir(0.f, 0.f, -1.f));
}

// The ballast-lamp factor is replaced by 1 only when the first line is exactly the 1995 one: 0.8 *
// 1 * 2 * 100 = 160, against 0.8 * 0.5 * 2 * 100 = 80 otherwise. A carriage return before the line
// feed still counts as a match, while a trailing space or lower case does not.
TEST(IesParserTest, VersionLineDecidesWhetherTheBallastLampFactorApplies) {
    // Ballast factor 0.8, ballast-lamp factor 0.5, multiplier 2, first candela value 100.
    struct Case {
        char const* firstLine;
        float scale;
    };
    std::vector<Case> const cases = {
        {"IESNA:LM-63-1995\n", 0.8f * 1.f * 2.f},
        {"IESNA:LM-63-1995\r\n", 0.8f * 1.f * 2.f},
        {"IESNA91\n", 0.8f * 0.5f * 2.f},
        {"[TEST] no version line\n", 0.8f * 0.5f * 2.f},
        {"IESNA:LM-63-1995 \n", 0.8f * 0.5f * 2.f},
        {"iesna:lm-63-1995\n", 0.8f * 0.5f * 2.f},
    };
    for (Case const& c : cases) {
        IesText file;
        file.keywords = std::string(c.firstLine) + "[TEST] sample\n";
        EXPECT_FLOAT_EQ(valueStraightDown(parseIes(file.str())), c.scale * 100.f) << c.firstLine;
    }
}

// The lines are joined with nothing between them, so line ends vanish and the blank line adds
// nothing. "TILT=" ends the header only at the start of a line; the one inside [MORE] stays text.
TEST(IesParserTest, HeaderTextJoinsEveryLineBeforeTheTiltLine) {
    IesText file;
    file.keywords = "IESNA91\n[TEST] a\n[MORE] TILT=NONE inside a keyword\n\n[LUMINAIRE] b\n";
    IesLight const light = parseIes(file.str());
    EXPECT_STREQ(light.header.asciiStr(), "IESNA91[TEST] a[MORE] TILT=NONE inside a keyword[LUMINAIRE] b");
    ASSERT_TRUE(light.distribution);
}

// The tilt block must be consumed to its last number, or the lamp line after it would be read from
// the wrong place. Its numbers may break across lines anywhere ("2 0", then "90 1 0.5"), and a
// count of 0 has no angles or factors after it. The factors do not scale the candela values: the
// results are the same with and without them.
TEST(IesParserTest, TiltVariantsReadTheSamePhotometry) {
    std::vector<std::string> const tilts = {
        "TILT=NONE\n",
        "TILT=NONE   \n",
        "TILT= NONE\n",
        "TILT=INCLUDE\n1\n3\n0 45 90\n1 0.9 0.8\n",
        "TILT=INCLUDE\n1\n0\n",
        "TILT=INCLUDE\n1\n2 0\n90 1 0.5\n",
        // Neither NONE nor INCLUDE: nothing more belongs to the tilt.
        "TILT=none\n",
        "TILT=lamp.tlt\n",
    };
    for (std::string const& tilt : tilts) {
        IesText file;
        file.tilt = tilt;
        IesLight const light = parseIes(file.str());
        EXPECT_FLOAT_EQ(valueStraightDown(light), 160.f) << tilt;
        // Halfway between 0 and 45 degrees in the column of 90 degrees (the file's 0).
        EXPECT_NEAR(light.distribution->value(toward(22.5, 90.0)), 1.6f * 75.f, 1e-3f) << tilt;
    }
}

// Columns of constant values 10, 20, 30, ... over vertical angles 0 to 180, probed on the horizon.
TEST(IesParserTest, HorizontalAnglesMapAsTheirRangeSays) {
    struct Probe {
        double azimuth;
        float expected;
    };
    struct Case {
        char const* name;
        std::vector<float> angles;
        std::vector<Probe> probes;
    };
    // A range of exactly 0 to 90 is shifted by 90, so the file's 45 answers at 135; azimuth 45
    // lies before the first column and takes its value, 10. Up to 180, the other half is mirrored:
    // 270 reads as 360 - 270 = 90. A full circle is not mirrored: 315 lies midway between 40 at
    // 270 and 50 at 360, giving 45. A range ending at 89.9 is not shifted, so 22.5 blends 10 and
    // 20 into 15.
    std::vector<Case> const cases = {
        {"0 to 90 becomes 90 to 180", {0.f, 45.f, 90.f}, {{45, 10}, {90, 10}, {135, 20}, {157.5, 25}, {180, 30}, {270, 10}}},
        {"quarter steps", {0.f, 22.5f, 45.f, 67.5f, 90.f}, {{112.5, 20}, {135, 30}, {157.5, 40}}},
        {"0 to 180 is kept and mirrored", {0.f, 90.f, 180.f}, {{45, 15}, {90, 20}, {270, 20}, {315, 15}}},
        {"0 to 360 is kept without folding", {0.f, 90.f, 180.f, 270.f, 360.f}, {{270, 40}, {315, 45}}},
        {"a single angle 90", {90.f}, {{0, 10}, {200, 10}}},
        {"ending near but not at 90", {0.f, 45.f, 89.9f}, {{45, 20}, {22.5, 15}}},
    };
    for (Case const& c : cases) {
        IesText file;
        file.lamp = "1 1000 1 2 " + std::to_string(c.angles.size()) + "\n";
        // Factors of 1, with the multiplier 1 on the lamp line, leave the candela values unscaled,
        // so a probe reads the column values directly.
        file.ballast = "1 1 0\n";
        file.vertical = "0 180\n";
        file.horizontal.clear();
        file.candela.clear();
        for (std::size_t h = 0; h < c.angles.size(); ++h) {
            file.horizontal += std::to_string(c.angles[h]) + " ";
            // Both vertical angles of a column get the same value, so the blend between 0 and 180
            // degrees cannot affect a probe on the horizon.
            file.candela += std::to_string(10 * (h + 1)) + " " + std::to_string(10 * (h + 1)) + "\n";
        }
        file.horizontal += "\n";
        IesLight const light = parseIes(file.str());
        for (Probe const& probe : c.probes) {
            EXPECT_NEAR(light.distribution->value(toward(90.0, probe.azimuth)), probe.expected, 1e-3f)
                << c.name << ", azimuth " << probe.azimuth;
        }
    }
}

// Angles that do not ascend are kept as written (the table is the file's), but flagged so that the
// reader of the file can warn: lookups in such a table give wrong intensities.
TEST(IesParserTest, AnglesOutOfOrderAreFlagged) {
    struct Case {
        char const* vertical;
        char const* horizontal;
        bool outOfOrder;
    };
    // Equal neighbours, as in "0 0 90", do not count as out of order; only a descending step does,
    // on either axis.
    Case const cases[] = {
        {"0 45 90\n", "0 90\n", false},
        {"0 90 45\n", "0 90\n", true},
        {"0 45 90\n", "90 0\n", true},
        {"0 0 90\n", "0 90\n", false},
    };
    for (Case const& c : cases) {
        IesText text;
        text.vertical = c.vertical;
        text.horizontal = c.horizontal;
        EXPECT_EQ(parseIes(text.str()).anglesOutOfOrder, c.outOfOrder) << c.vertical << c.horizontal;
    }
}

TEST(IesParserTest, MalformedFilesFailWithTheirMessage) {
    // Replaces one part, chosen by member pointer, in an otherwise valid file, so that the error
    // can come only from that part.
    auto with = [](std::string IesText::*part, std::string const& text) {
        IesText file;
        file.*part = text;
        return file.str();
    };
    std::string const counts = "Error in IES file: Invalid declaration of angles count: vertical/horizontal: ";
    struct Case {
        std::string text;
        std::string message;
    };
    // A count that could not be read is reported as -1. An unreadable multiplier stops the line
    // before both counts, hence "-1/-1", while "3 two" has already read the first and gives
    // "3/-1". Counts are valid from 1 to 10000. Errors in the tilt numbers carry the stream's own
    // message, except for a negative count. A candela table that ends early fails like one with a
    // word in it: the lamp line asks for 3 * 2 = 6 values.
    std::vector<Case> const cases = {
        {with(&IesText::tilt, "TILT=INCLUDE\n1\n-2\n"), "Error in IES file: Wrong number of TILT angles: -2"},
        {with(&IesText::tilt, "TILT=INCLUDE\n1\nmany\n"), "Failed to read int from the TextInputStream."},
        {with(&IesText::tilt, "TILT=INCLUDE\n1\n3\n0 45 x\n"), "Failed to read float from the TextInputStream."},
        {with(&IesText::lamp, "1 1000 1 3 -1\n"), counts + "3/-1"},
        {with(&IesText::lamp, "1 1000 1 -3 2\n"), counts + "-3/2"},
        {with(&IesText::lamp, "1 1000 1 10001 2\n"), counts + "10001/2"},
        {with(&IesText::lamp, "1 1000 1 3 10001\n"), counts + "3/10001"},
        {with(&IesText::lamp, "1 1000 1 0 2\n"), counts + "0/2"},
        {with(&IesText::lamp, "1 1000 1 3 0\n"), counts + "3/0"},
        {with(&IesText::lamp, "1 1000 x 3 2\n"), counts + "-1/-1"},
        {with(&IesText::lamp, "1 1000 1 3 two\n"), counts + "3/-1"},
        {with(&IesText::dimensions, "1 2 0.5 wide 0.1\n"), "Error in IES file: Invalid luminaire dimensions declaration"},
        {with(&IesText::ballast, "0.8 0.5 lots\n"), "Error in IES file: Invalid input watts declaration"},
        {with(&IesText::vertical, "0 45 up\n"), "Error in IES file: Invalid vertical angle"},
        {with(&IesText::horizontal, "0 ?\n"), "Error in IES file: Invalid horizontal angle"},
        {with(&IesText::candela, "100 50 10\n80 40\n"), "Error in IES file: Invalid tabular value"},
        {with(&IesText::candela, "100 50 10\n80 40 bright\n"), "Error in IES file: Invalid tabular value"},
        // A file that ends before its "TILT=" line (an empty one too) is no profile.
        {"IESNA91\n[TEST] no tilt line\n1 1000 1 1 1\n", "Error in IES file: the file ends before its TILT= line"},
        {"", "Error in IES file: the file ends before its TILT= line"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(messageOf(c.text), c.message) << c.text;
    }
}

TEST(IesParserTest, AngleCountsUpTo10000AreAccepted) {
    struct Case {
        int vertical;
        int horizontal;
    };
    for (Case const c : {Case{10000, 1}, Case{1, 10000}}) {
        IesText file;
        file.lamp = "1 1000 1 " + std::to_string(c.vertical) + " " + std::to_string(c.horizontal) + "\n";
        file.vertical.clear();
        for (int v = 0; v < c.vertical; ++v) {
            file.vertical += std::to_string(v * 0.009) + "\n";
        }
        file.horizontal.clear();
        for (int h = 0; h < c.horizontal; ++h) {
            file.horizontal += std::to_string(h * 0.036) + "\n";
        }
        file.candela.clear();
        for (int i = 0; i < c.vertical * c.horizontal; ++i) {
            file.candela += "7\n";
        }
        IesLight const light = parseIes(file.str());
        // The resolution has the horizontal count as its x and the vertical count as its y, the
        // reverse of their order on the lamp line.
        EXPECT_EQ(light.distribution->requestedResolution(), Pixel(c.horizontal, c.vertical));
        EXPECT_NEAR(light.distribution->getAvgIntensity(), 7.f * 0.8f, 0.01f);
    }
}

TEST(IesParserTest, ParsesUtf16TextWithByteOrderMark) {
    std::string const utf8 = IesText().str();
    // The mark FF FE announces little-endian UTF-16. Adding a zero byte after each character is a
    // correct conversion only because the sample is pure ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char const c : utf8) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_FLOAT_EQ(valueStraightDown(parseIes(utf16)), 160.f);
}

TEST(IesParserTest, ParseShapeReadsMetricDimensions) {
    struct Case {
        float width;
        float length;
        float height;
        int kind;
        float size;
    };
    float const nan = std::nanf("");
    // Negative dimensions mark round shapes, and their size is the absolute value: -0.5 alone is a
    // disc of 0.5, and an equal negative height makes it a sphere of 0.5. Combinations that fit no
    // shape, NaN included, end as a sphere of size 1, as do three zeros. The rectangle ignores its
    // height here.
    std::vector<Case> const cases = {
        {0.f, 0.f, 0.f, IesLight::SHAPE_SPHERE, 1.f},
        {0.4f, 0.3f, -0.2f, IesLight::SHAPE_RECTANGLE, 0.4f},
        {-0.5f, 0.f, 0.f, IesLight::SHAPE_DISC, 0.5f},
        {-0.5f, 0.f, -0.5f, IesLight::SHAPE_SPHERE, 0.5f},
        {-0.5f, 0.f, 0.2f, IesLight::SHAPE_SPHERE, 1.f},
        {0.4f, 0.f, 0.f, IesLight::SHAPE_SPHERE, 1.f},
        {nan, 0.f, 0.f, IesLight::SHAPE_SPHERE, 1.f},
    };
    for (Case const& c : cases) {
        IesLight light;
        parseShape(2, c.width, c.length, c.height, light);
        EXPECT_EQ(light.shapeKind, c.kind) << c.width << " " << c.length << " " << c.height;
        EXPECT_FLOAT_EQ(light.shapeWidth, c.size) << c.width << " " << c.length << " " << c.height;
        if (c.kind == IesLight::SHAPE_RECTANGLE) {
            EXPECT_FLOAT_EQ(light.shapeLength, c.length);
        }
    }
}

TEST(IesParserTest, ParseShapeRefusesUnitsOtherThanMetres) {
    // The dimensions are all zero, which is valid in metres, so only the units can cause the
    // exception.
    for (int const units : {1, 0, 3}) {
        IesLight light;
        EXPECT_THROW(parseShape(units, 0.f, 0.f, 0.f, light), Exception) << units;
    }
}

// The running sums 1, 3, 6 and 10 are divided by the total, 10. The result has one entry per
// weight and no leading zero.
TEST(IesParserTest, BuildCdfScalesRunningSumsToOne) {
    Array<float, HeapAllocator, int> const weights = {1.f, 2.f, 3.f, 4.f};
    Array<float> const cdf = buildCdf(weights);
    ASSERT_EQ(cdf.size(), 4);
    EXPECT_FLOAT_EQ(cdf[0], 0.1f);
    EXPECT_FLOAT_EQ(cdf[1], 0.3f);
    EXPECT_FLOAT_EQ(cdf[2], 0.6f);
    // Compared exactly, unlike the others: the last entry must be 1 itself, so that no number
    // below 1 lies beyond the table.
    EXPECT_EQ(cdf[3], 1.f);
}

} // namespace
} // namespace Tessra
