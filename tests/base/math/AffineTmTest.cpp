/*
 * Checks a transform of three rows and four columns, with the linear part in columns 0 to 2 and
 * the translation in column 3. The tests apply it to points, multiply transforms and invert one.
 * Small whole numbers are compared exactly, other results within rounding.
 */
#include "base/math/AffineTm.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

// Names the row and column of a mismatch. A tolerance of 0 asks for equal values.
void expectRowsNear(const AffineTm& actual, const AffineTm& expected, const double tolerance) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "row " << r << " column " << c;
        }
    }
}

// A rotation-and-shear with a scale and a translation: every element non-zero.
const AffineTm GENERAL(Float4(0.8f, -0.5f, 0.3f, 4.f), Float4(0.6f, 1.2f, -0.7f, -2.f), Float4(0.1f, 0.4f, 2.f, 7.5f));

TEST(AffineTmTest, IdentityConstant) {
    const AffineTm expected(Float4(1.f, 0.f, 0.f, 0.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    expectRowsNear(AffineTm::IDENTITY, expected, 0.);
}

TEST(AffineTmTest, TransformPointAddsTranslationAndClearsLaneThree) {
    // The 99 in lane 3 must have no effect: the translation is added once whatever that lane
    // holds. Lane 0 is 0.8 * 1 - 0.5 * 2 + 0.3 * 3 + 4 = 4.7.
    const Float4 p = GENERAL.transformPoint(Float4(1.f, 2.f, 3.f, 99.f));
    EXPECT_FLOAT_EQ(p[0], 0.8f - 1.f + 0.9f + 4.f);
    EXPECT_FLOAT_EQ(p[1], 0.6f + 2.4f - 2.1f - 2.f);
    EXPECT_FLOAT_EQ(p[2], 0.1f + 0.8f + 6.f + 7.5f);
    EXPECT_EQ(p[3], 0.f);
}

TEST(AffineTmTest, ProductAppliesRightOperandFirst) {
    const AffineTm scale(Float4(2.f, 0.f, 0.f, 0.f), Float4(0.f, 3.f, 0.f, 0.f), Float4(0.f, 0.f, 4.f, 0.f));
    const AffineTm move(Float4(1.f, 0.f, 0.f, 10.f), Float4(0.f, 1.f, 0.f, 20.f), Float4(0.f, 0.f, 1.f, 30.f));
    const Float4 point(1.f, 1.f, 1.f, 0.f);

    // Scaling first turns (1, 1, 1) into (2, 3, 4), and the move then gives (12, 23, 34).
    const Float4 scaledThenMoved = (move * scale).transformPoint(point);
    EXPECT_EQ(scaledThenMoved[0], 12.f);
    EXPECT_EQ(scaledThenMoved[1], 23.f);
    EXPECT_EQ(scaledThenMoved[2], 34.f);

    // Moving first gives (11, 21, 31), which the scale turns into (22, 63, 124).
    const Float4 movedThenScaled = (scale * move).transformPoint(point);
    EXPECT_EQ(movedThenScaled[0], 22.f);
    EXPECT_EQ(movedThenScaled[1], 63.f);
    EXPECT_EQ(movedThenScaled[2], 124.f);

    const Float4 direct = GENERAL.transformPoint(point);
    // The scale brings this point back to (1, 1, 1) before GENERAL acts on it, so both ways must
    // agree within float rounding.
    const Float4 composed = (GENERAL * scale).transformPoint(Float4(0.5f, 1.f / 3.f, 0.25f, 0.f));
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_FLOAT_EQ(composed[lane], direct[lane]) << "lane " << lane;
    }
}

TEST(AffineTmTest, InverseUndoesTheTransformOnBothSides) {
    const AffineTm inverse = GENERAL.inverse();
    expectRowsNear(inverse * GENERAL, AffineTm::IDENTITY, 1e-6);
    expectRowsNear(GENERAL * inverse, AffineTm::IDENTITY, 1e-5);

    const Float4 point(-3.f, 0.5f, 8.f, 0.f);
    const Float4 back = inverse.transformPoint(GENERAL.transformPoint(point));
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_NEAR(back[lane], point[lane], 1e-5) << "lane " << lane;
    }
}

} // namespace
} // namespace Tessra
