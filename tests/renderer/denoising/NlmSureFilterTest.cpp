/*
 * Checks the one-strength filter, which yields a filtered colour and its derivative for each
 * pixel, with a window of 7 and patches of 3. FastFilter binds a scene to the settings under test,
 * and run collects both images and the completion flag. The results are compared with a scalar
 * reference, between worker counts and with direct calls of the band and interior functions. The
 * scene must outlive the filter, which points into it.
 */
#include "renderer/denoising/NlmSureFilter.h"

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

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using SureFilter = NlmSureFilter<7, 3, 0>;

// 1 / (0.6 a)^2 for the strength a = 1.
constexpr float STRENGTH = 2.7777777f;

// As the fast error estimate sets it up: variance cancellation 2, epsilon 1e-6, threshold factor 1.
struct FastFilter : SureFilter {
    // Without features the pointer is null and colour alone decides the weights. Otherwise it
    // refers to the scene's own list, which is not copied here.
    FastFilter(NoisyScene const& scene, bool const withFeatures)
        : SureFilter(scene.image.data(), scene.variance.data(), 2.f, 1e-6f, STRENGTH, scene.image.size()) {
        features = withFeatures ? &scene.features : nullptr;
    }
};

struct Pass {
    NlmBitmap<Rgb> filtered;
    NlmBitmap<Rgb> derivative;
    bool completed;
};

Pass run(SureFilter& filter, NoisyScene const& scene, FilterSession& session) {
    // The derivative image is handed over empty and is sized by the filter.
    Pass pass{NlmBitmap<Rgb>(scene.image.size()), NlmBitmap<Rgb>(), false};
    pass.completed = filter.getFilteredImage(scene.image, pass.filtered, pass.derivative, &session.segment);
    return pass;
}

TEST(NlmSureFilterTest, AgreesWithTheScalarReference) {
    FilterSession session;
    NoisyScene const scene(Pixel(40, 30), 17, session);
    // The error figures are reset for each setting, so the limits below apply with and without
    // features separately.
    for (bool const withFeatures : {true, false}) {
        FastFilter filter(scene, withFeatures);
        Pass const pass = run(filter, scene, session);
        ASSERT_TRUE(pass.completed);
        // Built from the filter after its features are set, so both work with the same inputs.
        // With one strength, only index 0 of its results is used.
        WindowFilterReference const reference =
            WindowFilterReference::oneStrengthOf(filter, scene.image, scene.variance);
        double colourError = 0.0;
        double derivativeError = 0.0;
        int quiet = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                WindowFilterReference::Result const expected = reference.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    double const colour = WindowFilterReference::channel(pass.filtered(x, y), c);
                    double const derivative = WindowFilterReference::channel(pass.derivative(x, y), c);
                    if (expected.quiet) {
                        // Quiet pixels are compared exactly, because their colour is passed
                        // through unfiltered. Their derivative is 0 here, whereas the
                        // three-strength filter stores the colour in its place.
                        EXPECT_EQ(colour, reference.i(x, y, c));
                        EXPECT_EQ(derivative, 0.0);
                        continue;
                    }
                    // A derivative is measured against the size of the terms it is formed from (see
                    // the three-strength filter's test).
                    double const scale = std::fabs(expected.colour[0][c]) / (0.01 * reference.i(x, y, c) + 1e-6);
                    colourError = std::max(colourError, std::fabs(colour - expected.colour[0][c]) /
                                                            std::fabs(expected.colour[0][c]));
                    derivativeError =
                        std::max(derivativeError, std::fabs(derivative - expected.derivative[0][c]) / scale);
                }
                // Stands outside the channel loop so that a quiet pixel counts once, not three
                // times.
                quiet += expected.quiet;
            }
        }
        EXPECT_LT(colourError, 1e-5) << "features " << withFeatures;
        EXPECT_LT(derivativeError, 1e-5) << "features " << withFeatures;
        EXPECT_GT(quiet, 0);
    }
}

