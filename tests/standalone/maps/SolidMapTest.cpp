/*
 * Checks that a solid map returns its constructor's colour with full alpha, the mean of that
 * colour as its mono value, and no bump.
 */
#include "standalone/maps/SolidMap.h"

#include "base/common/SharedPtr.h"
#include "tests/support/StubShadeContext.h"

#include <gtest/gtest.h>

namespace Tessra {
namespace {

TEST(SolidMapTest, AnswersItsColourEverywhere) {
    SharedPtr<SolidMap> const map = makeSharedPtr<SolidMap>(Rgb(0.2f, 0.4f, 0.6f));
    Testing::StubShadeContext const context;
    float alpha = 0.f;
    Rgb const colour = map->evalColor(context, nullptr, alpha);
    EXPECT_EQ(0.2f, colour.r);
    EXPECT_EQ(0.4f, colour.g);
    EXPECT_EQ(0.6f, colour.b);
    EXPECT_EQ(1.f, alpha);
    alpha = 0.f;
    // The mean is (0.2 + 0.4 + 0.6) / 3 = 0.4, compared with a tolerance for rounding. Alpha was
    // reset so that this call has to write it.
    EXPECT_FLOAT_EQ(0.4f, map->evalMono(context, nullptr, alpha));
    EXPECT_EQ(1.f, alpha);
    Dir const bump = map->evalBump(context, nullptr);
    EXPECT_EQ(0.f, bump.x);
    EXPECT_EQ(0.f, bump.y);
    EXPECT_EQ(0.f, bump.z);
    EXPECT_EQ(String("SolidMap"), map->name());
}

} // namespace
} // namespace Tessra
