/*
 * Builds checker, gradient, noise, data and falloff maps from short XML texts and compares their
 * values with results worked out by hand or taken from the underlying noise and cellular
 * functions. The constructor reads the map element with a validator, and the map is then evaluated
 * on a stub shading point whose fields the test sets. Grey maps go through one helper that checks
 * colour, mono value, alpha and bump together. Bad XML makes a constructor throw, so the rejection
 * tests look at the message text.
 */
#include "standalone/maps/CheckerMap.h"
#include "standalone/maps/DataMap.h"
#include "standalone/maps/FalloffMap.h"
#include "standalone/maps/GradientMap.h"
#include "standalone/maps/NoiseMap.h"
#include "standalone/maps/PerlinNoise.h"

#include "tests/standalone/maps/MapXml.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StubShadeContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace Tessra;
using namespace Tessra::Testing;
using ::testing::HasSubstr;

namespace {

// Fits map classes whose constructor takes the validator, the element and a mapper. By default the
// mapper is null, and tests that build a map this way expect the stub's map coordinates to be used
// unchanged.
template <typename M>
SharedPtr<M> buildMapped(MapXml& xml, SharedPtr<UvMapper> mapper = SharedPtr<UvMapper>()) {
    return makeSharedPtr<M>(xml.validator, xml.map(), mapper);
}

template <typename M>
std::string mappedFailure(char const* const text) {
    MapXml xml(text);
    return messageOf([&] { buildMapped<M>(xml); });
}

std::string falloffFailure(char const* const text) {
    MapXml xml(text);
    return messageOf([&] { FalloffMap(xml.validator, xml.map()); });
}

StubShadeContext at(float const u, float const v, float const w = 0.f) {
    StubShadeContext context;
    context.mapCoords = Pos(u, v, w);
    return context;
}

// The colour and the mono value must agree for a grey map; returns the mono value.
float greyValue(Abstract::Map const& map, IShadeContext const& context) {
    // Both alphas start at 0, so a map that leaves them unset fails the checks for 1.
    float colorAlpha = 0.f;
    float monoAlpha = 0.f;
    Rgb const color = map.evalColor(context, nullptr, colorAlpha);
    float const mono = map.evalMono(context, nullptr, monoAlpha);
    EXPECT_EQ(colorAlpha, 1.f);
    EXPECT_EQ(monoAlpha, 1.f);
    EXPECT_EQ(color.r, mono);
    EXPECT_EQ(color.g, mono);
    EXPECT_EQ(color.b, mono);
    Dir const bump = map.evalBump(context, nullptr);
    EXPECT_EQ(bump, Dir(0.f, 0.f, 0.f));
    return mono;
}

} // namespace

// Each axis gets an index, 2 x size x coordinate + 0.5 rounded with ties to even; an even sum of
// the three gives 1 and an odd sum 0. At (0.75, 0.25, 0) the indices are 2, 1 and 0, and their sum
// of 3 gives 0. A coordinate of zero yields 0.5, which rounds to the even index 0.
TEST(CheckerMapTest, CellsAreHalfASizeWideAndBoundariesTakeTheEvenIndex) {
    MapXml xml("<map class='checker'><size>1</size></map>");
    SharedPtr<CheckerMap> const checker = buildMapped<CheckerMap>(xml);
    EXPECT_EQ(checker->name(), String("CheckerMap"));
    struct Case {
        Pos uvw;
        float value;
    } const cases[] = {
        {{0.25f, 0.25f, 0.f}, 1.f},   {{0.75f, 0.25f, 0.f}, 0.f},  {{-0.25f, 0.25f, 0.f}, 0.f},
        {{0.25f, 0.25f, 0.25f}, 0.f}, {{0.75f, 0.25f, 0.25f}, 1.f}, {{0.f, 0.f, 0.f}, 1.f},
        // 2 x 0.5 + 0.5 = 1.5 rounds to 2, 2 x 0.25 + 0.5 = 1 is odd.
        {{0.5f, 0.f, 0.f}, 1.f},      {{0.25f, 0.f, 0.f}, 0.f},     {{-0.75f, 0.f, 0.f}, 0.f}, {{-1.25f, 0.f, 0.f}, 1.f},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(greyValue(*checker, at(c.uvw.x, c.uvw.y, c.uvw.z)), c.value) << c.uvw.x << " " << c.uvw.y << " " << c.uvw.z;
    }

    MapXml fine("<map class='checker'><size>2.5</size></map>");
    // Cells 0.2 wide: 2 x 2.5 x 0.3 + 0.5 = 2 is even, 0.1 gives 1.
    EXPECT_EQ(greyValue(*buildMapped<CheckerMap>(fine), at(0.3f, 0.f)), 1.f);
    EXPECT_EQ(greyValue(*buildMapped<CheckerMap>(fine), at(0.1f, 0.f)), 0.f);
}

