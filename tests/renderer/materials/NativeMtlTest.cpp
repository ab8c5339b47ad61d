/*
 * Checks what NativeMtl derives from a NativeMtlData description: the kind of BSDF, the opacity
 * and its flags, the medium and the anisotropy. Many tests walk a table whose rows change a few
 * fields of a default description, build a material through make() and compare its public fields.
 * Others call the material's own methods, with a MaterialSession supplying the hit to shade, maps
 * that return fixed values, and a settings stub for the frame update.
 */
#include "renderer/materials/NativeMtl.h"

#include "MaterialFixtures.h"
#include "base/common/Exception.h"
#include "renderer/materials/bsdf/LambertBsdf.h"
#include "renderer/materials/bsdf/ModularBsdf.h"
#include "renderer/materials/maps/ThinGlassMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

SharedPtr<Abstract::Map> fixedMap(float const value, float const alpha = 1.f) {
    return makeSharedPtr<FixedMap>(Rgb(value), value, alpha);
}

// Builds the material directly, so that a test gets the concrete type and can choose the shadow
// catcher mode, which the plain createMaterial call takes no argument for.
SharedPtr<NativeMtl> make(NativeMtlData const& data, ShadowCatcherMode const mode = ShadowCatcherMode::Ordinary) {
    return makeSharedPtr<NativeMtl>(data, mode);
}

// Looks at the dynamic type; a missing BSDF gives false here and in the Lambert check. The table
// test asks both, so that a third kind of BSDF cannot pass for either.
bool hasModularBsdf(NativeMtl const& material) {
    return dynamic_cast<ModularBsdf const*>(material.bsdf.get()) != nullptr;
}

bool hasLambertBsdf(NativeMtl const& material) {
    return dynamic_cast<LambertBsdf const*>(material.bsdf.get()) != nullptr;
}

ThinGlassMap const* thinGlassOf(NativeMtl const& material) {
    return dynamic_cast<ThinGlassMap const*>(material.opacity.map.get());
}

// Returns a complete description. Rows that assign it to d discard what d held, so further changes
// must follow the assignment.
NativeMtlData refractive(GlassMode const mode) {
    NativeMtlData data;
    data.refractColor.setColor(Rgb(0.5f));
    data.glassMode = mode;
    return data;
}

} // namespace

TEST(NativeMtlTest, DefaultDescriptionMakesAnOpaqueLambertMaterial) {
    SharedPtr<IMaterial> const created = NativeMtlData().createMaterial();
    auto const* const material = dynamic_cast<NativeMtl const*>(created.get());
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->name() == String("Material"));
    EXPECT_TRUE(hasLambertBsdf(*material));
    EXPECT_EQ(material->bsdf->skipsLighting, false);
    EXPECT_TRUE(material->opaque);
    EXPECT_FALSE(material->opacity.map);
    EXPECT_FALSE(material->enclosesMedium);
    EXPECT_FALSE(material->keepTransparentHit);
    EXPECT_FALSE(material->anisotropic);
    EXPECT_FALSE(material->portal);
    EXPECT_TRUE(material->countsAsSurface);
    EXPECT_EQ(material->shadowCatcherMode, ShadowCatcherMode::Ordinary);
    EXPECT_EQ(material->getGBufferId(), 0);
    EXPECT_EQ(material->medium.attenuationCoef, WideRGB(0.f));
    EXPECT_EQ(material->medium.emission, WideRGB(0.f));
    // 18 matches the row for a setting of 25 in the depth limit test below.
    EXPECT_EQ(material->depthLimit, 18) << "what the default maximum ray depth gives";
}

TEST(NativeMtlTest, MaterialKeepsItsOwnCopyOfTheDescription) {
    NativeMtlData data;
    data.name = "Brick";
    data.gBufferId = 12;
    data.bump = fixedMap(0.f);
    data.alphaMode = AlphaInteraction::Solid;
    data.countsAsSurface = false;
    data.portal = true;
    SharedPtr<NativeMtl> const material = make(data, ShadowCatcherMode::Composite);
    // The changes come after the build: they must stay invisible to the material, while the bump
    // map below has to remain the same object in both.
    data.name = "Changed";
    data.gBufferId = 3;
    EXPECT_TRUE(material->name() == String("Brick"));
    EXPECT_EQ(material->getGBufferId(), 12);
    EXPECT_EQ(material->alphaMode, AlphaInteraction::Solid);
    EXPECT_FALSE(material->countsAsSurface);
    EXPECT_TRUE(material->portal);
    EXPECT_EQ(material->shadowCatcherMode, ShadowCatcherMode::Composite);
    EXPECT_EQ(material->data.bump.get(), data.bump.get()) << "maps are shared, not copied";
    // One reference is held by data and one by the material's copy. A further one kept anywhere
    // would raise the count to 3.
    EXPECT_EQ(data.bump.getControlBlock()->strongCount(), 2);
}