TEST(NlmSureFilterTest, TheWorkerCountDoesNotChangeABit) {
    FilterSession session;
    NoisyScene const scene(Pixel(83, 37), 4, session);
    FastFilter filter(scene, true);
    session.setWorkers(1);
    Pass const one = run(filter, scene, session);
    session.setWorkers(session.maxWorkers());
    Pass const all = run(filter, scene, session);
    // One byte count serves both comparisons, since the colours and the derivatives are images of
    // the same type and size.
    std::size_t const bytes = std::size_t(one.filtered.pixelCount()) * sizeof(Rgb);
    EXPECT_EQ(std::memcmp(one.filtered.data(), all.filtered.data(), bytes), 0);
    EXPECT_EQ(std::memcmp(one.derivative.data(), all.derivative.data(), bytes), 0);
}

// A uniform image whose variance passes the noise test: all terms 0, the image unchanged, the
// derivative (1.01 I - I) / (0.01 I + 1e-6), close to 1.
TEST(NlmSureFilterTest, AUniformNoisyImageKeepsItsColourWithDerivativeNearOne) {
    FilterSession session;
    NoisyScene scene(Pixel(12, 9), 1, session);
    scene.image.fill(Rgb(0.5f, 0.4f, 0.3f));
    // The noise test compares the variance with 1e-4 of the squared colour, at most 1e-4 * 0.25 =
    // 2.5e-5 here, so 0.01 makes every pixel noisy.
    scene.variance.fill(Rgb(0.01f));
    FastFilter filter(scene, false);
    Pass const pass = run(filter, scene, session);
    for (std::int64_t p = 0; p < pass.filtered.pixelCount(); ++p) {
        EXPECT_NEAR(pass.filtered[p].b, 0.3f, 1e-6f);
        // The expected value is 0.003 / 0.003001, about 0.9997. A colour error of 1e-6 divided by
        // 0.003 becomes about 3e-4, which the tolerance has to leave room for.
        EXPECT_NEAR(pass.derivative[p].b, (1.01 * 0.3 - 0.3) / (0.01 * 0.3 + 1e-6), 2e-3) << p;
    }
}

// At x = 2 (y inside 3 ... height - 4) the band's code runs, at x = 3 the interior's.
TEST(NlmSureFilterTest, ColumnTwoIsInTheBandAndColumnThreeInside) {
    FilterSession session;
    NoisyScene const scene(Pixel(20, 12), 6, session);
    FastFilter filter(scene, true);
    Pass const pass = run(filter, scene, session);
    // For a height of 12 the interior rows are 3 to 8, so in row 6 the column alone decides
    // between band and interior.
    int const y = 6;
    auto const at = [&](int const x) { return Iterator<Rgb const>(scene.image.data() + y * 20 + x); };
    Rgb const band = filter.computePixelAtBoundary(at(2), Pixel(2, y), scene.image.size());
    // The pass must give exactly the bits of the band function, while the interior pixel below is
    // compared within a tolerance.
    EXPECT_EQ(std::memcmp(&band, &pass.filtered(2, y), sizeof band), 0);
    Rgb const inside = filter.computePixel(at(3), Pixel(3, y), scene.image.size());
    EXPECT_NEAR(pass.filtered(3, y).g, inside.g, 1e-6f);
}

TEST(NlmSureFilterTest, EveryWayOutLeavesTheWorkingMemoryAsItWas) {
    FilterSession session;
    NoisyScene const scene(Pixel(30, 20), 2, session);
    expectEveryWayOutToRestoreTheWorkingMemory(session, [&](bool const failing) {
        FailingInBand<FastFilter> filter(scene, true);
        // Column 0 is in the band of 3 pixels, so the chosen pixel can fail there. (-1, -1) lies
        // outside the image and is never reached.
        filter.failing = failing ? Pixel(0, 10) : Pixel(-1, -1);
        return run(filter, scene, session).completed;
    });
}

} // namespace