TEST(CheckerMapTest, FollowsTheMapperItIsGiven) {
    SharedPtr<UvMapper> const shifted = makeSharedPtr<UvMapper>();
    // The fourth number of each row is the translation, here half a unit along u, which is one
    // cell at size 1.
    shifted->tm = AffineTm(Float4(1.f, 0.f, 0.f, 0.5f), Float4(0.f, 1.f, 0.f, 0.f), Float4(0.f, 0.f, 1.f, 0.f));
    MapXml xml("<map class='checker'><size>1</size></map>");
    SharedPtr<CheckerMap> const checker = buildMapped<CheckerMap>(xml, shifted);
    // (0.25, 0.25) moves to (0.75, 0.25).
    EXPECT_EQ(greyValue(*checker, at(0.25f, 0.25f)), 0.f);
}

// Unlike the gradient and data maps, the checker refuses a "uvMap" child. A repeated size fails
// just as a missing one does, and each message has to name the element concerned.
TEST(CheckerMapTest, AcceptsOnlyOneSize) {
    EXPECT_THAT(mappedFailure<CheckerMap>("<map class='checker'><size>1</size><uvMap><mode>uvw</mode></uvMap></map>"),
                HasSubstr("uvMap"));
    EXPECT_THAT(mappedFailure<CheckerMap>("<map class='checker'/>"), HasSubstr("size"));
    EXPECT_THAT(mappedFailure<CheckerMap>("<map class='checker'><size>1</size><size>2</size></map>"),
                HasSubstr("size"));
}

// The u and v modes pass the coordinate through, even outside 0 to 1. Radial is the distance from
// (0.5, 0.5) in the uv plane: (0, 0, 9) gives the square root of 0.25 + 0.25, about 0.7071, so w
// plays no part.
TEST(GradientMapTest, RampsAreNotClamped) {
    struct Case {
        char const* mode;
        Pos uvw;
        float value;
    } const cases[] = {
        {"u", {1.7f, 0.2f, 0.f}, 1.7f},         {"U", {-0.4f, 0.2f, 0.f}, -0.4f},
        {"v", {1.7f, 0.2f, 0.f}, 0.2f},         {"radial", {0.5f, 0.5f, 0.f}, 0.f},
        {"Radial", {1.f, 0.5f, 0.f}, 0.5f},     {"radial", {0.f, 0.5f, 0.f}, 0.5f},
        {"RADIAL", {0.f, 0.f, 9.f}, 0.70710677f}, {"radial", {1.f, 1.f, 0.f}, 0.70710677f},
    };
    for (Case const& c : cases) {
        std::string const text = std::string("<map class='gradient'><mode>") + c.mode + "</mode></map>";
        MapXml xml(text.c_str());
        SharedPtr<GradientMap> const gradient = buildMapped<GradientMap>(xml);
        EXPECT_FLOAT_EQ(greyValue(*gradient, at(c.uvw.x, c.uvw.y, c.uvw.z)), c.value) << c.mode;
    }
}

// The word is compared untrimmed, so a leading space makes it unknown and is quoted in the
// message.
TEST(GradientMapTest, RejectsUnknownModes) {
    EXPECT_THAT(mappedFailure<GradientMap>("<map class='gradient'><mode>w</mode></map>"),
                HasSubstr("Unknown mode: 'w'. Allowed values are: 'u', 'v', 'radial', \n"));
    EXPECT_THAT(mappedFailure<GradientMap>("<map class='gradient'><mode> u</mode></map>"),
                HasSubstr("Unknown mode: ' u'."));
    EXPECT_THAT(mappedFailure<GradientMap>("<map class='gradient'/>"), HasSubstr("mode"));
    // A "uvMap" is read by the parser before the map; the map only allows it.
    MapXml withMapping("<map class='gradient'><mode>u</mode><uvMap><mode>uvw</mode></uvMap></map>");
    EXPECT_NO_THROW(buildMapped<GradientMap>(withMapping));
}

