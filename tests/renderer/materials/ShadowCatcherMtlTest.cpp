/*
 * Checks how a shadow catcher description turns into a native material, and the diffuse map that
 * this conversion uses. Each test fills a description, calls createMaterial and inspects the
 * fields of the result. The self-illumination drives both the emission and the diffuse input: a
 * constant is divided by the shadow amount at creation, while a map is wrapped so that the same
 * scaling happens at evaluation. Projection sits between the two, so the diffuse map wraps the
 * already projected emission map. The last test calls the scaling itself, with infinities and NaN
 * among its inputs.
 */
#include "renderer/materials/ShadowCatcherMtlData.h"

#include "base/common/Exception.h"
#include "base/xml/XmlWriterNode.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/maps/DiffuseScMap.h"
#include "renderer/materials/maps/ProjMap.h"
#include "tests/renderer/materials/MaterialFixtures.h"
#include "tests/renderer/materials/SpecialMaterialFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using namespace Tessra;

namespace {

using Mode = ShadowCatcherMtlData::ProjectMode;

// The reference does not keep the material alive, which is why the tests hold the created pointer
// in a local. Passing the result of createMaterial directly would leave the reference dangling
// after that statement.
NativeMtl const& nativeOf(SharedPtr<IMaterial> const& material) {
    auto const* const native = dynamic_cast<NativeMtl const*>(material.get());
    EXPECT_NE(native, nullptr);
    return *native;
}

// Allows a few units in the last place, because the expected values here can come out of a
// division.
void expectColor(Rgb const& actual, Rgb const& expected, char const* what) {
    EXPECT_FLOAT_EQ(actual.r, expected.r) << what;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << what;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << what;
}

// With the amount of 0.5 the three channels take three different paths: 0.3 is scaled within the
// range, 0.6 passes the upper bound and 0.001 stays below the lower one.
ShadowCatcherMtlData catcherWithoutMaps() {
    ShadowCatcherMtlData data;
    data.selfIllumination.setColor(Rgb(0.3f, 0.6f, 0.001f));
    data.shadowAmount = 0.5f;
    data.projectionMode = Mode::Backplate;
    return data;
}

// The mono value is the average of the colour, so the two stay consistent for whichever evaluation
// is used.
SharedPtr<Abstract::Map> fixedMap(Rgb const& color, float const alpha = 1.f) {
    return makeSharedPtr<Testing::FixedMap>(color, color.average(), alpha);
}

} // namespace

// Dividing by 0.5 gives 0.6, 1.2 and 0.002, and the last two are held to the range from 0.01 to 1.
// The emission keeps the undivided colour.
TEST(ShadowCatcherMtlTest, TheDiffuseColourIsTheSelfIlluminationOverTheShadowAmount) {
    ShadowCatcherMtlData const data = catcherWithoutMaps();
    SharedPtr<IMaterial> const created = data.createMaterial();
    NativeMtl const& material = nativeOf(created);
    EXPECT_FALSE(material.data.diffuse.map);
    expectColor(material.data.diffuse.color, Rgb(0.6f, 1.f, 0.01f), "amount 0.5");

    EXPECT_TRUE(material.emission.disableSampling);
    EXPECT_FALSE(material.emission.color.map);
    expectColor(material.emission.color.color, Rgb(0.3f, 0.6f, 0.001f), "emission");
}

// The scale becomes infinite here. The channel 0.3 goes to infinity and is cut to 1, while 0 times
// infinity is NaN and must also end at 1. The negative channel goes to minus infinity and ends at
// 0.01.
TEST(ShadowCatcherMtlTest, AShadowAmountOfZeroGivesTheUpperBoundNotNaN) {
    ShadowCatcherMtlData data = catcherWithoutMaps();
    data.selfIllumination.setColor(Rgb(0.3f, 0.f, -0.2f));
    data.shadowAmount = 0.f;
    SharedPtr<IMaterial> const created = data.createMaterial();
    NativeMtl const& material = nativeOf(created);
    expectColor(material.data.diffuse.color, Rgb(1.f, 1.f, 0.01f), "amount 0");
    EXPECT_FALSE(std::isnan(material.data.diffuse.mono));
}