TEST(NativeMtlTest, BsdfChoiceFollowsThePresenceOfReflectionRefractionAndTranslucency) {
    struct Case {
        char const* name;
        std::function<void(NativeMtlData&)> change;
        bool modular;
    };
    // NaN counts as present. Ordering comparisons with NaN are false, so this row tells a check
    // for "not below the threshold" from one for "at least the threshold", which would choose
    // Lambert.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The threshold of 1e-6 itself still counts as reflection, while 0.99e-6 does not; these rows
    // set mono directly to hit that edge. A map counts whatever it returns, as the row with a map
    // of 0 over black shows.
    std::vector<Case> const cases = {
        {"diffuse only", [](NativeMtlData& d) { d.diffuse.setColor(Rgb(0.8f)); }, false},
        {"reflection mono 1e-6", [](NativeMtlData& d) { d.reflectColor.mono = 1e-6f; }, true},
        {"reflection mono just below 1e-6", [](NativeMtlData& d) { d.reflectColor.mono = 0.99e-6f; }, false},
        {"reflection mono NaN", [nan](NativeMtlData& d) { d.reflectColor.mono = nan; }, true},
        {"reflection map over black", [](NativeMtlData& d) { d.reflectColor.setMap(fixedMap(0.f)); }, true},
        {"refraction", [](NativeMtlData& d) { d.refractColor.setColor(Rgb(1.f)); }, true},
        {"translucency level, default flags", [](NativeMtlData& d) { d.translucencyLevel.setColor(Rgb(0.5f)); },
         true},
        {"translucency colour only, default flags",
         [](NativeMtlData& d) { d.translucencyColor.setColor(Rgb(0.5f)); }, false},
        {"translucency colour with per-channel conservation",
         [](NativeMtlData& d) {
             d.translucencyColor.setColor(Rgb(0.5f));
             // The flag changes which input decides about translucency: with it the colour,
             // without it the level. The four translucency rows try both inputs under both
             // settings.
             d.bsdfFlags.set(BsdfFlags::PerChannelConservation);
         },
         true},
        {"translucency level only with per-channel conservation",
         [](NativeMtlData& d) {
             d.translucencyLevel.setColor(Rgb(0.5f));
             d.bsdfFlags.set(BsdfFlags::PerChannelConservation);
         },
         false},
    };
    for (Case const& c : cases) {
        NativeMtlData data;
        c.change(data);
        SharedPtr<NativeMtl> const material = make(data);
        EXPECT_EQ(hasModularBsdf(*material), c.modular) << c.name;
        EXPECT_EQ(hasLambertBsdf(*material), !c.modular) << c.name;
    }
}

TEST(NativeMtlTest, AnisotropyNeedsReflectionAndADeparture) {
    struct Case {
        char const* name;
        float anisotropy;
        bool mapped;
        bool reflects;
        bool expected;
    };
    // 0.5 is the neutral value. 0.5001 departs far enough, 0.50005 with half that distance does
    // not, and 0.4 shows that a departure downwards counts too. Without reflection even 0.9 leaves
    // the material isotropic.
    std::vector<Case> const cases = {
        {"isotropic 0.5", 0.5f, false, true, false},
        {"0.5001 departs by at least 0.0001", 0.5001f, false, true, true},
        {"0.50005 stays isotropic", 0.50005f, false, true, false},
        {"0.4", 0.4f, false, true, true},
        {"a map", 0.5f, true, true, true},
        {"no reflection", 0.9f, false, false, false},
    };
    for (Case const& c : cases) {
        NativeMtlData data;
        data.anisotropy.mono = c.anisotropy;
        if (c.mapped) {
            // The map returns the neutral 0.5, yet makes the material anisotropic: its mere
            // presence counts, not its values.
            data.anisotropy.setMap(fixedMap(0.5f));
        }
        if (c.reflects) {
            data.reflectColor.setColor(Rgb(1.f));
        }
        EXPECT_EQ(make(data)->anisotropic, c.expected) << c.name;
    }
}

