/*
 * Checks a sampler that cuts a bitmap into rectangles of like pixels and draws points of the unit
 * square in proportion to the weight of those rectangles. Construction takes a seed pixel, extends
 * it along its line and then over following lines, and marks the pixels it has used in the bitmap
 * itself. It returns the total weight, and sampling then maps a pair of numbers to a region index
 * and a position. The tests cover merging rules, fallback for bitmaps without positive weight,
 * rounding at region edges, and equality of batched and single sampling.
 */
#include "renderer/structs/ImportanceSampler2d.h"
#include "renderer/structs/WideRGB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

namespace Tessra {
namespace {

using ColourSampler = ImportanceSampler2d<Spectrum2Traits<WideRGB>>;
using ScalarSampler = ImportanceSampler2d<Float2Traits>;

// Construction leaves this value in the first component of a pixel that it has used. The tests
// read it back afterwards and also plant it beforehand.
constexpr float MARKER = -1e30f;

WideRGB colour(float const r, float const g, float const b, float const w = 0.f) {
    WideRGB c(r, g, b);
    c.w = w;
    return c;
}

// A bitmap of `lines` lines given line after line.
Bitmap<WideRGB, true> colourBitmap(int const lines, int const length, std::vector<WideRGB> const& pixels) {
    // The x of the size counts lines and the y counts pixels along a line. Regions follow the same
    // axes, so growing over more lines enlarges size.x.
    Bitmap<WideRGB, true> bitmap(Pixel(lines, length));
    for (int k = 0; k < int(pixels.size()); ++k) {
        bitmap[k] = pixels[k];
    }
    return bitmap;
}

Bitmap<float, true> scalarBitmap(int const lines, int const length, std::vector<float> const& pixels) {
    Bitmap<float, true> bitmap(Pixel(lines, length));
    for (int k = 0; k < int(pixels.size()); ++k) {
        bitmap[k] = pixels[k];
    }
    return bitmap;
}

// The fourth component is compared too: merging ignores it, but a region still carries the one of
// its seed.
void expectColour(WideRGB const& actual, WideRGB const& expected) {
    EXPECT_FLOAT_EQ(actual.r, expected.r);
    EXPECT_FLOAT_EQ(actual.g, expected.g);
    EXPECT_FLOAT_EQ(actual.b, expected.b);
    EXPECT_FLOAT_EQ(actual.w, expected.w);
}

// Every sample of a grid of random pairs lies inside its region and inside the unit square.
template <typename Sampler>
void expectSamplesInsideTheirRegions(Sampler const& sampler) {
    for (int a = 0; a < 64; ++a) {
        for (int b = 0; b < 8; ++b) {
            // The first number picks the region and also places x inside it, so it gets the finer
            // steps: 64 against 8.
            Vector2 const u((float(a) + 0.5f) / 64.f, (float(b) + 0.5f) / 8.f);
            auto const [index, position] = sampler.sample(u);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, sampler.regionCount());
            auto const& region = sampler.getRegion(index);
            EXPECT_GE(position.x, region.start.x);
            // The far edges are exclusive, so a point on a shared border belongs to the later
            // region only.
            EXPECT_LT(position.x, region.start.x + region.size.x);
            EXPECT_GE(position.y, region.start.y);
            EXPECT_LT(position.y, region.start.y + region.size.y);
        }
    }
}

TEST(ImportanceSampler2dTest, EqualRunsGrowAcrossLinesIntoRegions) {
    WideRGB const a = colour(0.5f, 0.25f, 1.f, 2.f);
    WideRGB const b = colour(2.f, 0.f, 1.f);
    Bitmap<WideRGB, true> bitmap = colourBitmap(2, 3, {a, a, b, a, a, b});
    ColourSampler sampler;
    float const total = sampler.construct(bitmap);

    ASSERT_EQ(sampler.regionCount(), 2);
    auto const& first = sampler.getRegion(0);
    EXPECT_EQ(first.start, Vector2(0.f, 0.f));
    // Both lines are covered, so size.x is 1; two of the three pixels in a line give a size.y of
    // 2/3.
    EXPECT_EQ(first.size, Vector2(1.f, 2.f / 3.f));
    expectColour(first.value, a);
    auto const& second = sampler.getRegion(1);
    EXPECT_EQ(second.start, Vector2(0.f, 2.f / 3.f));
    // The size is the far edge minus the start. In floats 1 - 2/3 is not the same number as 1/3,
    // and this comparison is exact.
    EXPECT_EQ(second.size, Vector2(1.f, 1.f - 2.f / 3.f));
    expectColour(second.value, b);

    // A region weighs the mean of its first three components times its area. The means are 1.75 /
    // 3 = 0.5833 and 1, so the total is 0.5833 * 2/3 + 1/3 = 0.7222. The fourth component of 2 in
    // the first colour has no part in it.
    float const meanA = 0.5f * 0.33333334f + 0.25f * 0.33333334f + 1.f * 0.33333334f;
    float const meanB = 2.f * 0.33333334f + 0.f + 1.f * 0.33333334f;
    EXPECT_FLOAT_EQ(total, meanA * (2.f / 3.f) + meanB * (1.f - 2.f / 3.f));
    // Construction uses the bitmap as scratch space and destroys its first components, so a bitmap
    // has to be filled again before it can be used for another construction.
    for (int k = 0; k < bitmap.pixelCount(); ++k) {
        EXPECT_EQ(bitmap[k].r, MARKER) << "pixel " << k;
    }
    expectSamplesInsideTheirRegions(sampler);
}

TEST(ImportanceSampler2dTest, NothingToSampleGivesOneUniformDefaultRegion) {
    struct Case {
        char const* name;
        Pixel size;
        std::vector<WideRGB> pixels;
    };
    WideRGB const black = colour(0.f, 0.f, 0.f);
    Case const cases[] = {
        {"no pixels", Pixel(0, 0), {}},
        {"no lines", Pixel(0, 4), {}},
        {"all black", Pixel(3, 2), {black, black, black, black, black, black}},
        {"black with a negative run", Pixel(1, 3), {colour(-1.f, 0.f, 0.f), black, black}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap<WideRGB, true> bitmap = colourBitmap(c.size.x, c.size.y, c.pixels);
        ColourSampler sampler;
        float const total = sampler.construct(bitmap);
        ASSERT_EQ(sampler.regionCount(), 1);
        EXPECT_EQ(sampler.getRegion(0).start, Vector2(0.f, 0.f));
        EXPECT_EQ(sampler.getRegion(0).size, Vector2(1.f, 1.f));
        expectColour(sampler.getRegion(0).value, colour(1.f, 1.f, 1.f, 1.f));
        // The total is reported as it was summed, not as the weight of the default region. It is 0
        // for the first three cases and -1/3 * 1/3 = -1/9 for the negative run.
        EXPECT_LE(total, 0.f);
        for (Vector2 const u : {Vector2(0.f, 0.f), Vector2(0.3f, 0.7f), Vector2(0.99f, 0.5f)}) {
            auto const [index, position] = sampler.sample(u);
            EXPECT_EQ(index, 0);
            // x goes through the region choice and is rescaled, which may round; y is only scaled
            // by a height of 1, so it must come back exactly.
            EXPECT_NEAR(position.x, u.x, 1e-6f);
            EXPECT_EQ(position.y, u.y);
        }
    }
}

TEST(ImportanceSampler2dTest, UniformBitmapIsOneRegionWeighingItsMean) {
    WideRGB const c = colour(0.2f, 0.4f, 0.9f);
    Bitmap<WideRGB, true> bitmap = colourBitmap(4, 5, std::vector<WideRGB>(20, c));
    ColourSampler sampler;
    float const total = sampler.construct(bitmap);
    ASSERT_EQ(sampler.regionCount(), 1);
    EXPECT_EQ(sampler.getRegion(0).size, Vector2(1.f, 1.f));
    // The area is 1, so the total is the plain mean (0.2 + 0.4 + 0.9) / 3 = 0.5.
    EXPECT_NEAR(total, Spectrum2Traits<WideRGB>::componentMean(c), 1e-6f);
}

TEST(ImportanceSampler2dTest, MergingComparesTheFirstThreeComponentsWithTheSeed) {
    struct Case {
        char const* name;
        float tolerance;
        std::vector<WideRGB> pixels; // one line
        int regions;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // 1.25 and 0.75 are exact in binary, so their difference from 1 is exactly the tolerance of
    // 0.25. In the seed case 1.4 is 0.2 from its neighbour but 0.4 from the seed. A comparison
    // with a value that is not a number is false, so merging must be refused on "greater than the
    // tolerance" for the last case to give one region.
    Case const cases[] = {
        {"the fourth component does not count", 0.f, {colour(1.f, 1.f, 1.f, 0.f), colour(1.f, 1.f, 1.f, 5.f)}, 1},
        {"exact equality at tolerance 0", 0.f, {colour(1.f, 1.f, 1.f), colour(1.f, 1.f, 1.0000001f)}, 2},
        {"within the tolerance, inclusive", 0.25f, {colour(1.f, 1.f, 1.f), colour(1.25f, 0.75f, 1.f)}, 1},
        {"each pixel against the seed, not its neighbour", 0.25f,
         {colour(1.f, 1.f, 1.f), colour(1.2f, 1.f, 1.f), colour(1.4f, 1.f, 1.f)}, 2},
        {"a difference that is not a number merges", 0.f, {colour(1.f, 1.f, 1.f), colour(1.f, nan, 1.f)}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap<WideRGB, true> bitmap = colourBitmap(1, int(c.pixels.size()), c.pixels);
        ColourSampler sampler;
        // The tolerance has to be set before construction, since that is when pixels are merged.
        sampler.tolerance = c.tolerance;
        sampler.construct(bitmap);
        EXPECT_EQ(sampler.regionCount(), c.regions);
    }
}

TEST(ImportanceSampler2dTest, DownwardGrowthStopsAtTheFirstLineThatDiffers) {
    WideRGB const a = colour(1.f, 1.f, 1.f);
    WideRGB const b = colour(3.f, 3.f, 3.f);
    // Lines: (a a) (a b) (a a): the run (a a) of line 0 cannot take line 1.
    Bitmap<WideRGB, true> bitmap = colourBitmap(3, 2, {a, a, a, b, a, a});
    ColourSampler sampler;
    sampler.construct(bitmap);
    ASSERT_EQ(sampler.regionCount(), 4);
    EXPECT_EQ(sampler.getRegion(0).size, Vector2(1.f / 3.f, 1.f));
    // Line 1 starts a run (a) that grows down into line 2.
    EXPECT_EQ(sampler.getRegion(1).start, Vector2(1.f / 3.f, 0.f));
    EXPECT_EQ(sampler.getRegion(1).size, Vector2(1.f - 1.f / 3.f, 0.5f));
    expectColour(sampler.getRegion(2).value, b);
    EXPECT_EQ(sampler.getRegion(3).start, Vector2(2.f / 3.f, 0.5f));
}

TEST(ImportanceSampler2dTest, MarkedPixelsNeverJoinARegion) {
    WideRGB const c = colour(1.f, 1.f, 1.f);
    WideRGB const marked = colour(MARKER, 1.f, 1.f);
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // A marked pixel on entry, and a seed whose difference to a marked pixel is not a number.
    Bitmap<WideRGB, true> bitmap = colourBitmap(2, 3, {c, marked, c, colour(nan, 1.f, 1.f), marked, c});
    ColourSampler sampler;
    sampler.construct(bitmap);
    for (int r = 0; r < sampler.regionCount(); ++r) {
        auto const& region = sampler.getRegion(r);
        // The marked pixels fill the middle column, which starts at y = 1/3. A region covers that
        // column exactly when its half-open y range contains this edge.
        bool const coversMarkedPixel = region.start.y <= 1.f / 3.f && 1.f / 3.f < region.start.y + region.size.y;
        EXPECT_FALSE(coversMarkedPixel) << "region " << r;
        // The marker is negative, so a positive value also shows that no marked pixel became a
        // seed.
        EXPECT_GT(region.value.r, 0.f) << "region " << r;
    }
}

TEST(ImportanceSampler2dTest, NegativeRunsAreDroppedButLowerTheTotal) {
    Bitmap<WideRGB, true> bitmap = colourBitmap(1, 2, {colour(3.f, 3.f, 3.f), colour(-1.f, -1.f, -1.f)});
    ColourSampler sampler;
    float const total = sampler.construct(bitmap);
    ASSERT_EQ(sampler.regionCount(), 1);
    // The total is 1.5 - 0.5 = 1, less than the 1.5 of the region that is kept. It therefore must
    // not be read as the sum of the weights that sampling chooses from.
    EXPECT_FLOAT_EQ(total, 3.f * 0.5f - 0.5f);
    // The only region takes every sample.
    EXPECT_EQ(sampler.sample(Vector2(0.9f, 0.9f)).region, 0);
}

TEST(ImportanceSampler2dTest, RegionsAreChosenInProportionToTheirWeight) {
    // Two lines of equal area: the second is three times as bright.
    WideRGB const dim = colour(1.f, 1.f, 1.f);
    WideRGB const bright = colour(3.f, 3.f, 3.f);
    Bitmap<WideRGB, true> bitmap = colourBitmap(2, 2, {dim, dim, bright, bright});
    ColourSampler sampler;
    sampler.construct(bitmap);
    ASSERT_EQ(sampler.regionCount(), 2);
    int brightCount = 0;
    int const n = 4000;
    for (int k = 0; k < n; ++k) {
        // The numbers are evenly spaced, so the share of the second region, 1.5 of a total of 2,
        // can be checked closely without random noise.
        auto const [index, position] = sampler.sample(Vector2((float(k) + 0.5f) / float(n), 0.5f));
        brightCount += index == 1;
        // The second region begins at x = 0.5, so the index and the position must switch together.
        EXPECT_EQ(index == 1, position.x >= 0.5f);
    }
    EXPECT_NEAR(float(brightCount) / float(n), 0.75f, 1e-3f);
    expectSamplesInsideTheirRegions(sampler);
}

TEST(ImportanceSampler2dTest, SamplesNeverReachTheFarEdgeOfTheLastRegion) {
    std::vector<WideRGB> pixels;
    for (int k = 0; k < 7; ++k) {
        // The red value differs on each line, which keeps the seven lines from merging; the last
        // region covers x from 6/7 to 1.
        pixels.push_back(colour(float(k + 1), 1.f, 1.f));
    }
    Bitmap<WideRGB, true> bitmap = colourBitmap(7, 1, pixels);
    ColourSampler sampler;
    sampler.construct(bitmap);
    ASSERT_EQ(sampler.regionCount(), 7);
    auto const [index, position] = sampler.sample(Vector2(0.99999994f, 0.25f));
    EXPECT_EQ(index, 6);
    // Start plus scaled size can round up to the far edge when the number is this close to 1, so
    // the position has to be kept below it.
    EXPECT_LT(position.x, 1.f);
    EXPECT_GE(position.x, 6.f / 7.f);
    // A number of 1 lies outside [0, 1); the region search still stops at the last region.
    EXPECT_EQ(sampler.sample(Vector2(1.f, 0.25f)).region, 6);
}

TEST(ImportanceSampler2dTest, ScalarSamplerMergesBelowAFixedBound) {
    struct Case {
        char const* name;
        std::vector<float> pixels; // one line
        int regions;
        float total;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The expected total averages the pixels instead of repeating the seed: (1 + 1.00005) / 2 =
    // 1.000025, which the bound of 1e-5 tells apart from 1. In the third case there are three runs
    // but two regions: the middle run has no positive weight and is dropped, yet it still turns
    // the total into a value that is not a number.
    Case const cases[] = {
        {"below 1e-4 merges", {1.f, 1.00005f}, 1, 1.000025f},
        {"1e-4 or more does not", {1.f, 1.0002f}, 2, 1.0001f},
        {"a value that is not a number never merges", {1.f, nan, 1.f}, 2, nan},
        {"zero everywhere", {0.f, 0.f}, 1, 0.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap<float, true> bitmap = scalarBitmap(1, int(c.pixels.size()), c.pixels);
        ScalarSampler sampler;
        // A tolerance this large would merge the pixels 1 and 1.0002 if the scalar traits used it,
        // so the second case shows that it has no effect here.
        sampler.tolerance = 100.f;
        float const total = sampler.construct(bitmap);
        EXPECT_EQ(sampler.regionCount(), c.regions);
        // A value that is not a number is unequal even to itself, so it needs its own check.
        if (std::isnan(c.total)) {
            EXPECT_TRUE(std::isnan(total));
        } else {
            EXPECT_NEAR(total, c.total, 1e-5f);
        }
        expectSamplesInsideTheirRegions(sampler);
    }
}

TEST(ImportanceSampler2dTest, SamplingManyEqualsSamplingOneByOne) {
    // A 23 x 17 bitmap of a few distinct values, so that runs of equal pixels merge into regions
    // of many sizes.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> level(0, 4);
    std::vector<WideRGB> pixels;
    for (int k = 0; k < 23 * 17; ++k) {
        float const v = float(level(random));
        // The constant third component keeps the weight positive at level 0 as well, so no region
        // is dropped.
        pixels.push_back(colour(v, 0.5f * v, 1.f));
    }
    Bitmap<WideRGB, true> bitmap = colourBitmap(23, 17, pixels);
    ColourSampler sampler;
    sampler.construct(bitmap);
    // This guards the test itself: with only a few regions the search would be too short for the
    // two ways of sampling to differ.
    ASSERT_GT(sampler.regionCount(), 50);

    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    // The edge values come first so that each nonzero count includes at least one: both ends of
    // the valid range, and a 1 that lies just outside it.
    std::vector<Vector2> u = {Vector2(0.f, 0.f), Vector2(0.99999994f, 0.99999994f), Vector2(1.f, 0.5f)};
    while (u.size() < 3 * ColourSampler::BATCH + 5) {
        u.emplace_back(uniform(random), uniform(random));
    }
    // The counts cover no work, a single pair, exactly one batch, one pair more than a batch, and
    // three batches with five pairs left over.
    for (int const count : {0, 1, ColourSampler::BATCH, ColourSampler::BATCH + 1, int(u.size())}) {
        // The extra last element is a guard. Region indices start at 0, so -7 can only survive if
        // nothing wrote there.
        std::vector<ColourSampler::Sample> many(count + 1, ColourSampler::Sample{-7, Vector2(-1.f, -1.f)});
        sampler.sampleMany(u.data(), count, many.data());
        for (int i = 0; i < count; ++i) {
            ColourSampler::Sample const one = sampler.sample(u[i]);
            ASSERT_EQ(many[i].region, one.region) << count << " pairs, pair " << i;
            // Positions are compared exactly, so batched sampling has to round just as single
            // sampling does; a change to the arithmetic of one must be made in the other.
            ASSERT_EQ(many[i].position.x, one.position.x) << count << " pairs, pair " << i;
            ASSERT_EQ(many[i].position.y, one.position.y) << count << " pairs, pair " << i;
        }
        // Nothing past the pairs is written.
        EXPECT_EQ(many[count].region, -7);
    }
}

} // namespace
} // namespace Tessra
