/*
 * Checks the three-strength filter on small synthetic scenes, in a 5/7 and a 1/3 patch-size
 * instance that share a window of 19. Tests build a scene inside a session, wrap it in LevelFilter
 * and call run, which gathers the output image, the weight sums and the completion flag in a Pass.
 * That Pass is then held against a scalar reference, against a second run with another worker
 * count, or against direct calls of the per-pixel functions. Filters keep pointers into their
 * scene, so the scene has to outlive them.
 */
#include "renderer/denoising/NlmMultiFilter.h"

#include "tests/renderer/denoising/FilterSession.h"
#include "tests/renderer/denoising/NoisyScene.h"
#include "tests/renderer/denoising/WindowFilterFailures.h"
#include "tests/renderer/denoising/WindowFilterReference.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Registered during static initialisation, before any test runs. googletest takes ownership of the
// environment, so nothing here may delete it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using FullFilter = NlmMultiFilter<19, 5, 7, 3>;
using HalfFilter = NlmMultiFilter<19, 1, 3, 3>;

// How the multi-scale filter sets up each level's pass: variance cancellation 2, epsilon 0, the
// level's feature threshold factor and strength scale.
template <typename Filter = FullFilter>
struct LevelFilter : Filter {
    // Takes addresses inside the scene, including that of its feature list, so a temporary scene
    // would leave the filter dangling. A null feature pointer means filtering by colour alone.
    LevelFilter(NoisyScene const& scene, float const featureScale, float const strengthScale, bool const withFeatures)
        : Filter(scene.image.data(), scene.variance.data(), 2.f, 0.f, strengthScale, scene.image.size()) {
        // The base is a template parameter, so its members are found only through this->.
        this->features = withFeatures ? &scene.features : nullptr;
        this->featureScale = featureScale;
    }
};

struct Pass {
    NlmBitmap<MultiWeight<3>> out;
    NlmBitmap<float> sums;
    bool completed;
};

template <typename Filter>
Pass run(Filter& filter, NoisyScene const& scene, FilterSession& session) {
    // The output image is sized up front, while the sums start empty and get their size from the
    // filter during the pass.
    Pass pass{NlmBitmap<MultiWeight<3>>(scene.image.size()), NlmBitmap<float>(), false};
    pass.completed = filter.getFilteredImage(scene.image, pass.out, pass.sums, &session.segment);
    return pass;
}

// LevelFilter derives from an NlmMultiFilter instance, so both patch sizes are deduced from that
// base and need not be named by callers.
template <int SMALL, int LARGE>
WindowFilterReference referenceOf(NlmMultiFilter<19, SMALL, LARGE, 3> const& filter, NoisyScene const& scene) {
    WindowFilterReference reference = WindowFilterReference::inputsOf(filter, scene.image, scene.variance);
    // The window of 19 has to hold the search offset plus the patch radius: 6 + 3 = 9 for the
    // large patch of 7, and 8 + 1 = 9 for the large patch of 3.
    reference.searchRadius = (19 - LARGE) / 2;
    reference.smallPatch = SMALL;
    reference.largePatch = LARGE;
    reference.strengths = 3;
    // Just strength 0 compares small patches; strengths 1 and 2 use the large one.
    reference.smallStrengths = 1;
    for (int i = 0; i < 3; ++i) {
        // The factors are copied from the filter under test, so the comparison covers the
        // filtering and not how the factors are derived.
        // HalvingTheStrengthScaleQuadruplesTheColourFactors checks those.
        reference.colourFactor[i] = filter.distanceScales[i];
        reference.featureFactor[i] = filter.featureScales[i];
    }
    reference.spatialFloor = true;
    return reference;
}

// The largest relative differences from the reference over an image: of the colours, of the
// derivatives and of the weight sums. A derivative divides the difference of two filtered colours
// by 1% of the pixel, which magnifies their rounding a hundredfold; it is measured against the
// size of the terms it is formed from.
struct Agreement {
    double colour = 0.0;
    double derivative = 0.0;
    double weightSum = 0.0;
    // Pixels the reference calls quiet. They are counted but add nothing to the three differences.
    int quiet = 0;
};

template <typename Filter>
Agreement compare(Filter const& filter, NoisyScene const& scene, Pass const& pass) {
    WindowFilterReference const reference = referenceOf(filter, scene);
    Agreement agreement;
    for (int y = 0; y < scene.image.height(); ++y) {
        for (int x = 0; x < scene.image.width(); ++x) {
            WindowFilterReference::Result const expected = reference.at(x, y);
            MultiWeight<3> const& actual = pass.out(x, y);
            if (expected.quiet) {
                ++agreement.quiet;
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                for (int c = 0; c < 3; ++c) {
                    double const colour = WindowFilterReference::channel(actual.entries[i].colour, c);
                    double const derivative = WindowFilterReference::channel(actual.entries[i].derivative, c);
                    // For a filtered colour and pixel of 0.5 the scale is 0.5 / 0.005001, about
                    // 100, so a derivative that is off by 5e-4 counts as 5e-6 and still meets the
                    // limit of 1e-5.
                    double const scale = std::fabs(expected.colour[i][c]) / (0.01 * reference.i(x, y, c) + 1e-6);
                    agreement.colour = std::max(agreement.colour, std::fabs(colour - expected.colour[i][c]) /
                                                                      std::fabs(expected.colour[i][c]));
                    agreement.derivative =
                        std::max(agreement.derivative, std::fabs(derivative - expected.derivative[i][c]) / scale);
                }
            }
            // The filter returns one sum per pixel, not one per strength, and it corresponds to
            // that of strength 1.
            agreement.weightSum = std::max(agreement.weightSum,
                                           std::fabs(pass.sums(x, y) - expected.weightSum[1]) / expected.weightSum[1]);
        }
    }
    return agreement;
}

