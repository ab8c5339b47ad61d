/*
 * Checks how a material input, a constant colour with an optional map over it, yields its forms:
 * linear colour, wide colour, wide albedo, mono and clamped mono, plus a bump direction. The input
 * stores the forms of the constant; evaluation returns them as they are, or mixes them with the
 * map's result by the map's alpha. Expected values are recomputed here from the matrix and the
 * factors. The test map returns fixed results and records its calls, context and cache.
 */
#include "renderer/scene/materialModel/ColorOrMap.h"

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/TextureCache.h"
#include "tests/support/Maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Tessra;
using Testing::FixedMap;

namespace {

// M c, computed row by row.
WideRGB wide(Rgb const& c) {
    WideRGB result;
    float* const out[3] = {&result.r, &result.g, &result.b};
    for (int row = 0; row < 3; ++row) {
        Float4 const m = linRGB2linWideRGBMatrix[row];
        *out[row] = m[0] * c.r + m[1] * c.g + m[2] * c.b;
    }
    return result;
}

// Factors put on the wide channels for the albedo. Each undoes the sum of its matrix row, so
// white, whose wide red is about 0.9185, comes back to 1: 0.9185 * 1.0886915 is about 1.
constexpr float K[3] = {1.0886915f, 0.97938466f, 0.7464757f};

// The tolerance allows for rounding in the recomputed matrix products; w is compared exactly
// because a result has to leave it at zero, whatever the expected colour holds there.
void expectColor(WideRGB const& actual, WideRGB const& expected, char const* what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6f) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-6f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-6f) << what;
    EXPECT_EQ(actual.w, 0.f) << what;
}

void expectColor(Rgb const& actual, Rgb const& expected, char const* what) {
    EXPECT_NEAR(actual.r, expected.r, 1e-6f) << what;
    EXPECT_NEAR(actual.g, expected.g, 1e-6f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-6f) << what;
}

float clamp01(float const v) {
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

class ColorOrMapTest : public ::testing::Test {
protected:
    ShadeContext context{ShadingParts(), 0};
    TextureCache cache;
};

} // namespace

TEST_F(ColorOrMapTest, TheDefaultIsBlackWithoutAMap) {
    ColorOrMap const input;
    EXPECT_FALSE(input.map);
    EXPECT_EQ(input.color, Rgb(0.f));
    EXPECT_EQ(input.wideColor, WideRGB(0.f));
    EXPECT_EQ(input.wideAlbedo, WideRGB(0.f));
    EXPECT_EQ(input.mono, 0.f);
    EXPECT_EQ(input.monoClamped, 0.f);
}

TEST_F(ColorOrMapTest, DerivedFormsFollowTheConstant) {
    struct Case {
        char const* name;
        Rgb color;
    };
    // The colours drive both clamps: the negative channel averages to about -0.033, so mono stays
    // negative while monoClamped is 0, and the one bright channel averages to about 1.333, which
    // clamps to 1.
    std::vector<Case> const cases = {
        {"grey", Rgb(0.5f)},
        {"saturated", Rgb(0.9f, 0.1f, 0.3f)},
        {"negative channel", Rgb(-0.5f, 0.2f, 0.2f)},
        {"all negative", Rgb(-1.f)},
        {"brighter than white", Rgb(2.f)},
        {"one bright channel", Rgb(0.f, 0.f, 4.f)},
    };
    for (Case const& c : cases) {
        ColorOrMap const input(c.color);
        WideRGB const w = wide(c.color);
        // Compared with EXPECT_EQ below, so the weights and the order of the sum matter;
        // regrouping the terms could change the last bit.
        float const mono = 0.33333334f * c.color.r + 0.33333334f * c.color.g + 0.33333334f * c.color.b;
        expectColor(input.wideColor, WideRGB(std::max(w.r, 0.f), std::max(w.g, 0.f), std::max(w.b, 0.f)), c.name);
        // For a constant the clamp comes last, after the matrix and the factors; a map's colour is
        // clamped first.
        expectColor(input.wideAlbedo, WideRGB(clamp01(w.r * K[0]), clamp01(w.g * K[1]), clamp01(w.b * K[2])), c.name);
        EXPECT_EQ(input.mono, mono) << c.name;
        EXPECT_EQ(input.monoClamped, clamp01(mono)) << c.name;
    }
    ColorOrMap const bright(Rgb(2.f));
    EXPECT_NEAR(bright.mono, 2.f, 1e-6f);
    EXPECT_EQ(bright.monoClamped, 1.f);
    EXPECT_LE(bright.wideAlbedo.maxComponent(), 1.f);
    ColorOrMap const negative(Rgb(-1.f));
    EXPECT_LT(negative.mono, 0.f);
    EXPECT_EQ(negative.wideColor, WideRGB(0.f));
}

