/*
 * Tests the life of a denoising guide from raw images to filter weights. A Guide holds values,
 * squares and sample counts; constructing a Feature on it turns the squares into variances, and
 * create() then rescales both in place and adds the gradients, which the weight and halving tests
 * read. Because the images are rewritten in place, a Guide must outlive its Feature, and the
 * inputs are no longer the raw ones afterwards. FilterSession supplies the progress segment and
 * the run state that create() obeys, and changes in currentMemory show who owns which image.
 */
#include "renderer/denoising/Feature.h"

#include "base/common/Exception.h"
#include "renderer/denoising/FeatureStack.h"
#include "renderer/denoising/NlmFilter.h"
#include "renderer/denoising/NlmVectorFilter.h"
#include "renderer/denoising/Scaling.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test runs, so the
// pointer is never deleted here.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

FeatureSettings<Float4> settings(bool const prefilter, float const distanceScale = 1.f, float const floor = 0.002f) {
    return FeatureSettings<Float4>{Float4(distanceScale), Float4(floor), Float4(1.f), "guide", prefilter};
}

// The value, squares and sample bitmaps a feature is built on; every pixel has `samples` samples.
struct Guide {
    Guide(Pixel const size, float const sampleCount) : value(size), squares(size), samples(size) {
        // The counts must be in place before set() is called, since set() reads them to build the
        // squares.
        samples.fill(sampleCount);
    }

    // Sets the values and the squares that make the variance of the mean `variance` per lane.
    void set(int const x, int const y, Float4 const& v, Float4 const& variance = Float4(0.f)) {
        value(x, y) = v;
        // Inverts the conversion done by the Feature constructor, (square - v^2) / (samples - 1).
        // With 4 samples, v = 2 and variance 0.5 this stores 4 + 0.5 * 3 = 5.5, which converts
        // back to 0.5. With one sample the variance term vanishes, whatever was asked for.
        squares(x, y) = v * v + variance * Float4(samples(x, y) - 1.f);
    }

    NlmBitmap<Float4> value;
    NlmBitmap<Float4> squares;
    NlmBitmap<float> samples;
};

void expectLanes(Float4 const& actual, Float4 const& expected, char const* what, std::int64_t const p) {
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(actual[lane], expected[lane], 1e-6f) << what << " pixel " << p << " lane " << lane;
    }
}

TEST(FeatureTest, TheSquaresBecomeTheVarianceOfTheMean) {
    struct Case {
        float samples;
        Float4 value;
        Float4 square;
        Float4 variance;
    };
    // With 0 or 1 samples there is no estimate and the variance is 0 rather than a division by
    // zero or a negative count. In the last row lane 0 gives (4.5 - 4) / 4 = 0.125, while lane 2
    // would give (3.9 - 4) / 4, which is negative and is clamped to 0.
    Case const cases[] = {
        {0.f, Float4(1.f), Float4(9.f), Float4(0.f)},
        {1.f, Float4(1.f), Float4(9.f), Float4(0.f)},
        {2.f, Float4(2.f, 1.f, 0.f, -1.f), Float4(5.f, 2.f, 3.f, 1.f), Float4(1.f, 1.f, 3.f, 0.f)},
        {5.f, Float4(2.f), Float4(4.5f, 4.f, 3.9f, 4.5f), Float4(0.125f, 0.f, 0.f, 0.125f)},
    };
    int const count = int(std::size(cases));
    Guide guide(Pixel(count, 1), 0.f);
    for (int i = 0; i < count; ++i) {
        guide.samples[i] = cases[i].samples;
        guide.value[i] = cases[i].value;
        guide.squares[i] = cases[i].square;
    }
    // The constructor alone does the conversion, overwriting guide.squares; create() is
    // deliberately not called, which is why values() is still null below.
    Feature<Float4> const feature(guide.value, guide.squares, settings(false), guide.samples, false);
    for (int i = 0; i < count; ++i) {
        expectLanes(guide.squares[i], cases[i].variance, "variance", i);
    }
    EXPECT_EQ(feature.channels(), 3);
    EXPECT_EQ(feature.values(), nullptr);
}