TEST(ShadowCatcherMtlTest, ShadingModesBecomeCatcherModes) {
    struct Case {
        ShadowCatcherMtlData::ShadingMode shading;
        ShadowCatcherMode mode;
        AlphaInteraction alpha;
    };
    // FinalNoAlpha has no catcher mode of its own: it uses Final and differs only in the alpha
    // interaction.
    Case const cases[] = {
        {ShadowCatcherMtlData::ShadingMode::Final, ShadowCatcherMode::Final, AlphaInteraction::Default},
        {ShadowCatcherMtlData::ShadingMode::Composite, ShadowCatcherMode::Composite, AlphaInteraction::Default},
        {ShadowCatcherMtlData::ShadingMode::FinalNoAlpha, ShadowCatcherMode::Final, AlphaInteraction::Transparent},
    };
    for (Case const& c : cases) {
        ShadowCatcherMtlData data = catcherWithoutMaps();
        data.shadingMode = c.shading;
        SharedPtr<IMaterial> const created = data.createMaterial();
        NativeMtl const& material = nativeOf(created);
        EXPECT_EQ(material.shadowCatcherMode, c.mode) << int(c.shading);
        EXPECT_EQ(material.alphaMode, c.alpha) << int(c.shading);
        EXPECT_FALSE(material.opaque) << int(c.shading);
    }
    ShadowCatcherMtlData data = catcherWithoutMaps();
    // A value outside the enumeration must be refused instead of falling through to one of the
    // modes.
    data.shadingMode = ShadowCatcherMtlData::ShadingMode(9);
    EXPECT_THROW(data.createMaterial(), Exception);
}

// The values differ from one another, so two inputs wired to the wrong fields would show up. The
// bump map is compared by address, as the material shares it with the description and does not
// clone it.
TEST(ShadowCatcherMtlTest, TheDescriptionsOwnInputsAreCopied) {
    ShadowCatcherMtlData data = catcherWithoutMaps();
    data.name = "Catcher";
    data.gBufferId = 12;
    data.countsAsSurface = false;
    data.opacity.setColor(Rgb(0.5f));
    data.reflectColor.setColor(Rgb(0.25f));
    data.reflectIor.setColor(Rgb(1.6f));
    data.reflectGlossiness.setColor(Rgb(0.7f));
    data.bump = fixedMap(Rgb(0.f));
    SharedPtr<IMaterial> const created = data.createMaterial();
    NativeMtl const& material = nativeOf(created);
    EXPECT_EQ(material.name(), String("Catcher"));
    EXPECT_EQ(material.gBufferId, 12);
    EXPECT_FALSE(material.countsAsSurface);
    EXPECT_FLOAT_EQ(material.opacity.mono, 0.5f);
    EXPECT_EQ(material.data.reflectColor.color, Rgb(0.25f));
    EXPECT_EQ(material.data.reflectIor.color, Rgb(1.6f));
    EXPECT_EQ(material.data.reflectGlossiness.color, Rgb(0.7f));
    EXPECT_EQ(material.data.bump.get(), data.bump.get());
}

TEST(ShadowCatcherMtlTest, ASelfIlluminationMapIsProjectedAndDrivesTheDiffuseMap) {
    struct Case {
        Mode mode;
        bool offscreenOverride;
        bool projected;
        ProjMap::OffscreenHandling handling;
    };
    // The handling follows the override switch: the environment without it, the offscreen colour
    // with it. In the last row nothing is projected, so its handling is not looked at.
    Case const cases[] = {
        {Mode::Backplate, false, true, ProjMap::OffscreenHandling::Enviro},
        {Mode::Environment, true, true, ProjMap::OffscreenHandling::Override},
        {Mode::None, true, false, ProjMap::OffscreenHandling::Enviro},
    };
    for (Case const& c : cases) {
        ShadowCatcherMtlData data = catcherWithoutMaps();
        data.selfIllumination.setMap(fixedMap(Rgb(0.2f)));
        data.projectionMode = c.mode;
        data.offscreenOverride = c.offscreenOverride;
        data.offscreenColor.setColor(Rgb(0.1f, 0.2f, 0.3f));
        SharedPtr<IMaterial> const created = data.createMaterial();
        NativeMtl const& material = nativeOf(created);

        Abstract::Map const* const emission = material.emission.color.map.get();
        auto const* const projection = dynamic_cast<ProjMap const*>(emission);
        EXPECT_EQ(projection != nullptr, c.projected) << int(c.mode);
        if (projection) {
            EXPECT_EQ(projection->inner.get(), data.selfIllumination.map.get());
            EXPECT_EQ(projection->projectMode, c.mode);
            EXPECT_EQ(projection->offscreenHandling, c.handling);
            EXPECT_EQ(projection->offscreen.color, Rgb(0.1f, 0.2f, 0.3f));
        } else {
            // Without projection the emission uses the description's own map, the very same
            // object.
            EXPECT_EQ(emission, data.selfIllumination.map.get());
        }
        expectColor(material.emission.color.color, Rgb(0.3f, 0.6f, 0.001f), "emission constant");

        auto const* const diffuse = dynamic_cast<DiffuseScMap const*>(material.data.diffuse.map.get());
        ASSERT_NE(diffuse, nullptr) << int(c.mode);
        // The diffuse map must wrap whatever the emission ended up with, projected or not, so both
        // see the same image position. Its scale is 1 / 0.5 = 2, and the constant beside it is
        // black.
        EXPECT_EQ(diffuse->inner.get(), emission);
        EXPECT_EQ(diffuse->scale, 2.f);
        EXPECT_EQ(material.data.diffuse.color, Rgb(0.f));
    }
}