TEST_F(ColorOrMapTest, WithoutAMapTheStoredFormsAreReturned) {
    ColorOrMap const input(Rgb(0.2f, 0.4f, 1.5f));
    EXPECT_EQ(input.evalColor(context, &cache), input.color);
    EXPECT_EQ(input.evalWideColor(context, &cache), input.wideColor);
    // The stored form needs no cache, so null is accepted here.
    EXPECT_EQ(input.evalWideAlbedo(context, nullptr), input.wideAlbedo);
    EXPECT_EQ(input.evalMono(context, nullptr), input.mono);
    EXPECT_EQ(input.evalMonoClamped(context, &cache), input.monoClamped);
    EXPECT_EQ(input.evalBump(context, &cache), Dir(0.f, 0.f, 0.f));
}

TEST_F(ColorOrMapTest, AMapIsBlendedOverTheConstantByItsAlpha) {
    Rgb const constant(0.2f, 0.4f, 0.6f);
    struct Case {
        char const* name;
        Rgb mapColor;
        float mapMono;
        float alpha;
    };
    // With the constant's mono of 0.4, the negative map gives 0.5 * -2 + 0.5 * 0.4 = -0.8
    // unclamped, but 0.5 * 0 + 0.5 * 0.4 = 0.2 clamped: the map's value is clamped before the
    // blend, not after it.
    std::vector<Case> const cases = {
        {"transparent map", Rgb(0.9f, 0.8f, 0.7f), 0.3f, 0.f},
        {"opaque map", Rgb(0.9f, 0.8f, 0.7f), 0.3f, 1.f},
        {"quarter coverage", Rgb(0.1f, 0.9f, 0.5f), 0.7f, 0.25f},
        {"bright map", Rgb(2.f), 3.f, 1.f},
        {"negative map", Rgb(-0.5f, 0.5f, 0.5f), -2.f, 0.5f},
    };
    for (Case const& c : cases) {
        SharedPtr<FixedMap> const map = makeSharedPtr<FixedMap>(c.mapColor, c.mapMono, c.alpha);
        ColorOrMap const input(map, constant);
        float const a = c.alpha;
        float const h = 1.f - a;

        expectColor(input.evalColor(context, &cache), Rgb(a * c.mapColor.r + h * constant.r,
                                                         a * c.mapColor.g + h * constant.g,
                                                         a * c.mapColor.b + h * constant.b),
                    c.name);

        // Map channels below zero are cut before the blend; the constant's share is its stored
        // form, already cut the same way.
        WideRGB const w = wide(c.mapColor);
        expectColor(input.evalWideColor(context, &cache),
                    WideRGB(a * std::max(w.r, 0.f) + h * input.wideColor.r, a * std::max(w.g, 0.f) + h * input.wideColor.g,
                            a * std::max(w.b, 0.f) + h * input.wideColor.b),
                    c.name);

        WideRGB const clamped = wide(Rgb(clamp01(c.mapColor.r), clamp01(c.mapColor.g), clamp01(c.mapColor.b)));
        expectColor(input.evalWideAlbedo(context, &cache),
                    WideRGB(a * clamped.r * K[0] + h * input.wideAlbedo.r, a * clamped.g * K[1] + h * input.wideAlbedo.g,
                            a * clamped.b * K[2] + h * input.wideAlbedo.b),
                    c.name);

        EXPECT_NEAR(input.evalMono(context, &cache), a * c.mapMono + h * input.mono, 1e-6f) << c.name;
        EXPECT_NEAR(input.evalMonoClamped(context, &cache), a * clamp01(c.mapMono) + h * input.monoClamped, 1e-6f)
            << c.name;
        // One for each evaluation above, with a new map per case; building the input must not call
        // the map. An evaluation added above this line raises the number.
        EXPECT_EQ(map->evaluations.load(), 5) << "each evaluation calls the map once: " << c.name;
        EXPECT_EQ(map->lastContext.load(), &context) << c.name;
        EXPECT_EQ(map->lastCache.load(), &cache) << c.name;
    }
}

