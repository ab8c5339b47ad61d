/*
 * Checks four-lane float functions mainly in three ways: bit for bit against stored results, lane
 * by lane against the same input on its own, and over a range against the double-precision
 * standard library. Each way is driven by a table of function pointers, so a new row is a new
 * case. powApprox takes two arguments, doesn't fit these tables and has checks of its own.
 */
#include "base/math/Float4Functions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Tessra {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
// This float is larger than pi by about 8.74e-8, so its sine is about -8.74e-8 and not 0. The
// table below expects that from sincos, but -0 from sin.
constexpr float PI_FLOAT = 3.1415927f;

// Bit-exact, except that any not-a-number matches a not-a-number.
::testing::AssertionResult sameFloat(const float actual, const float expected) {
    if (std::isnan(actual) && std::isnan(expected)) {
        return ::testing::AssertionSuccess();
    }
    // Comparing bits tells 0 from -0, which the equality operator would not.
    if (std::bit_cast<std::uint32_t>(actual) == std::bit_cast<std::uint32_t>(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << actual << " (bits 0x" << std::hex
                                         << std::bit_cast<std::uint32_t>(actual) << "), expected " << expected;
}

using UnaryFunction = Float4 (*)(const Float4&);

// Picks one half of the pair, so that sincos fits the one-argument tables.
Float4 sinOfSincos(const Float4& x) {
    return sincos(x).first;
}

Float4 cosOfSincos(const Float4& x) {
    return sincos(x).second;
}

// One stored result. The table also pins down inputs outside the usual domain: exp gives the same
// finite value for 100 and for a not-a-number, exp2Approx gives infinity for 129, and log2Approx
// gives 1 for -2 just as for 2. Approximations are stored with their error, so exp2Approx of 0 is
// 0.9999252.
struct ExactCase {
    const char* name;
    UnaryFunction function;
    float input;
    float expected;
};

// The results are fixed by the operation sequence, so they are compared bit for bit.
const ExactCase EXACT_CASES[] = {
    {"log", log, 1.f, 0.f},
    {"log", log, 2.f, 0.6931472f},
    {"log", log, 0.5f, -0.6931472f},
    {"log", log, INF, 88.72284f},
    {"log", log, NAN_VALUE, -87.33655f},
    {"exp", exp, 0.f, 1.f},
    {"exp", exp, 1.f, 2.7182817f},
    {"exp", exp, -1.f, 0.36787945f},
    {"exp", exp, 100.f, 2.4061436e+38f},
    {"exp", exp, NAN_VALUE, 2.4061436e+38f},
    {"exp", exp, -100.f, 0.f},
    {"sincos.sin", sinOfSincos, 0.f, 0.f},
    {"sincos.cos", cosOfSincos, 0.f, 1.f},
    {"sincos.sin", sinOfSincos, PI_FLOAT, -8.742278e-08f},
    {"sincos.cos", cosOfSincos, PI_FLOAT, -1.f},
    {"sincos.sin", sinOfSincos, 1.f, 0.84147096f},
    {"sincos.cos", cosOfSincos, 1.f, 0.5403023f},
    {"sincos.sin", sinOfSincos, -1.f, -0.84147096f},
    {"sincos.cos", cosOfSincos, -1.f, 0.5403023f},
    {"sin", sin, PI_FLOAT, -0.f},
    {"sin", sin, 0.f, 0.f},
    {"cos", cos, 0.f, 1.f},
    {"log2Approx", log2Approx, 1.f, 0.f},
    {"log2Approx", log2Approx, 2.f, 1.f},
    {"log2Approx", log2Approx, 3.f, 1.5849663f},
    {"log2Approx", log2Approx, -2.f, 1.f},
    {"log2Approx", log2Approx, 0.f, -127.f},
    {"exp2Approx", exp2Approx, 0.f, 0.9999252f},
    {"exp2Approx", exp2Approx, 1.f, 1.9998505f},
    {"exp2Approx", exp2Approx, -1.f, 0.49996263f},
    {"exp2Approx", exp2Approx, 129.f, INF},
    {"exp2Approx", exp2Approx, 1000.f, INF},
    {"exp2Approx", exp2Approx, NAN_VALUE, INF},
    {"exp2Approx", exp2Approx, -200.f, 0.f},
};

TEST(Float4FunctionsTest, ExactResultsInEveryLane) {
    for (const ExactCase& c : EXACT_CASES) {
        // A Float4 made from one float holds it in all four lanes, so each lane must give the same
        // result.
        const Float4 result = c.function(Float4(c.input));
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_TRUE(sameFloat(result[lane], c.expected)) << c.name << "(" << c.input << ") lane " << lane;
        }
    }
}

TEST(Float4FunctionsTest, LogOfZeroOrNegativeIsAllOnesNotANumber) {
    const Float4 result = log(Float4(0.f, -1.f, -0.f, -INF));
    for (int lane = 0; lane < 4; ++lane) {
        // Compared as bits, because a not-a-number is unequal even to itself and sameFloat would
        // accept other patterns than all ones. Negative zero counts as zero here.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(result[lane]), 0xffffffffu) << "lane " << lane;
    }
}

TEST(Float4FunctionsTest, PowApproxExactResults) {
    // The lanes are 2^3, 10^2, 1^5 and 2^1000. Even 1^5 misses 1, with the same 0.9999252 that
    // exp2Approx gives for 0, and the last lane overflows to infinity.
    const Float4 result = powApprox(Float4(2.f, 10.f, 1.f, 2.f), Float4(3.f, 2.f, 5.f, 1000.f));
    EXPECT_TRUE(sameFloat(result[0], 7.999402f));
    EXPECT_TRUE(sameFloat(result[1], 99.99747f));
    EXPECT_TRUE(sameFloat(result[2], 0.9999252f));
    EXPECT_TRUE(sameFloat(result[3], INF));
}

TEST(Float4FunctionsTest, AcosEndsAndOutOfRange) {
    // The end at 1 must give exactly 0, while inputs outside -1 to 1 give a not-a-number.
    const Float4 result = acos(Float4(1.f, -1.f, 1.5f, -2.f));
    EXPECT_EQ(result[0], 0.f);
    EXPECT_NEAR(result[1], 3.14159265, 1e-6);
    EXPECT_TRUE(std::isnan(result[2]));
    EXPECT_TRUE(std::isnan(result[3]));
}

TEST(Float4FunctionsTest, AtanLimits) {
    const Float4 result = atan(Float4(INF, -INF, 0.f, 1e-5f));
    EXPECT_NEAR(result[0], 1.5707964f, 1e-6);
    EXPECT_NEAR(result[1], -1.5707964f, 1e-6);
    EXPECT_EQ(result[2], 0.f);
    // For so small an input the next term, x^3 / 3, is far below float precision, so the input
    // must come back unchanged.
    EXPECT_EQ(result[3], 1e-5f);
}

// Needs no expected value, because the function itself, run on one input alone, is the reference.
struct LaneCase {
    const char* name;
    UnaryFunction function;
};

const LaneCase LANE_CASES[] = {
    {"log", log},
    {"exp", exp},
    {"sincos.sin", sinOfSincos},
    {"sincos.cos", cosOfSincos},
    {"sin", sin},
    {"cos", cos},
    {"atan", atan},
    {"acos", acos},
    {"log2Approx", log2Approx},
    {"exp2Approx", exp2Approx},
};

TEST(Float4FunctionsTest, LanesAreIndependent) {
    // Puts not-a-number, infinite, huge and tiny inputs beside ordinary ones, so that a special
    // case in one lane would show if it leaked into another.
    const float inputs[][4] = {
        {NAN_VALUE, 0.25f, -INF, 0.75f},
        {0.5f, -1.f, INF, 0.f},
        {-0.3f, 1e30f, 0.9f, -1e-30f},
    };
    for (const LaneCase& c : LANE_CASES) {
        for (const auto& lanes : inputs) {
            const Float4 mixed = c.function(Float4(lanes[0], lanes[1], lanes[2], lanes[3]));
            for (int lane = 0; lane < 4; ++lane) {
                // With the same input in all lanes, any one of them can serve as the reference.
                const float alone = c.function(Float4(lanes[lane]))[0];
                EXPECT_TRUE(sameFloat(mixed[lane], alone)) << c.name << "(" << lanes[lane] << ") lane " << lane;
            }
        }
    }
    // Covers a not-a-number and a negative base as well as an infinite exponent, next to ordinary
    // pairs.
    const Float4 bases(NAN_VALUE, 3.f, -1.f, 0.5f);
    const Float4 exponents(2.f, 0.5f, INF, -3.f);
    const Float4 mixed = powApprox(bases, exponents);
    for (int lane = 0; lane < 4; ++lane) {
        const float alone = powApprox(Float4(bases[lane]), Float4(exponents[lane]))[0];
        EXPECT_TRUE(sameFloat(mixed[lane], alone)) << "powApprox lane " << lane;
    }
}

struct AccuracyCase {
    const char* name;
    UnaryFunction function;
    // Lambdas without captures convert to this pointer type, and their double parameter selects
    // the double overload of the standard function.
    double (*reference)(double);
    float first;
    float last;
    // If set, the error is divided by the expected value before it is compared with the tolerance.
    // That suits the exponentials, whose results span many orders of magnitude.
    bool relative;
    double tolerance;
};

// Tolerances are the measured worst cases with some headroom; atan and acos are limited by the
// seven-term series near |x| = 1 (and acos near 0), not only by the reciprocal estimates.
const AccuracyCase ACCURACY_CASES[] = {
    {"log", log, [](double x) { return std::log(x); }, 1e-30f, 1e30f, false, 5e-6},
    {"exp", exp, [](double x) { return std::exp(x); }, -80.f, 80.f, true, 2e-7},
    {"sincos.sin", sinOfSincos, [](double x) { return std::sin(x); }, -100.f, 100.f, false, 5e-6},
    {"sincos.cos", cosOfSincos, [](double x) { return std::cos(x); }, -100.f, 100.f, false, 5e-6},
    {"sin", sin, [](double x) { return std::sin(x); }, -20.f, 20.f, false, 1e-6},
    // cos rounds x + pi/2 to float first.
    {"cos", cos, [](double x) { return std::cos(x); }, -20.f, 20.f, false, 2e-6},
    {"atan", atan, [](double x) { return std::atan(x); }, -50.f, 50.f, false, 3e-3},
    {"atan", atan, [](double x) { return std::atan(x); }, -0.5f, 0.5f, false, 2e-4},
    {"acos", acos, [](double x) { return std::acos(x); }, -1.f, 1.f, false, 6e-3},
    {"log2Approx", log2Approx, [](double x) { return std::log2(x); }, 1e-30f, 1e30f, false, 1e-4},
    {"exp2Approx", exp2Approx, [](double x) { return std::exp2(x); }, -120.f, 120.f, true, 1e-4},
};

TEST(Float4FunctionsTest, AccuracyAgainstDoublePrecision) {
    constexpr int STEPS = 20000;
    for (const AccuracyCase& c : ACCURACY_CASES) {
        // A range that starts above 0 is sampled at equal ratios, the others at equal steps. From
        // 1e-30 to 1e30 the middle sample is then about 1, whereas equal steps would leave nearly
        // all small magnitudes out.
        const bool geometric = c.first > 0.f;
        double worst = 0.;
        float worstInput = c.first;
        for (int i = 0; i <= STEPS; ++i) {
            const double t = double(i) / STEPS;
            const float x = geometric ? float(c.first * std::pow(double(c.last) / c.first, t))
                                      : float(c.first + (double(c.last) - c.first) * t);
            // Uses x after its rounding to float, so the rounding of the sample point doesn't
            // count as an error of the function.
            const double expected = c.reference(x);
            const double error = std::fabs(c.function(Float4(x))[0] - expected);
            const double scaled = c.relative ? error / std::fabs(expected) : error;
            if (!(scaled <= worst)) {
                worst = scaled;
                worstInput = x;
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.name << " over [" << c.first << ", " << c.last << "], worst at "
                                      << worstInput;
    }
}

TEST(Float4FunctionsTest, PowApproxAccuracy) {
    double worst = 0.;
    // The base grows by 37 percent a step. The exponent moves in quarters, which floats hold
    // exactly, so the loop reaches 3 itself.
    for (float a = 0.01f; a < 100.f; a *= 1.37f) {
        for (float b = -3.f; b <= 3.f; b += 0.25f) {
            const double expected = std::pow(double(a), double(b));
            // A relative error, since the results run from about 1e-6 to 1e6 and one absolute
            // limit would not fit both ends.
            worst = std::max(worst, std::fabs(powApprox(Float4(a), Float4(b))[0] / expected - 1.));
        }
    }
    EXPECT_LE(worst, 1e-3);
}

} // namespace
} // namespace Tessra