TEST(FeatureTest, CreateRescalesEveryLaneAndBoundsTheGradientByTheVariance) {
    FilterSession session;
    for (bool const scalarChannel : {false, true}) {
        // Lane 0 is x (0 ... 4), lane 1 constant, lane 2 is 2y (0 ... 6), lane 3 is 5 - x.
        Guide guide(Pixel(5, 4), 3.f);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                // The variances are chosen to survive the rescaling as round numbers: both ramps
                // in x span 4, so 0.16 becomes 0.16 / 16 = 0.01 and 0.32 becomes 0.02.
                guide.set(x, y, Float4(float(x), 7.f, 2.f * float(y), 5.f - float(x)), Float4(0.16f, 0.5f, 0.f, 0.32f));
            }
        }
        // The values are those of the ramps at this pixel, so only its variance changes: 3.2 / 16
        // = 0.2, which is larger than the squared gradient there.
        guide.set(2, 2, Float4(2.f, 7.f, 4.f, 3.f), Float4(3.2f, 0.5f, 0.f, 3.2f));
        Feature<Float4> feature(guide.value, guide.squares, settings(false), guide.samples, scalarChannel);
        ASSERT_TRUE(feature.create(&session.segment));
        EXPECT_EQ(feature.channels(), scalarChannel ? 4 : 3);
        // The feature borrows the images instead of copying them, so the rescaled data is found in
        // the guide's own buffers.
        ASSERT_EQ(feature.values(), guide.value.data());
        ASSERT_EQ(feature.variances(), guide.squares.data());
        // Without a scalar channel the fourth lane is cleared in the values, variances and
        // gradients, although the guide has data in it.
        float const fourthLane = scalarChannel ? 1.f : 0.f;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                std::int64_t const p = y * 5 + x;
                // Each lane is mapped to 0 ... 1 by its own minimum and range, so lane 3, which
                // runs from 5 down to 1, becomes (4 - x) / 4. The constant lane 1 has no range to
                // divide by and becomes 0, together with its variance.
                Float4 const value(float(x) / 4.f, 0.f, float(y) / 3.f, fourthLane * float(4 - x) / 4.f);
                bool const centre = x == 2 && y == 2;
                Float4 const variance(centre ? 0.2f : 0.01f, 0.f, 0.f, fourthLane * (centre ? 0.2f : 0.02f));
                // The gradient of the rescaled ramps is (1/4)^2 in x and (1/3)^2 in y.
                Float4 const gradient(centre ? 0.2f : 0.0625f, 0.f, 1.f / 9.f, fourthLane * (centre ? 0.2f : 0.0625f));
                expectLanes(feature.values()[p], value, "value", p);
                expectLanes(feature.variances()[p], variance, "variance", p);
                expectLanes(feature.gradients()[p], gradient, "gradient", p);
            }
        }
    }
}