// The offscreen override is switched on to show that it does not reach the reflection inputs,
// which stay black outside the image. Mode None wins over projectAllMaps and leaves the maps
// unwrapped.
TEST(ShadowCatcherMtlTest, ProjectingAllMapsProjectsTheReflectionMapsWithBlackOutside) {
    for (Mode const mode : {Mode::Backplate, Mode::Environment, Mode::None}) {
        ShadowCatcherMtlData data = catcherWithoutMaps();
        data.projectionMode = mode;
        data.projectAllMaps = true;
        data.offscreenOverride = true;
        data.reflectColor = ColorOrMap(fixedMap(Rgb(0.5f)), Rgb(0.25f));
        data.reflectGlossiness = ColorOrMap(fixedMap(Rgb(0.8f)), Rgb(0.f));
        data.reflectIor.setColor(Rgb(1.5f));
        SharedPtr<IMaterial> const created = data.createMaterial();
        NativeMtl const& material = nativeOf(created);
        bool const projects = mode != Mode::None;
        for (auto const& [input, original] :
             {std::pair{&material.data.reflectColor, &data.reflectColor},
              std::pair{&material.data.reflectGlossiness, &data.reflectGlossiness}}) {
            auto const* const projection = dynamic_cast<ProjMap const*>(input->map.get());
            EXPECT_EQ(projection != nullptr, projects) << int(mode);
            if (projection) {
                EXPECT_EQ(projection->inner.get(), original->map.get());
                EXPECT_EQ(projection->offscreenHandling, ProjMap::OffscreenHandling::Black);
                EXPECT_EQ(projection->projectMode, mode);
            }
            // Only the map is wrapped. The constant next to it must survive, since it still counts
            // wherever the map's alpha is below 1.
            EXPECT_EQ(input->color, original->color);
        }
        EXPECT_FALSE(material.data.reflectIor.map);
        // The self-illumination has no map, so nothing else is projected.
        EXPECT_FALSE(material.emission.color.map);
    }
}

TEST(DiffuseScMapTest, ScalesAndKeepsEachChannelInTheReflectanceRange) {
    float const inf = std::numeric_limits<float>::infinity();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        float scale;
        float expected;
    };
    // NaN goes to the upper bound, whether it comes in directly or arises from 0 times infinity,
    // so the order of the comparisons in the clamp matters. Minus infinity and -2 both end at
    // 0.01. Doubling a float is exact, so 0.3 times 2 can be compared without a tolerance.
    Case const cases[] = {
        {0.3f, 2.f, 0.6f}, {0.6f, 2.f, 1.f}, {0.001f, 2.f, 0.01f}, {-1.f, 2.f, 0.01f},
        {0.5f, inf, 1.f},  {0.f, inf, 1.f},  {-0.5f, inf, 0.01f},  {nan, 2.f, 1.f},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(DiffuseScMap::reflectance(c.value, c.scale), c.expected) << c.value << " x " << c.scale;
    }

    Testing::MaterialSession session;
    ShadeContext const context = session.hit();
    // The alpha of 0.4 must come through untouched, as the scale applies to the colour alone.
    DiffuseScMap const map(fixedMap(Rgb(0.3f, 0.6f, 0.001f), 0.4f), 2.f);
    float alpha = 0.f;
    expectColor(map.evalColor(context, nullptr, alpha), Rgb(0.6f, 1.f, 0.01f), "map");
    EXPECT_EQ(alpha, 0.4f);
    // The map stands for a colour only, so a mono or bump request raises an exception instead of
    // returning a made-up value.
    EXPECT_THROW(map.evalMono(context, nullptr, alpha), Exception);
    EXPECT_THROW(map.evalBump(context, nullptr), Exception);
    EXPECT_EQ(map.name(), String("ShadowCatcherDiffuseMap"));
    Testing::NoResources resources;
    XmlWriterNode node("map", "");
    EXPECT_FALSE(map.exportMap(resources, node));
}
