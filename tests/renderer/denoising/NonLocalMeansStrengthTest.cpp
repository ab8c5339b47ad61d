#include "renderer/denoising/NonLocalMeans.h"

#include "tests/renderer/denoising/DenoiserSession.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

constexpr Pixel SIZE(12, 9);

// One set of three candidates at every pixel of a flat image whose variance is 0. Without
// variance no pixel counts as noisy, so the smoothing of the errors and of the weights leaves them
// as they are and the blend shows the raw choice.
struct FlatCandidates {
    FlatCandidates() : image(SIZE), variance(SIZE), candidates(SIZE), output(SIZE) {
        image.fill(Rgb(0.5f, 0.25f, 0.75f));
        variance.fill(Rgb(0.f));
    }

    // Candidate i filters to the image plus offset[i] with the mean derivative derivative[i].
    void set(float const (&offset)[3], float const (&derivative)[3]) {
        MultiWeight<3> c;
        for (int i = 0; i < 3; ++i) {
            c.entries[i].colour = image[0] + Rgb(offset[i]);
            c.entries[i].derivative = Rgb(derivative[i]);
        }
        candidates.fill(c);
    }

    NlmBitmap<Rgb> image;
    NlmBitmap<Rgb> variance;
    NlmBitmap<MultiWeight<3>> candidates;
    NlmBitmap<Rgb> output;
};

void expectEveryPixel(NlmBitmap<Rgb> const& output, Rgb const& expected) {
    for (std::int64_t p = 0; p < output.pixelCount(); ++p) {
        ASSERT_NEAR(output[p].r, expected.r, 1e-5f) << p;
        ASSERT_NEAR(output[p].g, expected.g, 1e-5f) << p;
        ASSERT_NEAR(output[p].b, expected.b, 1e-5f) << p;
    }
}

// Errors e_i = 3 offset_i^2 without variance: 3e-6, 0.03 and 0.12.
TEST(NonLocalMeansStrengthTest, TheLowestErrorWinsUnlessTheWeakestStrengthIsPenalised) {
    struct Case {
        float derivative0;
        float expectedOffset;
    };
    // A mean derivative of the weakest strength above the middle one's multiplies its error by
    // 1e8 (to 300): the middle strength, with the next lowest error, wins.
    for (Case const c : {Case{0.4f, 0.001f}, Case{0.9f, 0.1f}}) {
        DenoiserSession session;
        TracingDenoiser denoiser = session.make(SIZE);
        FlatCandidates flat;
        flat.set({0.001f, 0.1f, 0.2f}, {c.derivative0, 0.5f, 0.1f});
        ASSERT_TRUE(denoiser.reduceMultiweightBitmap(flat.candidates, flat.image, flat.variance, flat.output, 2));
        expectEveryPixel(flat.output, (flat.image[0] + Rgb(c.expectedOffset)) * (1.f / (1.f + 1e-6f)));
    }
    // Penalised, it still wins where the other two errors are larger still (1e4 and 4e4 > 300).
    DenoiserSession session;
    TracingDenoiser denoiser = session.make(SIZE);
    FlatCandidates flat;
    flat.set({0.001f, 100.f, 200.f}, {0.9f, 0.5f, 0.1f});
    ASSERT_TRUE(denoiser.reduceMultiweightBitmap(flat.candidates, flat.image, flat.variance, flat.output, 2));
    expectEveryPixel(flat.output, (flat.image[0] + Rgb(0.001f)) * (1.f / (1.f + 1e-6f)));
}

TEST(NonLocalMeansStrengthTest, EqualErrorsOfTheTwoWeakerStrengthsWeightBoth) {
    DenoiserSession session;
    TracingDenoiser denoiser = session.make(SIZE);
    FlatCandidates flat;
    flat.set({0.125f, -0.125f, 0.25f}, {0.4f, 0.5f, 0.1f});
    ASSERT_TRUE(denoiser.reduceMultiweightBitmap(flat.candidates, flat.image, flat.variance, flat.output, 1));
    // (F_0 + F_1) / (2 + 1e-6): their mean, the image.
    expectEveryPixel(flat.output, flat.image[0] * (2.f / (2.f + 1e-6f)));

    // A tie with the strongest goes to the weaker one alone.
    flat.set({0.25f, 0.5f, -0.25f}, {0.4f, 0.5f, 0.1f});
    ASSERT_TRUE(denoiser.reduceMultiweightBitmap(flat.candidates, flat.image, flat.variance, flat.output, 1));
    expectEveryPixel(flat.output, (flat.image[0] + Rgb(0.25f)) * (1.f / (1.f + 1e-6f)));
}

// Errors that are not a number lose every comparison: no strength gets a weight and the 1e-6 in
// the blend's divisor keeps the output at 0.
TEST(NonLocalMeansStrengthTest, AMaskOfZerosGivesZero) {
    DenoiserSession session;
    TracingDenoiser denoiser = session.make(SIZE);
    FlatCandidates flat;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    flat.set({0.1f, 0.2f, 0.3f}, {nan, nan, nan});
    ASSERT_TRUE(denoiser.reduceMultiweightBitmap(flat.candidates, flat.image, flat.variance, flat.output, 2));
    expectEveryPixel(flat.output, Rgb(0.f));
}

// The stages: half the risk smoothing's share before each of its two passes, then the weights'.
TEST(NonLocalMeansStrengthTest, TheProgressSharesFollowTheLevel) {
    struct Case {
        int level;
        float sure;
        float bitmask;
    };
    for (Case const c : {Case{1, 0.005f, 0.01f}, Case{2, 0.03f, 0.05f}}) {
        DenoiserSession session;
        TracingDenoiser denoiser = session.make(SIZE);
        FlatCandidates flat;
        flat.set({0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.1f});
        denoiser.progress.end = 0.5f;
        ASSERT_TRUE(
            denoiser.reduceMultiweightBitmap(flat.candidates, flat.image, flat.variance, flat.output, c.level));
        EXPECT_NEAR(denoiser.progress.end - denoiser.progress.start, c.bitmask, 1e-6f) << c.level;
        EXPECT_NEAR(denoiser.progress.start - 0.5f, 2.f * c.sure, 1e-6f) << c.level;
        EXPECT_EQ(denoiser.lines, (std::vector<std::string>{"Filtering SURE", "Filtering bitmask"}));
    }
}

TEST(NonLocalMeansStrengthTest, ACancelReturnsFalse) {
    DenoiserSession session;
    TracingDenoiser denoiser = session.make(SIZE);
    FlatCandidates flat;
    flat.set({0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.1f});
    session.filters.runState = RunState::CANCELLED;
    EXPECT_FALSE(denoiser.reduceMultiweightBitmap(flat.candidates, flat.image, flat.variance, flat.output, 2));
}

} // namespace