TEST(NativeMtlTest, AnisotropyRotationTurnsAboutZ) {
    NativeMtlData data;
    // A full turn is 1, so 0.25 is 90 degrees, with cosine 0 and sine 1. That makes row 0 (0, 1,
    // 0) and row 1 (-1, 0, 0).
    data.anisoRotation.setColor(Rgb(0.25f));
    SharedPtr<NativeMtl> const material = make(data);
    Matrix33 const& rotation = material->anisotropyRotation;
    Dir const turned = rotation * Dir(1.f, 0.f, 0.f);
    EXPECT_NEAR(turned.x, 0.f, 1e-6f);
    EXPECT_NEAR(std::fabs(turned.y), 1.f, 1e-6f);
    EXPECT_NEAR(rotation[0][1], 1.f, 1e-6f) << "row 0 is (cos, sin, 0)";
    EXPECT_NEAR(rotation[1][0], -1.f, 1e-6f) << "row 1 is (-sin, cos, 0)";
    EXPECT_EQ(rotation[2][2], 1.f);
}

TEST(NativeMtlTest, DepthLimitFollowsTheMaximumRayDepth) {
    struct Case {
        int maxRayDepth;
        int expected;
    };
    // The expected limits fit three quarters of the setting, rounded down, but at least 7: 10
    // gives 7.5 and so 7, 11 gives 8.25 and so 8, 25 gives 18.75 and so 18, while 1 and 9 are
    // raised to 7.
    std::vector<Case> const cases = {{1, 7}, {5, 7}, {9, 7}, {10, 7}, {11, 8}, {25, 18}, {100, 75}};
    // One material goes through all the rows, so each onFrame call must compute the limit anew and
    // not build on the previous one.
    SharedPtr<NativeMtl> const material = make(NativeMtlData());
    for (Case const& c : cases) {
        OneValueSettings settings(Abstract::Settings::Property::makeInt(c.maxRayDepth));
        material->onFrame(&settings);
        EXPECT_EQ(material->depthLimit, c.expected) << c.maxRayDepth;
        // The stub answers any id with the same value, so the id has to be checked separately to
        // show that the right setting was read.
        EXPECT_EQ(settings.lastId, settingNumber(SettingId::ShadingMaxRayDepth));
    }
    // A float is not converted, even when it holds a whole number; the update has to throw.
    OneValueSettings wrongType(Abstract::Settings::Property::makeFloat(25.f));
    EXPECT_THROW(material->onFrame(&wrongType), Exception);
}

TEST(NativeMtlTest, OpacityTransparencyAndInteriorFlags) {
    struct Case {
        char const* name;
        std::function<void(NativeMtlData&)> change;
        ShadowCatcherMode mode;
        bool thinGlass;
        bool opaque;
        bool enclosesMedium;
        bool keepTransparentHit;
    };
    auto const none = [](NativeMtlData&) {};
    ShadowCatcherMode const ordinary = ShadowCatcherMode::Ordinary;
    // A catcher, an opacity below 1, an opacity map or thin glass prevents opaque, but 0.999999
    // still counts as 1. Thin and Hybrid get the thin glass map, Caustics does not. A medium is
    // enclosed by Caustics and Hybrid refraction and by a volume that absorbs or emits. A
    // transparent hit is kept where a medium is enclosed, and also for emission and portals.
    std::vector<Case> const cases = {
        {"plain diffuse", none, ordinary, false, true, false, false},
        {"shadow catcher", none, ShadowCatcherMode::Final, false, false, false, false},
        {"opacity 0.5", [](NativeMtlData& d) { d.opacity.setColor(Rgb(0.5f)); }, ordinary, false, false, false, false},
        {"opacity 0.999999", [](NativeMtlData& d) { d.opacity.mono = 0.999999f; }, ordinary, false, true, false,
         false},
        {"opacity map", [](NativeMtlData& d) { d.opacity.setMap(fixedMap(1.f)); }, ordinary, false, false, false,
         false},
        {"refraction, caustics", [](NativeMtlData& d) { d = refractive(GlassMode::Caustics); }, ordinary, false, true,
         true, true},
        {"refraction, thin", [](NativeMtlData& d) { d = refractive(GlassMode::Thin); }, ordinary, true, false, false,
         false},
        {"refraction, hybrid", [](NativeMtlData& d) { d = refractive(GlassMode::Hybrid); }, ordinary, true, false,
         true, true},
        {"thin glass that emits",
         [](NativeMtlData& d) {
             d = refractive(GlassMode::Thin);
             d.emission.color.setColor(Rgb(2.f));
         },
         ordinary, true, false, false, true},
        {"portal", [](NativeMtlData& d) { d.portal = true; }, ordinary, false, true, false, true},
        {"emission map over black", [](NativeMtlData& d) { d.emission.color.setMap(fixedMap(0.f)); }, ordinary, false,
         true, false, true},
        {"absorbing volume in thin glass",
         [](NativeMtlData& d) {
             d = refractive(GlassMode::Thin);
             d.attenuationDist = 2.f;
             d.attenuationColor.setColor(Rgb(0.5f));
         },
         ordinary, true, false, true, true},
        {"attenuation distance with a white colour is no volume",
         [](NativeMtlData& d) {
             d.attenuationDist = 2.f;
             d.attenuationColor.setColor(Rgb(1.f));
         },
         ordinary, false, true, false, false},
        {"emitting volume",
         [](NativeMtlData& d) {
             d.volumeEmissionColor = Rgb(0.f, 0.f, 0.1f);
             // Volume emission needs both the colour and the distance; the next row leaves the
             // distance out and expects no medium.
             d.volumeEmissionDist = 1.f;
         },
         ordinary, false, true, true, true},
        {"volume emission without distance",
         [](NativeMtlData& d) { d.volumeEmissionColor = Rgb(0.f, 0.f, 0.1f); }, ordinary, false, true, false,
         false},
    };
    for (Case const& c : cases) {
        NativeMtlData data;
        c.change(data);
        SharedPtr<NativeMtl> const material = make(data, c.mode);
        EXPECT_EQ(thinGlassOf(*material) != nullptr, c.thinGlass) << c.name;
        EXPECT_EQ(material->opaque, c.opaque) << c.name;
        EXPECT_EQ(material->enclosesMedium, c.enclosesMedium) << c.name;
        EXPECT_EQ(material->keepTransparentHit, c.keepTransparentHit) << c.name;
        if (c.thinGlass) {
            EXPECT_EQ(material->opacity.color, Rgb(1.f)) << c.name;
            EXPECT_EQ(thinGlassOf(*material)->material, material.get()) << c.name;
        } else {
            EXPECT_EQ(material->opacity.map.get(), data.opacity.map.get()) << c.name;
            // Without thin glass the described opacity passes through unchanged: 0.999999 is
            // stored as it is, even though that material counts as opaque.
            EXPECT_EQ(material->opacity.mono, data.opacity.mono) << c.name;
        }
    }
}