TEST(FeatureTest, ThePrefilterSmoothsTheRescaledGuideAndTakesItsShareOfTheProgress) {
    FilterSession session;
    auto const build = [](Guide& guide) {
        // The fixed seed is local to the lambda, so both guides get identical noise and their
        // results can be compared bit for bit.
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.f, 0.05f);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Two flat halves, 0.2 and 0.8, with noise of the variance given: the edge must survive.
                float const base = x < 20 ? 0.2f : 0.8f;
                guide.set(x, y, Float4(base + noise(random), base, base + noise(random), 0.f), Float4(0.0025f));
            }
        }
        // The two corners pin the range of the first three lanes to at least 0 ... 1, so rescaling
        // leaves the levels close to 0.2 and 0.8. They lie outside the rows that spread()
        // measures.
        guide.set(0, 0, Float4(0.f), Float4(0.0025f));
        guide.set(39, 39, Float4(1.f), Float4(0.0025f));
    };
    // Mean and standard deviation of a lane over columns [fromX, toX) away from the top and bottom.
    auto const spread = [](Float4 const* values, int const lane, int const fromX, int const toX) {
        double sum = 0.0, squares = 0.0;
        int count = 0;
        for (int y = 2; y < 38; ++y) {
            for (int x = fromX; x < toX; ++x) {
                double const v = values[y * 40 + x][lane];
                sum += v;
                squares += v * v;
                ++count;
            }
        }
        double const mean = sum / count;
        return std::pair<double, double>(mean, std::sqrt(squares / count - mean * mean));
    };
    Guide plain(Pixel(40, 40), 4.f);
    build(plain);
    Feature<Float4> unfiltered(plain.value, plain.squares, settings(false), plain.samples, false);
    ASSERT_TRUE(unfiltered.create(&session.segment));
    Guide smoothed(Pixel(40, 40), 4.f);
    build(smoothed);
    // The segment is set up anew with 0.5 of the progress already reached. The pre-filter must
    // start there, add its share of 1 / 60 and leave the fraction exactly at the end of that
    // share.
    session.segment = ProgressSegment{&session.scheduler, &session.runState, nullptr, 0, 0.f, 0.f, 0.5f};
    Feature<Float4> filtered(smoothed.value, smoothed.squares, settings(true), smoothed.samples, false);
    ASSERT_TRUE(filtered.create(&session.segment));
    EXPECT_FLOAT_EQ(session.segment.start, 0.5f);
    EXPECT_FLOAT_EQ(session.segment.end, 0.5f + 1.f / 60.f);
    EXPECT_EQ(session.segment.fraction, session.segment.end);

    // The rescaled guide through the vector filter with the pre-filter's parameters.
    NlmBitmap<Float4> expected(plain.value.size());
    // A copy is filtered because the unfiltered values are needed again below as the noisy
    // baseline.
    std::copy(unfiltered.values(), unfiltered.values() + expected.pixelCount(), expected.data());
    NlmVectorFilter<Float4, 11, 5> kernel(expected.data(), unfiltered.variances(), 1.f, 1e-6f, 11.111111f,
                                          expected.size());
    ASSERT_TRUE(kernel.filterInPlace(expected, &session.segment));
    for (std::int64_t p = 0; p < expected.pixelCount(); ++p) {
        for (int lane = 0; lane < 4; ++lane) {
            ASSERT_EQ(filtered.values()[p][lane], expected[p][lane]) << "pixel " << p << " lane " << lane;
        }
    }
    // Only these lanes carry noise. Lane 1 is flat within each half and lane 3 is cleared, so
    // neither has a spread that could shrink.
    for (int const lane : {0, 2}) {
        // Both column ranges stay two pixels clear of the step at column 20 and of the image
        // sides. A filter that blurred across the step would pull the two means together and fail
        // the tight mean check.
        for (auto const& [from, to] : {std::pair(2, 18), std::pair(22, 38)}) {
            auto const [plainMean, plainSpread] = spread(unfiltered.values(), lane, from, to);
            auto const [mean, filteredSpread] = spread(filtered.values(), lane, from, to);
            EXPECT_LT(filteredSpread, 0.85 * plainSpread) << "lane " << lane << " columns " << from;
            EXPECT_NEAR(mean, plainMean, 0.005) << "lane " << lane << " columns " << from;
        }
    }
}

TEST(FeatureTest, ACancelledCreateFailsAndLeavesTheFeatureUnusable) {
    FilterSession session;
    session.runState = RunState::CANCELLED;
    for (bool const prefilter : {false, true}) {
        Guide guide(Pixel(12, 12), 4.f);
        for (int p = 0; p < 144; ++p) {
            guide.value[p] = Float4(float(p % 5), 1.f, 0.f, 0.f);
            // With 4 samples the added 0.3 makes a variance of 0.3 / 3 = 0.1, so the guide is
            // valid input and cancellation is the reason for the failure.
            guide.squares[p] = guide.value[p] * guide.value[p] + Float4(0.3f);
        }
        Feature<Float4> feature(guide.value, guide.squares, settings(prefilter), guide.samples, false);
        EXPECT_FALSE(feature.create(&session.segment));
        // The null gradients mark the feature as unusable, so a caller has to check what create()
        // returned before reading them.
        EXPECT_EQ(feature.gradients(), nullptr);
    }
}

