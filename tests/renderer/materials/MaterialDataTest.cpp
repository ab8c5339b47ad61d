/*
 * Pins down the plain data behind materials: the defaults of a NativeMtlData description and of
 * the material base class, how copies share their maps, the order in which a material releases its
 * members, the medium coefficients derived from colours, and the words for enumeration values.
 * Ownership is tested by reading strong counts from a map's control block around copies and
 * deletions. PlainMaterial serves as a concrete material for the base class, and WatchedBsdf
 * reports from its destructor what was still held at that moment.
 */
#include "renderer/materials/LayeredMtlData.h"
#include "renderer/materials/ShadowCatcherMtlData.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/scene/materialModel/NativeMtlData.h"

#include "renderer/raytracing/ShadeContext.h"
#include "tests/support/Maps.h"
#include "tests/support/PlainMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace Tessra;
using Testing::PlainMaterial;

namespace {

// A BSDF that reports its destruction and whether the material's maps were still held then.
class WatchedBsdf : public Abstract::Bsdf {
public:
    // Takes the control block without a strong reference, so watching the map does not change the
    // count being measured. The map must therefore be kept alive elsewhere until this object is
    // destroyed.
    WatchedBsdf(bool& deleted, SharedPtr<Abstract::Map> const& map, int& strongAtDeletion)
        : mDeleted(deleted), mControl(map.getControlBlock()), mStrongAtDeletion(strongAtDeletion) {}
    // Writes through references to the test's variables, because the object itself can no longer
    // be asked once it is gone.
    ~WatchedBsdf() override {
        mDeleted = true;
        mStrongAtDeletion = mControl->strongCount();
    }
    // The overrides from here on make the class concrete. They write nothing to their outputs and
    // return 0 where a result is due.
    void getMetrics(ShadeContext&, TextureCache&) const override {}
    int sample(BsdfContext const&, Dir const&, Iterator<Vector2 const>, int, Iterator<Dir>, Iterator<BsdfComponents>,
               Iterator<float>) const override {
        return 0;
    }
    void transportedCos(BsdfContext const&, Dir const&, Iterator<Dir const>, int, Iterator<BsdfComponents>,
                        Iterator<float>) const override {}
    int deltaSample(BsdfContext const&, Dir const&, Iterator<float const>, int, Iterator<Dir>,
                    Iterator<WideRGB>) const override {
        return 0;
    }

private:
    bool& mDeleted;
    // The decltype operand is not evaluated: it names the pointer type of the control block
    // without creating a shared pointer.
    decltype(SharedPtr<Abstract::Map>().getControlBlock()) mControl;
    int& mStrongAtDeletion;
};

// Fits grey constants, since one number is compared with the scalar and with all three channels.
// The scalar is allowed a small rounding error, while the colour has to match exactly.
void expectConstant(ColorOrMap const& input, float const mono, char const* what) {
    EXPECT_FALSE(input.map) << what;
    EXPECT_NEAR(input.mono, mono, 1e-6f) << what;
    EXPECT_EQ(input.color, Rgb(mono)) << what;
}

} // namespace

