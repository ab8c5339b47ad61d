/*
 * Builds a NativeMtl from a short glass description and evaluates the ThinGlassMap found in its
 * opacity slot against formulas written out here. mapOf() returns a reference into the material,
 * so the material has to stay alive while the map is used. The tests cover scalar and colour
 * results by glass mode and ray type, indices below one, and the operations that throw.
 */
#include "renderer/materials/maps/ThinGlassMap.h"

#include "MaterialFixtures.h"
#include "base/common/Exception.h"
#include "renderer/materials/NativeMtl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

float mean(WideRGB const& c) {
    return 0.33333334f * c.r + 0.33333334f * c.g + 0.33333334f * c.b;
}

// Normal-incidence reflectance of a dielectric of index n.
float normalFresnel(float const n) {
    // For n = 1.5 this is -0.5 / 2.5 = -0.2, and its square gives 0.04; the sign drops out.
    float const r = (1.f - n) / (1.f + n);
    return r * r;
}

// The test tables initialise this by position, so swapping refract and reflect would change their
// cases without any compile error.
struct Glass {
    GlassMode mode = GlassMode::Thin;
    float opacity = 1.f;
    Rgb refract{1.f};
    Rgb reflect{0.f};
    float ior = 1.5f;
};

SharedPtr<NativeMtl> make(Glass const& glass) {
    NativeMtlData data;
    data.glassMode = glass.mode;
    data.opacity.setColor(Rgb(glass.opacity));
    data.refractColor.setColor(glass.refract);
    data.reflectColor.setColor(glass.reflect);
    data.reflectIor.setColor(Rgb(glass.ior));
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

ThinGlassMap const& mapOf(NativeMtl const& material) {
    return dynamic_cast<ThinGlassMap const&>(*material.opacity.map);
}

} // namespace

TEST(ThinGlassMapTest, MonoOpacityLetsTheStraightPartThrough) {
    MaterialSession world;
    float const white = mean(ColorOrMap(Rgb(1.f)).wideAlbedo);
    float const grey = mean(ColorOrMap(Rgb(0.5f)).wideAlbedo);
    float const fresnel = normalFresnel(1.5f);
    struct Case {
        char const* name;
        Glass glass;
        RayType rayType;
        float expected;
    };
    // The Fresnel case clamps refraction plus reflection to 1 and then takes the reflected share
    // off again. While the sum stays below 1 the reflection terms cancel and 1 - grey remains.
    std::vector<Case> const cases = {
        {"thin, white refraction, no reflection", {}, RayType::REFLECT, 1.f - white},
        {"thin, grey refraction", {GlassMode::Thin, 1.f, Rgb(0.5f)}, RayType::BASE, 1.f - grey},
        {"thin, opacity above 1 is clamped", {GlassMode::Thin, 1.5f, Rgb(0.5f)}, RayType::BASE, 1.f - grey},
        {"thin, Fresnel of white reflection",
         {GlassMode::Thin, 1.f, Rgb(0.5f), Rgb(1.f)},
         RayType::BASE,
         1.f - (std::fmin(grey + fresnel * white, 1.f) - fresnel * white)},
        {"hybrid camera-side rays pass straight", {GlassMode::Hybrid, 1.f, Rgb(0.5f)}, RayType::BASE, 1.f - grey},
        {"hybrid other rays see the plain opacity", {GlassMode::Hybrid, 0.75f, Rgb(0.5f)}, RayType::REFRACT, 0.75f},
        {"plain opacity is not clamped", {GlassMode::Hybrid, 1.5f, Rgb(0.5f)}, RayType::DIRECT, 1.5f},
    };
    for (Case const& c : cases) {
        SharedPtr<NativeMtl> const material = make(c.glass);
        // Starting from -1 shows that evalMono writes alpha itself.
        float alpha = -1.f;
        EXPECT_NEAR(mapOf(*material).evalMono(world.hit(c.rayType), nullptr, alpha), c.expected, 1e-6f) << c.name;
        EXPECT_EQ(alpha, 1.f) << c.name;
    }
}