TEST(FeatureTest, TheStackHoldsFourFeaturesInOrderAndReleasesTheirGradients) {
    FilterSession session;
    std::int64_t const before = currentMemory.load();
    {
        Guide guide(Pixel(8, 8), 4.f);
        // Four features can share this guide although each constructor converts the squares again:
        // the image is flat, so the first create() leaves zeros in the values and variances, and
        // converting zeros gives zeros.
        guide.value.fill(Float4(0.5f));
        guide.squares.fill(Float4(0.25f));
        FeatureStack stack;
        char const* const names[] = {"visibleDiffuse", "visibleNormals", "hybrid", "fourth"};
        for (char const* const name : names) {
            FeatureSettings<Float4> tuning = settings(false);
            tuning.name = name;
            // add() returns the feature stored in the stack, so create() allocates the gradients
            // there and not in a temporary.
            ASSERT_TRUE(stack.add(guide.value, guide.squares, tuning, guide.samples, false).create(&session.segment));
        }
        EXPECT_EQ(stack.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(stack[i].name(), String(names[i]));
        }
        // A fifth feature is refused by an exception. The size and memory checks that follow also
        // show that the failed call leaves nothing behind.
        EXPECT_THROW(stack.add(guide.value, guide.squares, settings(false), guide.samples, false), Exception);
        EXPECT_EQ(stack.size(), 4);
        std::int64_t const images = 2 * 64 * std::int64_t(sizeof(Float4)) + 64 * std::int64_t(sizeof(float));
        // The guide's three images are counted once, and each feature adds only its gradient image
        // of 64 pixels.
        EXPECT_EQ(currentMemory.load() - before, images + 4 * 64 * std::int64_t(sizeof(Float4)));
    }
    EXPECT_EQ(currentMemory.load(), before);
}

// A colour image of 1 with variance 0.01 everywhere, so that every colour distance is 0, and one
// feature whose lane 0 steps from 0 to 1 between columns 3 and 4: its gradient is 0, so the
// normaliser is the floor, and a pair across the step has the distance distanceScale / floor.
struct FeatureWeightScene {
    // One sample per pixel makes the variances of the guide 0, so they cannot raise the normaliser
    // above the floor.
    FeatureWeightScene() : colour(Pixel(8, 8)), colourVariance(Pixel(8, 8)), guide(Pixel(8, 8), 1.f) {
        colour.fill(Rgb(1.f));
        colourVariance.fill(Rgb(0.01f));
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                guide.set(x, y, Float4(x < 4 ? 0.f : 1.f, 0.f, 0.f, 0.f));
            }
        }
    }

    NlmBitmap<Rgb> colour;
    NlmBitmap<Rgb> colourVariance;
    Guide guide;
};

float expWeight(float const distance) {
    // Computes e^-d as 2^(-d * log2 e) through the approximation exp2Approx, so that the tests can
    // compare weights for equality and not just within a tolerance.
    return exp2Approx(-Float4(distance) * Float4(log2e))[0];
}