TEST(MaterialDataTest, NativeDefaultsDescribeABlackDiffuseMaterial) {
    NativeMtlData const data;
    EXPECT_FALSE(data.portal);
    EXPECT_TRUE(data.countsAsSurface);
    EXPECT_EQ(data.name, String("Material"));
    EXPECT_EQ(data.gBufferId, 0);
    struct Input {
        char const* name;
        // A reference into the description above, which outlives the table, so the defaults are
        // examined in place and not through copies.
        ColorOrMap const& input;
        float mono;
    };
    std::vector<Input> const inputs = {
        {"opacity", data.opacity, 1.f},
        {"diffuse", data.diffuse, 0.f},
        {"translucencyColor", data.translucencyColor, 0.f},
        {"reflectColor", data.reflectColor, 0.f},
        {"refractColor", data.refractColor, 0.f},
        {"translucencyLevel", data.translucencyLevel, 0.f},
        {"attenuationColor", data.attenuationColor, 0.f},
        {"scatteringAlbedo", data.scatteringAlbedo, 0.f},
        {"refractGlossiness", data.refractGlossiness, 1.f},
        {"refractIor", data.refractIor, 1.f},
        {"reflectGlossiness", data.reflectGlossiness, 1.f},
        {"anisotropy", data.anisotropy, 0.5f},
        {"anisoRotation", data.anisoRotation, 0.f},
        {"reflectIor", data.reflectIor, 1.f},
        {"emission colour", data.emission.color, 0.f},
    };
    for (Input const& i : inputs) {
        expectConstant(i.input, i.mono, i.name);
    }
    EXPECT_EQ(data.volumeEmissionColor, Rgb(0.f));
    EXPECT_EQ(data.attenuationDist, 0.f);
    EXPECT_EQ(data.volumeEmissionDist, 0.f);
    EXPECT_EQ(data.meanCosine, 0.f);
    EXPECT_FALSE(data.sssMode);
    EXPECT_FALSE(data.singleScatteringOnly);
    EXPECT_EQ(data.glassMode, GlassMode::Hybrid);
    EXPECT_EQ(data.bsdfType, BsdfLobeType::Ggx);
    EXPECT_EQ(data.anisotropyOrientationMode, NativeMtlData::Reflect::AnisotropyOrientationMode::Object);
    EXPECT_EQ(data.anisotropyOrientationMappingChannel, 0);
    EXPECT_FALSE(data.bump);
    EXPECT_EQ(data.alphaMode, AlphaInteraction::Default);
    EXPECT_FALSE(data.bgOverride);
    EXPECT_EQ(data.bsdfFlags.value(), 2u);

    NativeMtlData::Emission const& emission = data.emission;
    EXPECT_EQ(emission.glossiness, 0.f);
    EXPECT_FALSE(emission.twosided);
    EXPECT_FALSE(emission.sharpnessFake);
    EXPECT_EQ(emission.iesPosition.staticValue(), Pos(0.f, 0.f, 0.f));
    EXPECT_TRUE(emission.iesPosition.isStatic());
    EXPECT_TRUE(emission.iesOrientation.isStatic());
    EXPECT_FALSE(emission.iesProfile);
    EXPECT_TRUE(emission.iesFile.isEmpty());
    // The default orientation is the identity matrix: 1 on the diagonal and 0 elsewhere.
    Matrix33 const& orientation = emission.iesOrientation.staticValue();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(orientation[row][column], row == column ? 1.f : 0.f) << row << ", " << column;
        }
    }
    EXPECT_EQ(emission.includeExclude.nodes.size(), 0);
    EXPECT_FALSE(emission.includeExclude.include);
    EXPECT_FALSE(emission.disableSampling);
    EXPECT_FALSE(emission.shadowcatcherIlluminator);
}

TEST(MaterialDataTest, CopiesShareMapsAndOutliveTheOriginal) {
    SharedPtr<Abstract::Map> const map = makeSharedPtr<Testing::FixedMap>(Rgb(0.f), 1.f);
    // Held on the heap so that the original can be destroyed in the middle of the test while the
    // copy lives on.
    auto original = std::make_unique<NativeMtlData>();
    original->diffuse.setMap(map);
    original->opacity.setMap(map);
    original->emission.color.setMap(map);
    original->bump = map;
    original->bgOverride = map;
    original->name = "Brick";
    // A null entry is enough to make the list non-empty, so that its copy can be told from a
    // default one.
    original->emission.includeExclude.nodes.push(nullptr);
    // Counts the local handle and the five inputs set above.
    int const held = map.getControlBlock()->strongCount();

    NativeMtlData copy = *original;
    // Copying repeats each reference except the local handle's: 6 references become 6 + 5 = 11,
    // which is 2 * 6 - 1.
    EXPECT_EQ(map.getControlBlock()->strongCount(), 2 * held - 1) << "one more reference per shared input";
    EXPECT_EQ(copy.diffuse.map.get(), map.get());
    EXPECT_EQ(copy.emission.color.map.get(), map.get());
    EXPECT_EQ(copy.bump.get(), map.get());

    original.reset();
    // The count is back at its earlier value because the copy's references have taken the place of
    // the original's.
    EXPECT_EQ(map.getControlBlock()->strongCount(), held);
    EXPECT_EQ(copy.name, String("Brick"));
    EXPECT_EQ(copy.emission.includeExclude.nodes.size(), 1);
    EXPECT_EQ(copy.opacity.map.get(), map.get());
}