template <typename Filter>
void expectReferenceAgreement(float const featureScale, float const strengthScale, bool const withFeatures) {
    FilterSession session;
    // With a band of 9 pixels on each side, 40 x 30 leaves an interior of 22 x 12, so both the
    // clipped and the unclipped code are compared.
    NoisyScene const scene(Pixel(40, 30), 17, session);
    LevelFilter<Filter> filter(scene, featureScale, strengthScale, withFeatures);
    Pass const pass = run(filter, scene, session);
    // The images are worth comparing only after a completed pass. A failure here returns from this
    // helper, not from the calling test.
    ASSERT_TRUE(pass.completed);
    Agreement const agreement = compare(filter, scene, pass);
    EXPECT_LT(agreement.colour, 1e-5);
    EXPECT_LT(agreement.derivative, 1e-5);
    EXPECT_LT(agreement.weightSum, 1e-5);
    // Makes sure the noisy scene also sends some pixels down the quiet path.
    EXPECT_GT(agreement.quiet, 0);
}

TEST(NlmMultiFilterTest, BothInstancesAgreeWithTheScalarReference) {
    // The full-resolution pass with its level's threshold factor, the half-resolution one with its
    // own and half the strength scale; both with two features, and the first also without.
    expectReferenceAgreement<FullFilter>(1.f, 1.f, true);
    expectReferenceAgreement<FullFilter>(1.f, 1.f, false);
    expectReferenceAgreement<HalfFilter>(100.f, 0.5f, true);
}

template <typename Filter>
void expectSameBitsForEveryWorkerCount() {
    FilterSession session;
    NoisyScene const scene(Pixel(75, 41), 5, session);
    LevelFilter<Filter> filter(scene, 1.f, 1.f, true);
    session.setWorkers(1);
    Pass const one = run(filter, scene, session);
    session.setWorkers(session.maxWorkers());
    Pass const all = run(filter, scene, session);
    ASSERT_TRUE(one.completed && all.completed);
    // Comparing bytes is stricter than comparing floats: 0 and -0 would already count as a
    // difference.
    EXPECT_EQ(std::memcmp(one.out.data(), all.out.data(), std::size_t(one.out.pixelCount()) * sizeof(MultiWeight<3>)),
              0);
    EXPECT_EQ(std::memcmp(one.sums.data(), all.sums.data(), std::size_t(one.sums.pixelCount()) * sizeof(float)), 0);
}

TEST(NlmMultiFilterTest, TheWorkerCountDoesNotChangeABit) {
    expectSameBitsForEveryWorkerCount<FullFilter>();
    expectSameBitsForEveryWorkerCount<HalfFilter>();
}

TEST(NlmMultiFilterTest, AQuietPixelKeepsItsColourInAllSixMembersWithWeightSum1000) {
    FilterSession session;
    NoisyScene scene(Pixel(30, 30), 3, session);
    // One inside and one in the band; variance at most 1e-4 of the squared colour.
    for (Pixel const at : {Pixel(15, 15), Pixel(2, 27)}) {
        // The darkest channel decides: 1e-4 * 0.125^2 is about 1.56e-6, still above the variance
        // of 1e-6, so all three channels are quiet.
        scene.image(at.x, at.y) = Rgb(0.5f, 0.25f, 0.125f);
        scene.variance(at.x, at.y) = Rgb(1e-6f);
    }
    LevelFilter<FullFilter> filter(scene, 1.f, 1.f, true);
    Pass const pass = run(filter, scene, session);
    for (Pixel const at : {Pixel(15, 15), Pixel(2, 27)}) {
        EXPECT_EQ(pass.sums(at.x, at.y), 1000.f);
        for (auto const& entry : pass.out(at.x, at.y).entries) {
            EXPECT_EQ(entry.colour.r, 0.5f);
            EXPECT_EQ(entry.colour.b, 0.125f);
            // A quiet pixel's derivative holds the colour itself, not 0.
            EXPECT_EQ(entry.derivative.g, 0.25f);
        }
    }
}