TEST(FeatureTest, TheLargestFeatureDistanceCapsTheNonLocalMeansWeight) {
    FilterSession session;
    FeatureWeightScene scene;
    FeatureStack stack;
    ASSERT_TRUE(
        stack.add(scene.guide.value, scene.guide.squares, settings(false, 1.f, 0.5f), scene.guide.samples, false)
            .create(&session.segment));
    using Kernel = NlmFilter<Rgb, 7, 3, Rgb, Rgb>;
    // The kernel starts without features, which gives the weight of the colours alone as a
    // baseline. It later holds a plain pointer to the stack, so the stack must outlive its use.
    Kernel kernel(scene.colour.data(), scene.colourVariance.data(), 1.f, 1e-6f, 1.f, Pixel(8, 8));
    float const colourOnly = kernel.getWeight(3 * 8 + 3, 3 * 8 + 2, nullptr)[0];
    EXPECT_EQ(colourOnly, expWeight(0.f));
    kernel.features = &stack;
    struct Case {
        float featureScale;
        float distance;
    };
    // The floor of 0.5 gives a pair across the step the distance 1 / 0.5 = 2, and featureScale
    // divides it: 2 / 4 = 0.5 in the last case. The colour distance is 0, so the feature's smaller
    // weight wins.
    for (Case const c : {Case{1.f, 2.f}, Case{2.f, 1.f}, Case{4.f, 0.5f}}) {
        kernel.featureScale = c.featureScale;
        // Across the step, inside and at the border, and on one side of it.
        Float4 const across = kernel.getWeight(3 * 8 + 3, 3 * 8 + 4, nullptr);
        // Pixel indices are y * 8 + x, so this pair is (3, 0) and (5, 1), on either side of the
        // step.
        Float4 const border = kernel.getWeightAtBoundary(0 * 8 + 3, 1 * 8 + 5, Pixel(-1, 0), Pixel(1, 1), nullptr);
        Float4 const sameSide = kernel.getWeight(3 * 8 + 3, 4 * 8 + 2, nullptr);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(across[lane], expWeight(c.distance)) << "scale " << c.featureScale;
            EXPECT_EQ(border[lane], expWeight(c.distance)) << "scale " << c.featureScale;
            EXPECT_EQ(sameSide[lane], colourOnly) << "scale " << c.featureScale;
        }
        // Ties the approximation to the true exponential, since the checks above use the same
        // approximation on both sides.
        EXPECT_NEAR(across[0], std::exp(-c.distance), 1e-3f);
    }
}

bool sameBits(Float4 const* const a, NlmBitmap<Float4> const& b) {
    // The number of bytes comes from b alone, so a must point to at least as many pixels.
    // Comparing bits also tells 0 from -0.
    return std::memcmp(a, b.data(), std::size_t(b.pixelCount()) * sizeof(Float4)) == 0;
}