TEST(MaterialDataTest, MaterialBaseDefaults) {
    PlainMaterial const material;
    EXPECT_EQ(material.alphaMode, AlphaInteraction::Default);
    // Differs from the description, where opacity starts at 1. The base class starts at 0 and yet
    // has the opaque flag set, so a material type must not rely on these two agreeing until it has
    // filled them in.
    expectConstant(material.opacity, 0.f, "opacity");
    EXPECT_EQ(material.getGBufferId(), 0);
    EXPECT_EQ(material.shadowCatcherMode, ShadowCatcherMode::Ordinary);
    EXPECT_FALSE(material.portal);
    EXPECT_TRUE(material.opaque);
    EXPECT_FALSE(material.keepTransparentHit);
    EXPECT_FALSE(material.enclosesMedium);
    EXPECT_TRUE(material.countsAsSurface);
    EXPECT_FALSE(material.bgOverride);
    EXPECT_FALSE(material.bsdf);
    Abstract::Material::Medium const& medium = material.medium;
    expectConstant(medium.attenuationColor, 0.f, "attenuationColor");
    expectConstant(medium.scatteringAlbedo, 0.f, "scatteringAlbedo");
    // Zero here, while the description's refractIor defaults to 1.
    expectConstant(medium.refractIor, 0.f, "refractIor");
    expectConstant(medium.fresnelIor, 0.f, "fresnelIor");
    EXPECT_EQ(medium.attenuationDist, 0.f);
    EXPECT_EQ(medium.attenuationCoef, WideRGB(0.f));
    EXPECT_EQ(medium.albedo, WideRGB(0.f));
    EXPECT_EQ(medium.emission, WideRGB(0.f));
    EXPECT_EQ(medium.meanCosine, 0.f);
    EXPECT_EQ(medium.flags, 0u);
    expectConstant(material.emission.color, 0.f, "emission");
    EXPECT_FALSE(material.emission.disableSampling);

    PlainMaterial shaded;
    shaded.gBufferId = 7;
    EXPECT_EQ(shaded.getGBufferId(), 7);
    EXPECT_EQ(shaded.customShade(ShadeContext(ShadingParts(), 0)), WideRGB(0.f));
}