TEST(NativeMtlTest, MediumComesFromTheDescription) {
    NativeMtlData data;
    data.attenuationDist = 2.f;
    // The channels cover partial absorption, none, and the extreme: a transmission of 0 would need
    // an infinite coefficient.
    data.attenuationColor.setColor(Rgb(0.5f, 1.f, 0.f));
    data.scatteringAlbedo.setColor(Rgb(0.25f));
    data.volumeEmissionColor = Rgb(1.f, 2.f, 3.f);
    data.volumeEmissionDist = 4.f;
    data.meanCosine = 0.3f;
    data.sssMode = true;
    data.refractIor = ColorOrMap(fixedMap(1.5f), Rgb(1.33f));
    data.reflectIor.setColor(Rgb(1.7f));
    SharedPtr<NativeMtl> const material = make(data);
    Abstract::Material::Medium const& medium = material->medium;

    Abstract::Material::Medium expected;
    // The expected coefficients come from the medium's own function, so these checks cover which
    // inputs are handed over, not the formula.
    expected.setAttenCoefAndAlbedo(data.attenuationColor, 2.f, data.scatteringAlbedo);
    EXPECT_EQ(medium.attenuationCoef, expected.attenuationCoef);
    EXPECT_EQ(medium.albedo, expected.albedo);
    EXPECT_EQ(medium.attenuationDist, 2.f);
    EXPECT_GT(medium.attenuationCoef.b, 0.f) << "a channel of 0 is held at 0.0001";
    EXPECT_TRUE(std::isfinite(medium.attenuationCoef.b));

    // The emission is expected in wide colour and spread over the distance of 4, so each channel
    // is a quarter of its converted value.
    Float4 const wide = ColorOrMap::toWide(Rgb(1.f, 2.f, 3.f).toFloat4());
    EXPECT_FLOAT_EQ(medium.emission.r, wide[0] / 4.f);
    EXPECT_FLOAT_EQ(medium.emission.g, wide[1] / 4.f);
    EXPECT_FLOAT_EQ(medium.emission.b, wide[2] / 4.f);
    EXPECT_EQ(medium.meanCosine, 0.3f);
    EXPECT_EQ(medium.flags, Abstract::Material::Medium::SUBSURFACE_SCATTERING);
    EXPECT_EQ(medium.refractIor.map.get(), data.refractIor.map.get());
    EXPECT_FLOAT_EQ(medium.refractIor.mono, data.refractIor.mono);
    // Two indices are kept apart: the medium's refraction uses refractIor with its map, while the
    // Fresnel index comes from the reflection, 1.7.
    EXPECT_FLOAT_EQ(medium.fresnelIor.mono, data.reflectIor.mono);

    NativeMtlData single;
    single.singleScatteringOnly = true;
    EXPECT_EQ(make(single)->medium.flags, Abstract::Material::Medium::SINGLE_SCATTERING_ONLY);
    EXPECT_EQ(make(single)->medium.attenuationCoef, WideRGB(0.f)) << "no attenuation distance, no coefficient";
}

