/*
 * Checks the colour matrices, the blackbody colour and the adaptation between two colour
 * temperatures. The given matrices are compared with literal numbers first; the derived ones are
 * then checked as inverses and as a product of those. The adaptation test builds on both other
 * parts: it sends blackbody colours through a matrix and compares the results by chromaticity.
 */
#include "base/color/ColorTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

// Compares all twelve entries, the fourth column included, so a stray offset fails as well. A
// tolerance of 0 demands equal values.
void expectRowsNear(const AffineTm& actual, const AffineTm& expected, const double tolerance, const char* name) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << name << " row " << r << " column " << c;
        }
    }
}

// The fourth lane is left out of the average.
float mean3(const Float4& c) {
    return (c[0] + c[1] + c[2]) / 3.f;
}

TEST(ColorTransformTest, GivenMatrices) {
    const AffineTm xyzToRgb(Float4(3.2406f, -1.5372f, -0.4986f, 0.f), Float4(-0.9689f, 1.8758f, 0.0415f, 0.f),
                            Float4(0.0557f, -0.204f, 1.057f, 0.f));
    const AffineTm wideToXyz(Float4(0.7161046f, 0.1009296f, 0.14157f, 0.f),
                             Float4(0.2581874f, 0.7249378f, 0.0168748f, 0.f), Float4(0.f, 0.0517813f, 0.7734287f, 0.f));
    expectRowsNear(XYZ2linRGBMatrix, xyzToRgb, 0., "XYZ2linRGBMatrix");
    expectRowsNear(linWideRGB2XYZMatrix, wideToXyz, 0., "linWideRGB2XYZMatrix");
}

TEST(ColorTransformTest, DerivedMatricesAreInversesAndProduct) {
    struct Pair {
        const char* name;
        const AffineTm& forward;
        const AffineTm& backward;
    };
    const Pair pairs[] = {
        {"XYZ <-> linRGB", XYZ2linRGBMatrix, linRGB2XYZMatrix},
        {"XYZ <-> linWideRGB", XYZ2linWideRGBMatrix, linWideRGB2XYZMatrix},
        {"linRGB <-> linWideRGB", linRGB2linWideRGBMatrix, linWideRGB2linRGBMatrix},
    };
    for (const Pair& pair : pairs) {
        // Both orders are multiplied out; the tolerance leaves room for the float rounding of the
        // inversion.
        expectRowsNear(pair.forward * pair.backward, AffineTm::IDENTITY, 2e-6, pair.name);
        expectRowsNear(pair.backward * pair.forward, AffineTm::IDENTITY, 2e-6, pair.name);
    }
    // The right-hand factor acts first: wide RGB to XYZ, then XYZ to RGB. Tolerance 0 demands the
    // very result of this product.
    expectRowsNear(linWideRGB2linRGBMatrix, XYZ2linRGBMatrix * linWideRGB2XYZMatrix, 0., "linWideRGB2linRGBMatrix");

    // Literal numbers pin the first rows, since the checks above only compare matrices with one
    // another.
    const Float4 rgbToWide = linRGB2linWideRGBMatrix[0];
    EXPECT_NEAR(rgbToWide[0], 0.5589849, 1e-6);
    EXPECT_NEAR(rgbToWide[1], 0.3595351, 1e-6);
    EXPECT_NEAR(rgbToWide[2], 0.0000139, 1e-6);
    const Float4 rgbToXyz = linRGB2XYZMatrix[0];
    EXPECT_NEAR(rgbToXyz[0], 0.4123956, 1e-6);
    EXPECT_NEAR(rgbToXyz[1], 0.3575835, 1e-6);
    EXPECT_NEAR(rgbToXyz[2], 0.1804927, 1e-6);
}