TEST(NoiseMapTest, LevelsCountWholeOctavesAndWeightTheFraction) {
    Pos const p(0.37f, 1.21f, 0.f);
    float const size = 2.f;
    Pos const scaled(p.x / size, p.y / size, p.z / size);
    auto const octave = [&](float const factor) {
        return perlinNoise(Pos(scaled.x * factor, scaled.y * factor, scaled.z * factor));
    };
    // Each further octave doubles the frequency and halves the weight, and the result is 0.5 + 0.5
    // x sum. For 1.5 the expected weights are 1, 0.5 and 0.25 x 0.5 = 0.125, the last one scaled
    // by the fraction. For -0.25 no whole octave counts, and its distance of 0.75 above -1 weights
    // the first. The whole numbers 0 and -2 leave 0.5.
    struct Case {
        char const* levels;
        float value;
    } const cases[] = {
        {"0", 0.5f},
        {"-2", 0.5f},
        {"1", 0.5f + 0.5f * octave(1.f)},
        {"2", 0.5f + 0.5f * (octave(1.f) + 0.5f * octave(2.f))},
        {"1.5", 0.5f + 0.5f * (octave(1.f) + 0.5f * octave(2.f) + 0.125f * octave(4.f))},
        {"-0.25", 0.5f + 0.5f * (0.75f * octave(1.f))},
    };
    for (Case const& c : cases) {
        std::string const text =
            std::string("<map class='noise'><type>perlin</type><size>2</size><levels>") + c.levels + "</levels></map>";
        MapXml xml(text.c_str());
        SharedPtr<NoiseMap> const noise = buildMapped<NoiseMap>(xml);
        EXPECT_NEAR(greyValue(*noise, at(p.x, p.y, p.z)), c.value, 1e-6f) << c.levels;
    }
    ASSERT_NE(octave(1.f), 0.f);

    // Without "levels" one octave; on the lattice the noise is 0.5.
    MapXml plain("<map class='noise'><type>Perlin</type><size>2</size><phase>3</phase></map>");
    // The phase of 3 does not enter the expected values. The second point divided by the size 2 is
    // (2, -1, 3), where the noise is 0 and only the 0.5 remains.
    SharedPtr<NoiseMap> const noise = buildMapped<NoiseMap>(plain);
    EXPECT_NEAR(greyValue(*noise, at(p.x, p.y, p.z)), 0.5f + 0.5f * octave(1.f), 1e-6f);
    EXPECT_EQ(greyValue(*noise, at(4.f, -2.f, 6.f)), 0.5f);
    EXPECT_EQ(noise->name(), String("NoiseMap"));
}

TEST(NoiseMapTest, HugeLevelCountsFinish) {
    // 1e30 is far above what an int can hold, so the number of octaves evaluated has to be bounded
    // for this test to return.
    MapXml xml("<map class='noise'><type>perlin</type><size>1</size><levels>1e30</levels></map>");
    float const value = greyValue(*buildMapped<NoiseMap>(xml), at(0.3f, 0.6f, 0.1f));
    EXPECT_TRUE(std::isfinite(value));
}

TEST(NoiseMapTest, CellularUsesACopyOfTheMapping) {
    SharedPtr<UvMapper> const mapper = makeSharedPtr<UvMapper>();
    MapXml xml("<map class='noise'><type>CELLULAR</type><size>3</size><levels>4</levels></map>");
    SharedPtr<NoiseMap> const noise = buildMapped<NoiseMap>(xml, mapper);

    // The map should equal a bare cellular shader whose scale is the size, without any tolerance.
    // The four levels play no part in the expected value.
    CellularShader expected;
    expected.scale = 3.f;
    expected.offset = 0.f;
    StubShadeContext const context = at(0.31f, 0.77f, 0.12f);
    float const before = greyValue(*noise, context);
    EXPECT_EQ(before, expected.eval(context));

    // Changing the caller's mapper after the build must not reach the map. If the map shared this
    // object, the scale of 5 and the shift would move the lookup to another point.
    mapper->tm = AffineTm(Float4(5.f, 0.f, 0.f, 1.f), Float4(0.f, 5.f, 0.f, 0.f), Float4(0.f, 0.f, 5.f, 0.f));
    EXPECT_EQ(greyValue(*noise, context), before);
}

