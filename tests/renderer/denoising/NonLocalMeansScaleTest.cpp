#include "renderer/denoising/NonLocalMeans.h"

#include "base/common/Exception.h"
#include "renderer/denoising/NlmLevelPixels.h"
#include "tests/renderer/denoising/DenoiserSession.h"
#include "tests/renderer/denoising/NoisyScene.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

constexpr Pixel SIZE(40, 28);

NlmBitmap<Rgb> copyOf(NlmBitmap<Rgb> const& image) {
    NlmBitmap<Rgb> copy(image.size());
    std::memcpy(static_cast<void*>(copy.data()), image.data(), std::size_t(image.pixelCount()) * sizeof(Rgb));
    return copy;
}

bool sameBits(NlmBitmap<Rgb> const& a, NlmBitmap<Rgb> const& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), std::size_t(a.pixelCount()) * sizeof(Rgb)) == 0;
}

Rgb meanOf(NlmBitmap<Rgb> const& image) {
    Rgb sum;
    for (std::int64_t p = 0; p < image.pixelCount(); ++p) {
        sum = sum + image[p];
    }
    return sum / float(image.pixelCount());
}

Float4 lanes(float const r, float const g, float const b) {
    return Float4(r, g, b, 0.f);
}

TEST(NonLocalMeansScaleTest, TheSecondPassVarianceRaisesEveryChannelToTheMean) {
    // v = variance / (weightSum + 1e-6); with a weight sum of 1 - 1e-6 it is the variance itself.
    float const one = 1.f - 1e-6f;
    Float4 const none = Detail::secondPassVariance(lanes(0.f, 0.f, 0.f), one);
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(none[lane], 1e-6f) << lane;
    }
    Float4 const blue = Detail::secondPassVariance(lanes(0.f, 0.f, 3.f), one);
    EXPECT_NEAR(blue[0], 1.f, 1e-5f);
    EXPECT_NEAR(blue[1], 1.f, 1e-5f);
    EXPECT_NEAR(blue[2], 3.f, 1e-5f);
    // Divided by the weight sum: the variance of a mean of four equal weights.
    Float4 const mean = Detail::secondPassVariance(lanes(4.f, 4.f, 4.f), 4.f);
    EXPECT_NEAR(mean[0], 1.f, 1e-5f);
}

TEST(NonLocalMeansScaleTest, TheMergeAddsTheFineDetailToTheCoarseResultWithinTheInputs) {
    // Flat coarse result (G = 0): t = 0 and the result is F - Lp + C.
    Float4 const flat = Detail::mergeLevels(lanes(0.5f, 0.5f, 0.5f), lanes(0.55f, 0.5f, 0.45f),
                                            lanes(0.6f, 0.52f, 0.4f), Float4(0.f));
    EXPECT_NEAR(flat[0], 0.55f, 1e-6f);
    EXPECT_NEAR(flat[1], 0.52f, 1e-6f);
    EXPECT_NEAR(flat[2], 0.45f, 1e-6f);
    // sqrt(mean3(G)) beyond the brightness: t = 1 and the result is F.
    Float4 const edge = Detail::mergeLevels(lanes(0.5f, 0.4f, 0.3f), lanes(0.2f, 0.2f, 0.2f),
                                            lanes(0.9f, 0.9f, 0.9f), Float4(1.f));
    EXPECT_EQ(edge[0], 0.5f);
    EXPECT_EQ(edge[1], 0.4f);
    EXPECT_EQ(edge[2], 0.3f);
    // Whatever the inputs, each channel stays between the least and the largest of F, Lp and C.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.f, 2.f);
    for (int i = 0; i < 1000; ++i) {
        Float4 const f = lanes(unit(random), unit(random), unit(random));
        Float4 const lp = lanes(unit(random), unit(random), unit(random));
        Float4 const c = lanes(unit(random), unit(random), unit(random));
        Float4 const g = lanes(0.1f * unit(random), 0.1f * unit(random), 0.1f * unit(random));
        Float4 const merged = Detail::mergeLevels(f, lp, c, g);
        for (int lane = 0; lane < 3; ++lane) {
            ASSERT_GE(merged[lane], std::min({f[lane], lp[lane], c[lane]})) << i;
            ASSERT_LE(merged[lane], std::max({f[lane], lp[lane], c[lane]})) << i;
        }
    }
}

// Level 1 ends with the choice among the strengths: no outlier pass, no second pass, no recursion;
// neither the image nor the variance changes.
TEST(NonLocalMeansScaleTest, LevelOneEndsAfterTheStrengthChoice) {
    DenoiserSession session;
    NoisyScene scene(SIZE, 3, session.filters);
    TracingDenoiser denoiser = session.make(SIZE);
    NlmBitmap<Rgb> const image = copyOf(scene.image);
    NlmBitmap<Rgb> const variance = copyOf(scene.variance);
    NlmBitmap<Rgb> output(SIZE);
    ASSERT_TRUE((denoiser.filterScale<19, 1, 3>(scene.image, scene.variance, meanOf(scene.variance), nullptr, output,
                                               1.f, 1)));
    EXPECT_TRUE(sameBits(scene.image, image));
    EXPECT_TRUE(sameBits(scene.variance, variance));
    EXPECT_EQ(denoiser.lines, (std::vector<std::string>{"Smoothing sample variance", "FILTERING LEVEL 1",
                                                         "Filtering SURE", "Filtering bitmask"}));
    // 0.09 for the three-strength pass, 0.005 twice and 0.01 for the choice.
    EXPECT_NEAR(denoiser.progress.end, 0.11f, 1e-6f);
}