TEST(ColorTransformTest, BlackbodyColorKnownTemperatures) {
    struct Case {
        float kelvin;
        float x, y, z;
    };
    // The three lanes of each case add up to 3, for example 0.9406 + 0.9709 + 1.0885, because the
    // colour is scaled to an average of 1.
    const Case cases[] = {
        {6500.f, 0.9406f, 0.9709f, 1.0885f},
        {2800.f, 1.3556f, 1.2259f, 0.4185f},
    };
    for (const Case& c : cases) {
        const Float4 color = blackbodyColor(c.kelvin);
        EXPECT_NEAR(color[0], c.x, 1e-4) << c.kelvin;
        EXPECT_NEAR(color[1], c.y, 1e-4) << c.kelvin;
        EXPECT_NEAR(color[2], c.z, 1e-4) << c.kelvin;
        EXPECT_EQ(color[3], 0.f) << c.kelvin;
    }
}

TEST(ColorTransformTest, BlackbodyColorAveragesOneAndGetsBluerWhenHotter) {
    float previousBlueShare = 0.f;
    // The temperatures must stay in rising order, as each third lane is compared with the one
    // before. With the average fixed at 1, that lane alone shows the blue share.
    for (const float kelvin : {1000.f, 1900.f, 3000.f, 4500.f, 6500.f, 10000.f, 20000.f, 40000.f}) {
        const Float4 color = blackbodyColor(kelvin);
        EXPECT_NEAR(mean3(color), 1.f, 1e-6) << kelvin;
        EXPECT_GT(color[2], previousBlueShare) << kelvin;
        previousBlueShare = color[2];
    }
}

TEST(ColorTransformTest, BlackbodyColorAtZeroKelvinIsNotANumber) {
    const Float4 color = blackbodyColor(0.f);
    // The fourth lane becomes NaN too, although it is 0 at the known temperatures above.
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_TRUE(std::isnan(color[lane])) << lane;
    }
}

TEST(ColorTransformTest, AdaptationOfEqualTemperaturesIsTheIdentity) {
    for (const float kelvin : {2000.f, 6500.f, 12000.f}) {
        // Tolerance 0: the result must hold exact ones and zeros, not values rounded close to
        // them.
        expectRowsNear(colorAdaptationTransform(kelvin, kelvin), AffineTm::IDENTITY, 0., "equal temperatures");
    }
}

TEST(ColorTransformTest, AdaptationIsADiagonalMappingSourceWhiteOntoTargetWhite) {
    struct Case {
        float from, to;
        float q0, q1, q2;
    };
    // The diagonal is scaled to an average of 1 as well: 0.318 + 0.629 + 2.053 = 3.
    const Case cases[] = {
        {3000.f, 6500.f, 0.318f, 0.629f, 2.053f},
        {10000.f, 6500.f, 1.234f, 1.020f, 0.746f},
    };
    for (const Case& c : cases) {
        const AffineTm tm = colorAdaptationTransform(c.from, c.to);
        const AffineTm expected(Float4(c.q0, 0.f, 0.f, 0.f), Float4(0.f, c.q1, 0.f, 0.f), Float4(0.f, 0.f, c.q2, 0.f));
        expectRowsNear(tm, expected, 1e-3, "adaptation");
        EXPECT_NEAR(mean3(Float4(tm[0][0], tm[1][1], tm[2][2], 0.f)), 1.f, 1e-6);

        // The source white, once adapted, has the chromaticity of the target white.
        const Float4 sourceWhite = XYZ2linRGBMatrix.transformPoint(blackbodyColor(c.from));
        const Float4 targetWhite = XYZ2linRGBMatrix.transformPoint(blackbodyColor(c.to));
        const Float4 adapted = tm.transformPoint(sourceWhite);
        for (int lane = 0; lane < 3; ++lane) {
            // The adaptation fixes the white only up to a common factor, so both sides are divided
            // by their own average before they are compared.
            EXPECT_NEAR(adapted[lane] / mean3(adapted), targetWhite[lane] / mean3(targetWhite), 1e-5) << lane;
        }
    }
}

} // namespace
} // namespace Tessra