TEST(FeatureTest, AScaledDownFeatureOwnsItsHalvedImagesAndKeepsItsTuning) {
    FilterSession session;
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    Guide guide(Pixel(9, 7), 4.f);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            guide.set(x, y, Float4(unit(random), unit(random), unit(random), unit(random)),
                      Float4(0.01f * unit(random)));
        }
    }
    std::int64_t const before = currentMemory.load();
    {
        FeatureSettings<Float4> const tuning{Float4(3.f), Float4(0.004f), Float4(0.5f), "hybrid", true};
        Feature<Float4> feature(guide.value, guide.squares, tuning, guide.samples, true);
        ASSERT_TRUE(feature.create(&session.segment));
        // The gradients are reachable only as a pointer, while the scaling takes a bitmap. The
        // copy is made before `created` is read, so that it does not count towards the halved
        // feature's memory.
        NlmBitmap<Float4> gradient(Pixel(9, 7));
        std::memcpy(static_cast<void*>(gradient.data()), feature.gradients(), std::size_t(9 * 7) * sizeof(Float4));
        std::int64_t const created = currentMemory.load();

        FeatureStack coarse;
        {
            Feature<Float4> half = feature.getScaledDown<2>(&session.segment);
            // Unlike its source, the halved feature owns its values, variances and gradients:
            // three images of 4 x 3 pixels, as odd sizes round down.
            EXPECT_EQ(currentMemory.load() - created, 3 * 4 * 3 * std::int64_t(sizeof(Float4)));
            // The local feature ends with this block, so the checks below also prove that the move
            // carried the images into the stack.
            coarse.add(std::move(half));
        }
        Feature<Float4> const& half = coarse[0];
        EXPECT_EQ(half.size(), Pixel(4, 3));
        // The guide's buffers now hold the rescaled and pre-filtered images, which are what gets
        // halved. The variances use the last template argument 2, for squared weights, where the
        // values and gradients use 1.
        EXPECT_TRUE(sameBits(half.values(), Scaling::gaussian<Float4, 2, 1>(guide.value, &session.segment)));
        EXPECT_TRUE(sameBits(half.variances(), Scaling::gaussian<Float4, 2, 2>(guide.squares, &session.segment)));
        EXPECT_TRUE(sameBits(half.gradients(), Scaling::gaussian<Float4, 2, 1>(gradient, &session.segment)));
        EXPECT_EQ(half.name(), String("hybrid"));
        EXPECT_TRUE(half.prefilter());
        EXPECT_TRUE(half.hasScalarChannel());
        EXPECT_EQ(half.channels(), 4);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(half.distanceScale()[lane], 3.f);
            EXPECT_EQ(half.normalizationFloor()[lane], 0.004f);
            EXPECT_EQ(half.varianceCancellation()[lane], 0.5f);
        }
        // A feature one pixel wide halves to an empty one, and so does that again.
        Guide line(Pixel(1, 6), 4.f);
        Feature<Float4> narrow(line.value, line.squares, tuning, line.samples, false);
        ASSERT_TRUE(narrow.create(&session.segment));
        Feature<Float4> const none = narrow.getScaledDown<2>(&session.segment);
        // The width 1 / 2 is 0, and the height collapses with it instead of staying at 3.
        EXPECT_EQ(none.size(), Pixel(0, 0));
        EXPECT_EQ(none.getScaledDown<2>(&session.segment).size(), Pixel(0, 0));
    }
    EXPECT_EQ(currentMemory.load(), before);
}

// The squared weights halve independent noise's variance into the variance of the halved values.
TEST(FeatureTest, TheHalvedVarianceIsTheVarianceOfTheHalvedValues) {
    FilterSession session;
    int const side = 800;
    std::mt19937 random(31);
    std::normal_distribution<float> noise(0.5f, 0.1f);
    Guide guide(Pixel(side, side), 2.f);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The stated variance 0.01 is the square of the noise's deviation 0.1. Rescaling
            // divides the values by their range and the variances by its square, so the ratio
            // tested below does not depend on the range.
            guide.set(x, y, Float4(noise(random), noise(random), noise(random), 0.f), Float4(0.01f, 0.01f, 0.01f, 0.f));
        }
    }
    // The pre-filter stays off because it would correlate neighbouring pixels, and the prediction
    // holds for independent noise only.
    Feature<Float4> feature(guide.value, guide.squares, settings(false), guide.samples, false);
    ASSERT_TRUE(feature.create(&session.segment));
    Feature<Float4> const half = feature.getScaledDown<2>(&session.segment);
    std::int64_t const count = std::int64_t(side / 2) * (side / 2);
    // Lane 3 is constant, so its measured variance would be 0 and the ratio undefined.
    for (int lane = 0; lane < 3; ++lane) {
        double sum = 0.0;
        double squares = 0.0;
        double predicted = 0.0;
        for (std::int64_t p = 0; p < count; ++p) {
            sum += half.values()[p][lane];
            squares += double(half.values()[p][lane]) * half.values()[p][lane];
            predicted += half.variances()[p][lane];
        }
        double const mean = sum / double(count);
        double const measured = squares / double(count) - mean * mean;
        // Over 400 x 400 halved pixels a measured variance scatters by roughly sqrt(2 / 160000),
        // about 0.35%, if they are taken as independent, which leaves room within the 2%.
        EXPECT_NEAR(predicted / double(count) / measured, 1.0, 0.02) << "lane " << lane;
    }
}

} // namespace