// Level 2: the steps in their order, the recursion's own, and the shares: 0.83 here and 0.11 in
// level 1.
TEST(NonLocalMeansScaleTest, LevelTwoRunsEveryStepAndRecursesOnce) {
    DenoiserSession session;
    NoisyScene scene(SIZE, 4, session.filters);
    TracingDenoiser denoiser = session.make(SIZE);
    NlmBitmap<Rgb> output(SIZE);
    ASSERT_TRUE((denoiser.filterScale<19, 5, 7>(scene.image, scene.variance, meanOf(scene.variance),
                                               &scene.features, output, 1.f, 2)));
    EXPECT_EQ(denoiser.lines,
              (std::vector<std::string>{"Smoothing sample variance", "Removing outliers", "FILTERING LEVEL 2",
                                        "Filtering SURE", "Filtering bitmask", "2nd pass filtering",
                                        "Downscaling image", "Smoothing sample variance", "FILTERING LEVEL 1",
                                        "Filtering SURE", "Filtering bitmask", "Upscaling image", "Merging levels"}));
    EXPECT_NEAR(denoiser.progress.end, 0.83f + 0.11f, 1e-5f);
}

// Without features level 1 gets an empty stack; a null stack and an empty one filter alike.
TEST(NonLocalMeansScaleTest, NoFeaturesAndAnEmptyStackGiveTheSameBits) {
    DenoiserSession session;
    NoisyScene scene(SIZE, 6, session.filters);
    TracingDenoiser denoiser = session.make(SIZE);
    NlmBitmap<Rgb> image = copyOf(scene.image);
    NlmBitmap<Rgb> variance = copyOf(scene.variance);
    NlmBitmap<Rgb> withNull(SIZE);
    ASSERT_TRUE((denoiser.filterScale<19, 5, 7>(scene.image, scene.variance, meanOf(scene.variance), nullptr,
                                               withNull, 1.f, 2)));
    FeatureStack empty;
    NlmBitmap<Rgb> withEmpty(SIZE);
    ASSERT_TRUE((denoiser.filterScale<19, 5, 7>(image, variance, meanOf(variance), &empty, withEmpty, 1.f, 2)));
    EXPECT_TRUE(sameBits(withNull, withEmpty));
}

// Small and odd sizes come back whole and finite: below 4 pixels in a direction the level ends
// after its second pass; odd sizes halve to width div 2 by height div 2 and enlarge back.
TEST(NonLocalMeansScaleTest, SmallAndOddRegionsComeBackWholeAndFinite) {
    for (Pixel const size : {Pixel(1, 1), Pixel(3, 2), Pixel(5, 3), Pixel(4, 4), Pixel(9, 7), Pixel(33, 17)}) {
        for (bool const guided : {false, true}) {
            DenoiserSession session;
            NoisyScene scene(size, 8, session.filters);
            TracingDenoiser denoiser = session.make(size);
            NlmBitmap<Rgb> output(size);
            ASSERT_TRUE((denoiser.filterScale<19, 5, 7>(scene.image, scene.variance, meanOf(scene.variance),
                                                       guided ? &scene.features : nullptr, output, 1.f, 2)))
                << size.x << "x" << size.y;
            for (std::int64_t p = 0; p < output.pixelCount(); ++p) {
                ASSERT_TRUE(std::isfinite(output[p].r) && std::isfinite(output[p].g) && std::isfinite(output[p].b))
                    << size.x << "x" << size.y << " pixel " << p;
            }
            bool const recursed = std::find(denoiser.lines.begin(), denoiser.lines.end(), "Merging levels") !=
                                  denoiser.lines.end();
            EXPECT_EQ(recursed, size.x >= 4 && size.y >= 4) << size.x << "x" << size.y;
        }
    }
}

// A cancel ends the filtering with false, and every temporary is given back.
TEST(NonLocalMeansScaleTest, ACancelReturnsFalseAndReleasesEverything) {
    DenoiserSession session;
    NoisyScene scene(SIZE, 9, session.filters);
    TracingDenoiser denoiser = session.make(SIZE);
    NlmBitmap<Rgb> output(SIZE);
    std::int64_t const before = currentMemory.load();
    session.filters.runState = RunState::CANCELLED;
    EXPECT_FALSE((denoiser.filterScale<19, 5, 7>(scene.image, scene.variance, meanOf(scene.variance),
                                                &scene.features, output, 1.f, 2)));
    EXPECT_EQ(currentMemory.load(), before);
}

// A host whose progress display fails: the failure leaves the filtering through a worker's row
// and every temporary is given back on the way out.
class FailingProgress : public RecordingLogger {
public:
    void progress(double) override { throw Exception(String("the progress display failed")); }
};

TEST(NonLocalMeansScaleTest, AnExceptionReleasesEverything) {
    DenoiserSession session;
    FailingProgress failing;
    NoisyScene scene(SIZE, 10, session.filters);
    TracingDenoiser denoiser = session.make(SIZE);
    session.filters.setWorkers(1);
    denoiser.progress.logger = &failing;
    // The first row of worker 0 reports at once.
    denoiser.progress.lastReport = 0;
    NlmBitmap<Rgb> output(SIZE);
    std::int64_t const before = currentMemory.load();
    EXPECT_THROW((denoiser.filterScale<19, 5, 7>(scene.image, scene.variance, meanOf(scene.variance), &scene.features,
                                                 output, 1.f, 2)),
                 Exception);
    EXPECT_EQ(currentMemory.load(), before);
}

} // namespace