TEST(NoiseMapTest, RejectsUnknownTypesAndMissingElements) {
    EXPECT_THAT(mappedFailure<NoiseMap>("<map class='noise'><type>simplex</type><size>1</size></map>"),
                HasSubstr("Unknown mode: 'simplex'. Allowed values are: 'perlin', 'cellular', \n"));
    EXPECT_THAT(mappedFailure<NoiseMap>("<map class='noise'><type>simplex</type><size>1</size></map>"),
                HasSubstr("<type>"));
    EXPECT_THAT(mappedFailure<NoiseMap>("<map class='noise'><size>1</size></map>"), HasSubstr("type"));
    EXPECT_THAT(mappedFailure<NoiseMap>("<map class='noise'><type>perlin</type></map>"), HasSubstr("size"));
}

TEST(DataMapTest, ShowsTheShadingDataOfItsMode) {
    StubShadeContext context;
    // From the point to the camera is (0, 6, 8) with length 10, which gives the zDepth and the
    // unit direction. Its dot product with the shading normal is -0.8, shown as 0.8. Normals are
    // shown as 0.5 x n + 0.5, so 0.6 becomes 0.8 and -1 becomes 0.
    context.mapCoords = Pos(0.1f, 0.2f, 0.3f);
    context.uvwDerivative = Dir(0.4f, 0.6f, 0.8f);
    context.shadingNormal = Dir(0.f, 0.f, -1.f);
    context.geometryNormal = Dir(0.6f, 0.f, 0.8f);
    context.position = Pos(1.f, 2.f, 3.f);
    context.cameraPosition = Pos(1.f, 8.f, 11.f);
    // The camera lies at (0, 0.6, 0.8) from the point.
    struct Case {
        char const* mode;
        Rgb color;
    } const cases[] = {
        {"uvw", {0.1f, 0.2f, 0.3f}},
        {"shadingNormal", {0.5f, 0.5f, 0.f}},
        {"GeometryNormal", {0.8f, 0.5f, 0.9f}},
        {"dotProduct", Rgb(0.8f)},
        {"ZDEPTH", Rgb(10.f)},
        // The footprint of a default mapping: derivative x blur x 0.5 at one world unit per pixel.
        {"dUvw", {0.2f, 0.3f, 0.4f}},
    };
    for (Case const& c : cases) {
        std::string const text = std::string("<map class='data'><mode>") + c.mode + "</mode></map>";
        MapXml xml(text.c_str());
        SharedPtr<DataMap> const data = buildMapped<DataMap>(xml);
        float alpha = 0.f;
        Rgb const color = data->evalColor(context, nullptr, alpha);
        EXPECT_EQ(alpha, 1.f) << c.mode;
        EXPECT_FLOAT_EQ(color.r, c.color.r) << c.mode;
        EXPECT_FLOAT_EQ(color.g, c.color.g) << c.mode;
        EXPECT_FLOAT_EQ(color.b, c.color.b) << c.mode;
        float monoAlpha = 0.f;
        EXPECT_FLOAT_EQ(data->evalMono(context, nullptr, monoAlpha),
                        0.33333334f * c.color.r + 0.33333334f * c.color.g + 0.33333334f * c.color.b)
            << c.mode;
        EXPECT_EQ(monoAlpha, 1.f);
        EXPECT_EQ(data->evalBump(context, nullptr), Dir(0.f, 0.f, 0.f));
    }
}

TEST(DataMapTest, DotProductIgnoresTheSideAndUsesItsOwnMapping) {
    MapXml xml("<map class='data'><mode>dotProduct</mode></map>");
    SharedPtr<DataMap> const data = buildMapped<DataMap>(xml);
    StubShadeContext context;
    context.cameraPosition = Pos(0.f, 0.f, 4.f);
    float alpha = 0.f;
    EXPECT_FLOAT_EQ(data->evalColor(context, nullptr, alpha).r, 1.f);
    // Turning the normal away leaves the result at 1, so the sign is dropped; the normal at right
    // angles to the view then gives 0.
    context.shadingNormal = Dir(0.f, 0.f, -1.f);
    EXPECT_FLOAT_EQ(data->evalColor(context, nullptr, alpha).r, 1.f);
    context.shadingNormal = Dir(1.f, 0.f, 0.f);
    EXPECT_FLOAT_EQ(data->evalColor(context, nullptr, alpha).r, 0.f);

    SharedPtr<UvMapper> const doubled = makeSharedPtr<UvMapper>();
    doubled->tm = AffineTm(Float4(2.f, 0.f, 0.f, 0.f), Float4(0.f, 2.f, 0.f, 0.f), Float4(0.f, 0.f, 2.f, 0.f));
    MapXml uvw("<map class='data'><mode>uvw</mode></map>");
    context.mapCoords = Pos(0.25f, 0.5f, 1.f);
    Rgb const color = buildMapped<DataMap>(uvw, doubled)->evalColor(context, nullptr, alpha);
    EXPECT_EQ(color, Rgb(0.5f, 1.f, 2.f));
}

