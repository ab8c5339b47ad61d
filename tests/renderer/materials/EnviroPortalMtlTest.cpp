/*
 * Builds the environment portal's material from its data description and checks that the result is
 * a NativeMtl marked as a portal, with zero opacity and no emission, that does not count as a
 * surface.
 */
#include "renderer/materials/EnviroPortalMtlData.h"

#include "renderer/materials/NativeMtl.h"

#include <gtest/gtest.h>

using namespace Tessra;

TEST(EnviroPortalMtlTest, IsAFullyTransparentPortalThatIsNoSurface) {
    SharedPtr<IMaterial> const created = EnviroPortalMtlData().createMaterial();
    auto const* const material = dynamic_cast<NativeMtl const*>(created.get());
    // A material of another type would make the cast yield null, so the test has to end here
    // before the pointer is read.
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->name(), String("PortalMtl"));
    EXPECT_TRUE(material->portal);
    EXPECT_FALSE(material->countsAsSurface);
    EXPECT_FALSE(material->opacity.map);
    EXPECT_EQ(material->opacity.color, Rgb(0.f));
    EXPECT_EQ(material->opacity.mono, 0.f);
    EXPECT_FALSE(material->opaque);
    EXPECT_TRUE(material->keepTransparentHit);
    EXPECT_EQ(material->shadowCatcherMode, ShadowCatcherMode::Ordinary);
    EXPECT_FALSE(material->emission.color.map);
    EXPECT_EQ(material->emission.color.color, Rgb(0.f));
}