TEST_F(ColorOrMapTest, AMapColourIsClampedBeforeTheAlbedoConversion) {
    ColorOrMap const bright(makeSharedPtr<FixedMap>(Rgb(2.f, 2.f, 2.f), 2.f, 1.f), Rgb(0.f));
    ColorOrMap const white(makeSharedPtr<FixedMap>(Rgb(1.f), 1.f, 1.f), Rgb(0.f));
    WideRGB const albedo = bright.evalWideAlbedo(context, nullptr);
    EXPECT_EQ(albedo, white.evalWideAlbedo(context, nullptr));
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR((&albedo.r)[channel], 1.f, 1e-6f) << "white stays white in the working gamut";
    }
    // Wide red of white is about 0.9185, so 2 gives about 1.837; a colour clamped first would stay
    // near 0.9185.
    EXPECT_GT(bright.evalWideColor(context, nullptr).r, 1.5f) << "the wide colour is not clamped";
}

TEST_F(ColorOrMapTest, BumpComesFromTheMap) {
    SharedPtr<FixedMap> const map = makeSharedPtr<FixedMap>(Rgb(0.f), 0.f, 0.f, Dir(0.f, 0.25f, 0.f));
    ColorOrMap const input(map, Rgb(1.f));
    EXPECT_EQ(input.evalBump(context, nullptr), Dir(0.f, 0.25f, 0.f)) << "alpha plays no part";
    EXPECT_EQ(map->lastCache.load(), nullptr);
}

TEST_F(ColorOrMapTest, CopiesShareTheMapAndReplacingItKeepsTheColour) {
    SharedPtr<FixedMap> const map = makeSharedPtr<FixedMap>(Rgb(1.f), 1.f, 1.f);
    ColorOrMap input(map, Rgb(0.3f));
    // Counted once the input holds its own reference, so the checks below compare changes and do
    // not depend on the absolute number.
    int const strong = map.getControlBlock()->strongCount();
    {
        ColorOrMap const copy = input;
        EXPECT_EQ(copy.map.get(), map.get());
        EXPECT_EQ(map.getControlBlock()->strongCount(), strong + 1);
        EXPECT_EQ(copy.wideAlbedo, input.wideAlbedo);
    }
    EXPECT_EQ(map.getControlBlock()->strongCount(), strong);

    // An empty pointer drops the input's reference, hence strong - 1 below, and leaves the same
    // forms as an input built without a map.
    input.setMap(SharedPtr<Abstract::Map>());
    EXPECT_FALSE(input.map);
    EXPECT_EQ(input.color, Rgb(0.3f));
    EXPECT_EQ(input.wideAlbedo, ColorOrMap(Rgb(0.3f)).wideAlbedo);
    EXPECT_EQ(map.getControlBlock()->strongCount(), strong - 1);
}