TEST(NativeMtlTest, CustomShadeAddsOnlyUnsampledEmission) {
    MaterialSession world;
    ShadeContext const context = world.hit();
    struct Case {
        char const* name;
        bool disableSampling;
        SharedPtr<Abstract::Map> map;
        Float4 expected;
    };
    Rgb const constant(0.2f, 0.4f, 0.6f);
    Float4 const wideConstant = ColorOrMap(constant).wideColor.toFloat4();
    Float4 const wideMap = ColorOrMap(Rgb(1.f)).wideColor.toFloat4();
    std::vector<Case> const cases = {
        {"sampled as a light", false, {}, Float4(0.f)},
        {"constant", true, {}, wideConstant},
        {"map at alpha 0.25", true, fixedMap(1.f, 0.25f), wideMap * Float4(0.25f) + wideConstant * Float4(0.75f)},
    };
    for (Case const& c : cases) {
        NativeMtlData data;
        // The constant is set in every row, so the black result of the first row can only come
        // from sampling being left on. In the last row the map's alpha of 0.25 weighs the map, and
        // the remaining 0.75 goes to the constant.
        data.emission.color = ColorOrMap(c.map, constant);
        data.emission.disableSampling = c.disableSampling;
        WideRGB const shade = make(data)->customShade(context);
        EXPECT_FLOAT_EQ(shade.r, c.expected[0]) << c.name;
        EXPECT_FLOAT_EQ(shade.g, c.expected[1]) << c.name;
        EXPECT_FLOAT_EQ(shade.b, c.expected[2]) << c.name;
    }
}

TEST(NativeMtlTest, BumpTurnsTheNormalAtMostByTheMaximumDeviation) {
    MaterialSession world;
    world.core.setNormalLimit(MaterialSession::limitOf(30.f));
    struct Case {
        char const* name;
        Dir offset;
        Dir expected;
    };
    // The expected values follow from adding the offset to the normal (0, 0, 1) and normalising.
    // An offset of 0.1 turns it by about 5.7 degrees and passes; 10 would turn it by about 84 and
    // -3 by about 72, so both end at 30, where the sine is 0.5. With -2.5 along z the sum is (0,
    // 0, -1.5), facing backwards, and the old normal stays.
    std::vector<Case> const cases = {
        {"small bump passes", Dir(0.1f, 0.f, 0.f), normalize(Dir(0.1f, 0.f, 1.f))},
        {"large bump is limited in the plane of the normals", Dir(10.f, 0.f, 0.f), Dir(0.5f, 0.f, 0.8660254f)},
        {"limit along y", Dir(0.f, -3.f, 0.f), Dir(0.f, -0.5f, 0.8660254f)},
        {"flip is ignored", Dir(0.f, 0.f, -2.5f), Dir(0.f, 0.f, 1.f)},
    };
    for (Case const& c : cases) {
        NativeMtlData data;
        data.bump = makeSharedPtr<FixedMap>(Rgb(0.f), 0.f, 1.f, c.offset);
        SharedPtr<NativeMtl> const material = make(data);
        ShadeContext context = world.hit();
        // This value travels in the fourth lane beside the normal, so writing a new normal could
        // overwrite it.
        context.hit.setLocalU(0.375f);
        material->perturbNormal(context);
        Dir const n = context.hit.shadingNormal();
        EXPECT_NEAR(n.x, c.expected.x, 1e-5f) << c.name;
        EXPECT_NEAR(n.y, c.expected.y, 1e-5f) << c.name;
        EXPECT_NEAR(n.z, c.expected.z, 1e-5f) << c.name;
        EXPECT_EQ(context.hit.localU(), 0.375f) << c.name << ": the fourth lane is kept";
    }

    SharedPtr<NativeMtl> const flat = make(NativeMtlData());
    ShadeContext context = world.hit();
    // The normal is tilted so that a reset to the geometry normal would show. The comparison is
    // exact: without a bump map the normal may not change even by rounding.
    context.hit.setShadingNormal(normalize(Dir(0.f, 0.2f, 1.f)));
    flat->perturbNormal(context);
    EXPECT_EQ(context.hit.shadingNormal(), normalize(Dir(0.f, 0.2f, 1.f))) << "no bump map";
}