// An empty mode element is present but matches no word, so it is reported like an unknown word,
// with empty quotes.
TEST(DataMapTest, RejectsUnknownModes) {
    EXPECT_THAT(mappedFailure<DataMap>("<map class='data'><mode></mode></map>"),
                HasSubstr("Unknown mode: ''. Allowed values are: 'uvw', 'shadingNormal', 'geometryNormal', "
                          "'dotProduct', 'zDepth', 'dUvw', \n"));
    EXPECT_THAT(mappedFailure<DataMap>("<map class='data'><mode>depth</mode></map>"),
                HasSubstr("Unknown mode: 'depth'."));
    EXPECT_THAT(mappedFailure<DataMap>("<map class='data'/>"), HasSubstr("mode"));
    MapXml withMapping("<map class='data'><mode>uvw</mode><uvMap><mode>world</mode></uvMap></map>");
    EXPECT_NO_THROW(buildMapped<DataMap>(withMapping));
}

TEST(FalloffMapTest, ComparesTheNormalWithTheModesDirection) {
    // Local z maps to (2, 0, 0), which normalises to (1, 0, 0). Without that last step the first
    // local case would give -2 instead of -1.
    AffineTm const turned(Float4(0.f, 0.f, 2.f, 5.f), Float4(0.f, 2.f, 0.f, 0.f), Float4(-2.f, 0.f, 0.f, 0.f));
    // The value is minus the dot product of the normal and the mode's direction: the ray, the
    // world axis or the turned local axis. For the world axis (0, 0, 2) and the normal (0, 0.6,
    // 0.8) that is -(2 x 0.8) = -1.6. Leaving out absValue means the absolute value is taken, as
    // the third row shows by expecting 1 where the second gets -1.
    struct Case {
        char const* xml;
        Dir normal;
        float value;
    } const cases[] = {
        // The ray (0, 0, -1) meets the surface against its normal.
        {"<mode>view</mode><axis>0 0 0</axis><absValue>0</absValue>", {0.f, 0.f, 1.f}, 1.f},
        {"<mode>view</mode><axis>0 0 0</axis><absValue>false</absValue>", {0.f, 0.f, -1.f}, -1.f},
        {"<mode>VIEW</mode><axis>0 0 0</axis>", {0.f, 0.f, -1.f}, 1.f},
        // The world axis keeps its length.
        {"<mode>world</mode><axis>0 0 2</axis><absValue>0</absValue>", {0.f, 0.6f, 0.8f}, -1.6f},
        {"<mode>world</mode><axis>0 0 2</axis>", {0.f, 0.6f, -0.8f}, 1.6f},
        // The local axis goes through the object's rotation and scale (not its translation) and
        // is normalised: z turns into x.
        {"<mode>local</mode><axis>0 0 1</axis><absValue>0</absValue>", {1.f, 0.f, 0.f}, -1.f},
        {"<mode>local</mode><axis>0 0 1</axis><absValue>TRUE</absValue>", {0.f, 0.f, 1.f}, 0.f},
    };
    for (Case const& c : cases) {
        std::string const text = std::string("<map class='falloff'>") + c.xml + "</map>";
        MapXml xml(text.c_str());
        FalloffMap const falloff(xml.validator, xml.map());
        StubShadeContext context;
        context.shadingNormal = c.normal;
        // Set for the view and world cases too, which must ignore it: a turned world axis would
        // lie along x and give 0 instead of -1.6.
        context.objectToWorld = turned;
        EXPECT_FLOAT_EQ(greyValue(falloff, context), c.value) << c.xml;
    }
}

TEST(FalloffMapTest, RejectsBadElements) {
    EXPECT_THAT(falloffFailure("<map class='falloff'><mode>up</mode><axis>0 0 1</axis></map>"),
                HasSubstr("Unknown mode: 'up'. Allowed values are: 'view', 'local', 'world', \n"));
    // The axis is required even in view mode, which is why the view cases above pass 0 0 0.
    EXPECT_THAT(falloffFailure("<map class='falloff'><mode>view</mode></map>"), HasSubstr("axis"));
    EXPECT_THAT(falloffFailure("<map class='falloff'><mode>view</mode><axis>0 0 1</axis>"
                               "<uvMap><mode>uvw</mode></uvMap></map>"),
                HasSubstr("uvMap"));
}