// A uniform image whose variance passes the noise test: every term is clamped to 0, so every
// colour is the input and every derivative (1.01 I - I) / (0.01 I + 1e-6), close to 1.
TEST(NlmMultiFilterTest, AUniformNoisyImageKeepsItsColourWithDerivativeNearOne) {
    FilterSession session;
    NoisyScene scene(Pixel(24, 22), 1, session);
    scene.image.fill(Rgb(0.5f, 0.4f, 0.3f));
    scene.variance.fill(Rgb(0.01f));
    LevelFilter<HalfFilter> filter(scene, 100.f, 1.f, false);
    Pass const pass = run(filter, scene, session);
    for (std::int64_t p = 0; p < pass.out.pixelCount(); ++p) {
        for (auto const& entry : pass.out[p].entries) {
            EXPECT_NEAR(entry.colour.g, 0.4f, 4e-6f);
            // The expected value is 0.004 / 0.004001, about 0.9998. Dividing by 0.004 magnifies
            // rounding 250 times, so the 4e-6 allowed for the colour could grow to 1e-3 here,
            // hence the wider tolerance.
            EXPECT_NEAR(entry.derivative.g, (1.01 * 0.4 - 0.4) / (0.01 * 0.4 + 1e-6), 2e-3);
        }
    }
}

// At x = 8 the band's code gives strength 0 the large patch; at x = 9 the interior's gives it the
// small one.
TEST(NlmMultiFilterTest, ColumnEightIsInTheBandAndColumnNineInside) {
    FilterSession session;
    NoisyScene const scene(Pixel(40, 30), 9, session);
    LevelFilter<FullFilter> filter(scene, 1.f, 1.f, true);
    Pass const pass = run(filter, scene, session);
    int const width = scene.image.width();
    int y = 10;
    // A quiet pixel would keep its colour whichever code ran, so the search goes down from row 10,
    // clear of the top band, to a row where both columns are noisy.
    while (!filter.isPixelNoisy(y * width + 8) || !filter.isPixelNoisy(y * width + 9)) {
        ++y;
    }
    auto const at = [&](int const x) { return Iterator<Rgb const>(scene.image.data() + y * width + x); };
    MultiWeight<3> const band = filter.computePixelAtBoundary(at(8), Pixel(8, y), scene.image.size());
    MultiWeight<3> const inside = filter.computePixel(at(8), Pixel(8, y), scene.image.size());
    EXPECT_EQ(std::memcmp(&band, &pass.out(8, y), sizeof band), 0);
    // The two functions must differ at this pixel, or the equality above could not tell which of
    // them the pass had used.
    EXPECT_NE(band.entries[0].colour.r, inside.entries[0].colour.r);
    // The band's strength 0 uses the same (here unclipped) distance as strength 1.
    EXPECT_NEAR(band.entries[1].colour.r, inside.entries[1].colour.r, 1e-5f);
    MultiWeight<3> const nine = filter.computePixel(at(9), Pixel(9, y), scene.image.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pass.out(9, y).entries[i].colour.r, nine.entries[i].colour.r, 1e-5f) << "strength " << i;
    }
}

TEST(NlmMultiFilterTest, HalvingTheStrengthScaleQuadruplesTheColourFactors) {
    // Just the factors set by the constructor are read and nothing is filtered, so one pixel can
    // stand for both image and variance.
    NlmBitmap<Rgb> image(Pixel(1, 1));
    FullFilter const whole(image.data(), image.data(), 2.f, 0.f, 1.f, image.size());
    FullFilter const half(image.data(), image.data(), 2.f, 0.f, 0.5f, image.size());
    float const sensitivities[3] = {0.4f, 0.7f, 1.5f};
    for (int i = 0; i < 3; ++i) {
        // For sensitivity 0.4 the factor goes from 1 / 0.4^2 = 6.25 to 1 / 0.2^2 = 25. Scaling by
        // powers of two is exact in floating point, so equality can be demanded.
        EXPECT_EQ(half.distanceScales[i], 4.f * whole.distanceScales[i]) << "strength " << i;
        EXPECT_FLOAT_EQ(whole.distanceScales[i], 1.f / (sensitivities[i] * sensitivities[i]));
        EXPECT_EQ(whole.featureScales[i], 1.f);
    }
}

TEST(NlmMultiFilterTest, EveryWayOutLeavesTheWorkingMemoryAsItWas) {
    FilterSession session;
    NoisyScene const scene(Pixel(50, 40), 2, session);
    expectEveryWayOutToRestoreTheWorkingMemory(session, [&](bool const failing) {
        FailingInBand<LevelFilter<FullFilter>> filter(scene, 1.f, 1.f, true);
        // Column 3 lies in the band of 9, where the failure is to be raised. (-1, -1) matches no
        // pixel of the image, so that run goes through.
        filter.failing = failing ? Pixel(3, 20) : Pixel(-1, -1);
        Pass const pass = run(filter, scene, session);
        // Holds for the failing run too: the sums have their full size whichever way the pass
        // ends.
        EXPECT_EQ(pass.sums.size(), scene.image.size());
        return pass.completed;
    });
}

} // namespace