// A BSDF may refer to inputs owned by its material, so it has to be destroyed while they still
// exist. With the opposite order the count read in the destructor would be 1 instead of 2.
TEST(MaterialDataTest, TheBsdfIsDeletedBeforeTheProperties) {
    SharedPtr<Abstract::Map> const map = makeSharedPtr<Testing::FixedMap>(Rgb(0.f), 1.f);
    bool deleted = false;
    int strongAtDeletion = 0;
    {
        // The inner scope ends the material's life before the checks that follow it.
        PlainMaterial material;
        material.opacity.setMap(map);
        material.bsdf = makeAutoPtr<WatchedBsdf>(deleted, map, strongAtDeletion);
        // The local handle and the opacity; the watching BSDF adds none.
        EXPECT_EQ(map.getControlBlock()->strongCount(), 2);
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(strongAtDeletion, 2) << "the opacity still held its map when the BSDF went";
    EXPECT_EQ(map.getControlBlock()->strongCount(), 1);
}

TEST(MaterialDataTest, AttenuationAndAlbedoFromTheConstants) {
    // Goes through the same conversion and scale functions as the renderer's colours, so the
    // expected values follow them if they change.
    auto const scaled = [](Rgb const& c) {
        return WideRGB::fromFloat4(ColorOrMap::toWide(c.toFloat4()) * ColorOrMap::albedoScale());
    };
    struct Case {
        char const* name;
        Rgb attenuation;
        float distance;
        Rgb albedo;
    };
    // The coefficient is -ln(c) / distance per channel, with c raised to at least 0.0001. Black at
    // distance 4 thus gives 9.21 / 4, about 2.30, where a plain logarithm would be infinite.
    std::vector<Case> const cases = {
        {"grey", Rgb(0.5f), 2.f, Rgb(0.8f)},
        {"coloured", Rgb(0.9f, 0.3f, 0.1f), 0.5f, Rgb(0.2f, 0.4f, 0.6f)},
        {"black is treated as 0.0001", Rgb(0.f), 4.f, Rgb(0.f)},
        {"white and brighter give 0", Rgb(1.5f), 1.f, Rgb(3.f)},
    };
    SharedPtr<Abstract::Map> const map = makeSharedPtr<Testing::FixedMap>(Rgb(0.f), 1.f);
    for (Case const& c : cases) {
        Abstract::Material::Medium medium;
        // The map's colour is black while the constants differ from case to case, which shows that
        // the coefficient comes from the constant and that the map is merely kept alongside.
        ColorOrMap const attenuation(map, c.attenuation);
        ColorOrMap const albedo(c.albedo);
        medium.setAttenCoefAndAlbedo(attenuation, c.distance, albedo);
        WideRGB const kept = scaled(c.attenuation);
        // Stepping from r to the other channels by index relies on the three floats lying next to
        // each other in WideRGB.
        float const* const keptChannels = &kept.r;
        float const* const coef = &medium.attenuationCoef.r;
        for (int channel = 0; channel < 3; ++channel) {
            // For a channel above 1 the negated logarithm is below 0; the outer max turns it into
            // 0, so a medium never amplifies light by its attenuation.
            float const expected = std::max(-std::log(std::max(keptChannels[channel], 0.0001f)) / c.distance, 0.f);
            EXPECT_NEAR(coef[channel], expected, 1e-5f) << c.name << ", channel " << channel;
            EXPECT_TRUE(std::isfinite(coef[channel])) << c.name;
        }
        WideRGB const expectedAlbedo = scaled(c.albedo);
        EXPECT_EQ(medium.albedo, expectedAlbedo) << "not clamped: " << c.name;
        EXPECT_EQ(medium.attenuationDist, c.distance) << c.name;
        EXPECT_EQ(medium.attenuationColor.map.get(), map.get()) << "the map is shared: " << c.name;
        EXPECT_EQ(medium.attenuationColor.color, c.attenuation) << c.name;
        EXPECT_EQ(medium.scatteringAlbedo.color, c.albedo) << c.name;
    }
    Abstract::Material::Medium black;
    // Default inputs are black, so at distance 1 the coefficient is the limit itself, about 9.21.
    black.setAttenCoefAndAlbedo(ColorOrMap(), 1.f, ColorOrMap());
    EXPECT_NEAR(black.attenuationCoef.g, -std::log(0.0001f), 1e-4f);
    Abstract::Material::Medium bright;
    // The same 3 goes into both inputs to show the difference: the attenuation stops at 0, while
    // the albedo passes through above 1.
    bright.setAttenCoefAndAlbedo(ColorOrMap(Rgb(3.f)), 1.f, ColorOrMap(Rgb(3.f)));
    EXPECT_EQ(bright.attenuationCoef, WideRGB(0.f));
    EXPECT_GT(bright.albedo.r, 1.f) << "the albedo is not clamped";
}

TEST(MaterialDataTest, EnumerationWords) {
    struct Case {
        String word;
        char const* expected;
    };
    // Numbers that match no enumerator, here made by casts, are answered with a fixed error word
    // rather than an exception. ShadingMode(0) is among them, so a zero-initialised ShadingMode
    // has no name.
    std::vector<Case> const cases = {
        {Detail::enumToString(BsdfLobeType::Phong), "Phong"},
        {Detail::enumToString(BsdfLobeType::Ggx), "Ggx"},
        {Detail::enumToString(BsdfLobeType(4)), "[ERROR]"},
        {Detail::enumToString(GlassMode::Caustics), "Caustics"},
        {Detail::enumToString(GlassMode::Hybrid), "Hybrid"},
        {Detail::enumToString(GlassMode(-1)), "[ERROR]"},
        {Detail::enumToString(AlphaInteraction::Transparent), "Transparent"},
        {Detail::enumToString(NativeMtlData::Reflect::AnisotropyOrientationMode::UVW), "UVW"},
        {Detail::enumToString(ShadowCatcherMtlData::ShadingMode::FinalNoAlpha), "FinalNoAlpha"},
        {Detail::enumToString(ShadowCatcherMtlData::ShadingMode(0)), "[ERROR]"},
        {Detail::enumToString(ShadowCatcherMtlData::ProjectMode::Environment), "Environment"},
        {Detail::enumToString(ShadowCatcherMtlData::ProjectMode::None), "None"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.word, String(c.expected));
    }
}
