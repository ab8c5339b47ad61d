/*
 * Compares shared zero and one constants with the values expected of them; the five- and
 * six-element vectors are checked element by element, with the index printed on a mismatch.
 */
#include "base/math/Pixel.h"
#include "base/math/Vector2.h"
#include "base/math/Vector5.h"
#include "base/math/Vector6.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

TEST(ConstantsTest, SharedValuesOfTheSmallValueTypes) {
    EXPECT_EQ(Pixel::ZERO, Pixel(0, 0));
    EXPECT_EQ(Vector2::ZERO, Vector2(0.f, 0.f));
    EXPECT_EQ(Vector2::ONE, Vector2(1.f, 1.f));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Vector5::ZERO[i], 0.f) << i;
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Vector6::ZERO[i], 0.f) << i;
    }
}

} // namespace
} // namespace Tessra