TEST(ThinGlassMapTest, ColourOpacityIsReducedPerWorkingChannel) {
    MaterialSession world;
    Glass glass;
    glass.opacity = 0.5f;
    SharedPtr<NativeMtl> const material = make(glass);
    float alpha = -1.f;
    Rgb const straight = mapOf(*material).evalColor(world.hit(), nullptr, alpha);
    EXPECT_EQ(alpha, 1.f);
    // The map returns an Rgb, while the expected product is built from wide albedos, so the result
    // is converted and scaled back before the channels are compared.
    Float4 const back = ColorOrMap::toWide(straight.toFloat4()) * ColorOrMap::albedoScale();
    WideRGB const opacity = ColorOrMap(Rgb(0.5f)).wideAlbedo;
    WideRGB const refraction = ColorOrMap(Rgb(1.f)).wideAlbedo;
    EXPECT_NEAR(back[0], opacity.r * (1.f - refraction.r), 1e-5f);
    EXPECT_NEAR(back[1], opacity.g * (1.f - refraction.g), 1e-5f);
    EXPECT_NEAR(back[2], opacity.b * (1.f - refraction.b), 1e-5f);

    glass.mode = GlassMode::Hybrid;
    SharedPtr<NativeMtl> const hybrid = make(glass);
    Rgb const plain = mapOf(*hybrid).evalColor(world.hit(RayType::REFLECT), nullptr, alpha);
    EXPECT_NEAR(plain.r, 0.5f, 1e-5f) << "the plain opacity converts back to its colour";
    EXPECT_NEAR(plain.g, 0.5f, 1e-5f);
    EXPECT_NEAR(plain.b, 0.5f, 1e-5f);
}

TEST(ThinGlassMapTest, IndicesBelowOneAreInverted) {
    MaterialSession world;
    struct Case {
        float ior;
        float equivalent;
    };
    // 0.5 and 0.8 pair with their reciprocals 2 and 1.25. The last pair does not: 1 / 0.0005 would
    // be 2000, and 999.99994 matches an index held at about 0.001 before it is inverted.
    std::vector<Case> const cases = {{0.5f, 2.f}, {0.8f, 1.25f}, {0.0005f, 999.99994f}};
    ShadeContext context = world.hit();
    // The ray is oblique because normal incidence cannot tell n from 1 / n: 0.5 and 2 both give a
    // reflectance of 1/9.
    context.ray.direction = normalize(Dir(0.6f, 0.f, -0.8f));
    for (Case const& c : cases) {
        Glass glass;
        glass.refract = Rgb(0.5f);
        glass.reflect = Rgb(1.f);
        glass.ior = c.ior;
        Glass same = glass;
        same.ior = c.equivalent;
        float alpha = 0.f;
        // The temporary material lives until the end of the full expression, which is long enough
        // for the call through the reference.
        float const below = mapOf(*make(glass)).evalMono(context, nullptr, alpha);
        float const above = mapOf(*make(same)).evalMono(context, nullptr, alpha);
        EXPECT_FLOAT_EQ(below, above) << c.ior;
    }
}

TEST(ThinGlassMapTest, UnsupportedOperationsStop) {
    MaterialSession world;
    SharedPtr<NativeMtl> const material = make(Glass());
    ThinGlassMap const& map = mapOf(*material);
    EXPECT_THROW(map.evalBump(world.hit(), nullptr), Exception);
    EXPECT_THROW(map.name(), Exception);
    // The mode changes after the map was made, so the throws below rely on the map seeing the
    // material's current data at evaluation.
    material->data.glassMode = GlassMode(3);
    float alpha = 0.f;
    EXPECT_THROW(map.evalMono(world.hit(), nullptr, alpha), Exception) << "a glass mode outside the three";
    EXPECT_THROW(map.evalColor(world.hit(), nullptr, alpha), Exception);
}
