/*
 * Checks the non-local means filter in the two colour forms its callers use, each run through the
 * same templated checks. CallerKernel sets a kernel up on a NoisyScene, and outOfPlace runs it
 * over the rows in parallel into a new image. That result is compared with a scalar reference and
 * then serves as the expected value for the in-place filter; single pixels and single weights are
 * also asked for directly. A kernel reads the image through its own pointer, so a test that
 * filters another buffer must redirect that pointer too.
 */
#include "renderer/denoising/NlmFilter.h"

#include "tests/renderer/denoising/FilterSession.h"
#include "tests/renderer/denoising/NoisyScene.h"
#include "tests/renderer/denoising/WindowFilterReference.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// The colour kernels with one weight for all lanes: the second pass of a scale (5 x 5 window,
// guided by the features) and the filtering of the strength weights (7 x 7 window).
using SecondPass = NlmFilter<Rgb, 7, 3, Rgb, Rgb>;
using Bitmask = NlmFilter<Rgb, 9, 3, Rgb, Rgb>;

// The callers' settings: the second pass without variance cancellation or epsilon, with the
// features and the distance scale 1 / s^2 (s = 0.8 here); the weight filter with both and no
// features.
template <typename Kernel>
struct CallerKernel : Kernel {
    // The kernel is given pointers into the scene, here and for the features below, so the scene
    // must outlive it.
    explicit CallerKernel(NoisyScene const& scene)
        : Kernel(scene.image.data(), scene.variance.data(), SECOND_PASS ? 0.f : 1.f, SECOND_PASS ? 0.f : 1e-6f,
                 SECOND_PASS ? 1.5625f : 1.f, scene.image.size()) {
        this->features = SECOND_PASS ? &scene.features : nullptr;
    }

    // Usable in the constructor above although declared after it, because member function bodies
    // and initialisers see the complete class.
    static constexpr bool SECOND_PASS = std::is_same_v<Kernel, SecondPass>;
};

// WINDOW is deduced from the NlmFilter base when a CallerKernel is passed. The kernel's own image
// pointer must already refer to the same pixels as the image argument.
template <int WINDOW>
NlmBitmap<Rgb> outOfPlace(NlmFilter<Rgb, WINDOW, 3, Rgb, Rgb>& kernel, NlmBitmap<Rgb> const& image,
                          FilterSession& session) {
    NlmBitmap<Rgb> result(image.size());
    BatchFilter<Rgb, WINDOW, NlmFilter<Rgb, WINDOW, 3, Rgb, Rgb>, Rgb> const rows{
        &kernel, image.data(), result.data(), image.size(), 0, &session.segment};
    parallelFor<int>(0, image.height(), 1, TASK_PRIORITY_NORMAL, session.scheduler, Optional<long long>(), rows);
    return result;
}

template <typename Kernel>
void expectReferenceAgreement() {
    FilterSession session;
    NoisyScene const scene(Pixel(23, 19), 13, session);
    CallerKernel<Kernel> kernel(scene);
    NlmBitmap<Rgb> const result = outOfPlace(kernel, scene.image, session);
    WindowFilterReference const reference = WindowFilterReference::oneStrengthOf(kernel, scene.image, scene.variance);
    double largest = 0.0;
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 23; ++x) {
            WindowFilterReference::Result const expected = reference.at(x, y);
            if (expected.quiet) {
                // Where the reference reports a quiet pixel, the filter must hand the input back
                // bit for bit, fourth lane included.
                EXPECT_EQ(std::memcmp(&result(x, y), &scene.image(x, y), sizeof(Rgb)), 0) << x << "," << y;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                double const actual = WindowFilterReference::channel(result(x, y), c);
                // Keeps the largest relative error, so a failure reports one number for the whole
                // image. The division needs reference colours other than 0.
                largest =
                    std::max(largest, std::fabs(actual - expected.colour[0][c]) / std::fabs(expected.colour[0][c]));
            }
        }
    }
    EXPECT_LT(largest, 1e-5);
}

TEST(NlmFilterTest, BothColourInstancesAgreeWithTheScalarReference) {
    expectReferenceAgreement<SecondPass>();
    expectReferenceAgreement<Bitmask>();
}

// The fourth lane is averaged with the colour's weights, but neither the distance nor the noise
// test looks at it.
template <typename Kernel>
void expectFourthLaneOnlyAveraged() {
    FilterSession session;
    NoisyScene scene(Pixel(17, 15), 21, session);
    NlmBitmap<Rgb> withLane(scene.image.size());
    for (std::int64_t p = 0; p < withLane.pixelCount(); ++p) {
        withLane[p] = scene.image[p];
        // Copies red into the fourth lane, so that averaging it with the same weights has to
        // reproduce the red result exactly.
        withLane[p].w = scene.image[p].r;
    }
    CallerKernel<Kernel> plain(scene);
    NlmBitmap<Rgb> const expected = outOfPlace(plain, scene.image, session);
    for (std::int64_t p = 0; p < withLane.pixelCount(); ++p) {
        // Loud noise in the fourth lane of the variance changes nothing either.
        scene.variance[p].w = 100.f;
    }
    CallerKernel<Kernel> lane(scene);
    // The constructor pointed the kernel at scene.image; without this line the patches would be
    // compared on an image other than the one being averaged.
    lane.image = withLane.data();
    NlmBitmap<Rgb> const result = outOfPlace(lane, withLane, session);
    for (std::int64_t p = 0; p < result.pixelCount(); ++p) {
        EXPECT_EQ(result[p].r, expected[p].r) << p;
        EXPECT_EQ(result[p].b, expected[p].b) << p;
        EXPECT_EQ(result[p].w, result[p].r) << p;
    }
}

TEST(NlmFilterTest, TheFourthLaneIsAveragedButNeverCompared) {
    expectFourthLaneOnlyAveraged<SecondPass>();
    expectFourthLaneOnlyAveraged<Bitmask>();
}

// Without variance cancellation or epsilon, where the variance is 0 a patch decides by equality:
// the same patch gives e(0), another one an infinite distance and weight 0.
template <typename Kernel>
void expectZeroVarianceDecidesByEquality() {
    NlmBitmap<Rgb> image(Pixel(14, 14));
    NlmBitmap<Rgb> variance(Pixel(14, 14));
    image.fill(Rgb(0.5f));
    variance.fill(Rgb(0.f));
    // Only the centre has a variance, so the other pixels of p's 3 x 3 patch fall under the
    // zero-variance rule. The odd value at (10, 7) lies 3 columns away, outside that patch and
    // outside the one around (6, 6).
    variance(7, 7) = Rgb(0.01f);
    image(10, 7) = Rgb(0.7f);
    Kernel kernel(image.data(), variance.data(), 0.f, 0.f, 1.f, image.size());
    // Index of pixel (7, 7), row times width plus column: 105. The candidates below are (6, 6) at
    // 90 and (9, 7) at 107.
    int const p = 7 * 14 + 7;
    float const same = kernel.getWeight(p, 6 * 14 + 6, nullptr)[0];
    // Compared with the approximation's own value at 0, so the test does not assume that it
    // returns exactly 1.
    EXPECT_EQ(same, exp2Approx(Float4(0.f))[0]);
    // (9, 7)'s patch holds (10, 7) where p's holds (8, 7), of variance 0.
    EXPECT_EQ(kernel.getWeight(p, 7 * 14 + 9, nullptr)[0], 0.f);
}

TEST(NlmFilterTest, WithoutCancellationOrEpsilonZeroVarianceDecidesByEquality) {
    expectZeroVarianceDecidesByEquality<SecondPass>();
    expectZeroVarianceDecidesByEquality<Bitmask>();
}

template <typename Kernel>
void expectBoundaryCodeInsideToMatch() {
    FilterSession session;
    NoisyScene const scene(Pixel(21, 21), 4, session);
    CallerKernel<Kernel> kernel(scene);
    // The larger kernel reaches 4 pixels to each side, so in a 21 x 21 image columns and rows 4 to
    // 16 are inside. The last two points are corners of that area, where an error of one pixel in
    // the reach would read outside the image.
    for (Pixel const at : {Pixel(10, 10), Pixel(4, 16), Pixel(16, 4)}) {
        Iterator<Rgb const> const it(scene.image.data() + at.y * 21 + at.x);
        Rgb const inside = kernel.computePixel(it, at, scene.image.size());
        Rgb const band = kernel.computePixelAtBoundary(it, at, scene.image.size());
        EXPECT_NEAR(band.r, inside.r, 1e-6f);
        EXPECT_NEAR(band.b, inside.b, 1e-6f);
    }
}

TEST(NlmFilterTest, TheBandsCodeForAPixelInsideGivesTheInteriorResult) {
    expectBoundaryCodeInsideToMatch<SecondPass>();
    expectBoundaryCodeInsideToMatch<Bitmask>();
}

template <typename Kernel>
void expectInPlaceToMatch() {
    FilterSession session;
    NoisyScene scene(Pixel(31, 26), 8, session);
    CallerKernel<Kernel> outside(scene);
    NlmBitmap<Rgb> const expected = outOfPlace(outside, scene.image, session);
    for (int const workers : {1, 3, session.maxWorkers()}) {
        session.setWorkers(workers);
        // A fresh copy for each worker count, because filterInPlace overwrites its input.
        NlmBitmap<Rgb> image(scene.image.size());
        std::memcpy(static_cast<void*>(image.data()), scene.image.data(),
                    std::size_t(image.pixelCount()) * sizeof(Rgb));
        CallerKernel<Kernel> kernel(scene);
        // The kernel must read the very buffer that is being overwritten; left on scene.image it
        // would see untouched pixels and the test would prove nothing about working in place.
        kernel.image = image.data();
        ASSERT_TRUE(kernel.filterInPlace(image, &session.segment));
        // Byte equality shows that no pixel was computed from neighbours that had already been
        // replaced, whatever the number of workers.
        EXPECT_EQ(std::memcmp(image.data(), expected.data(), std::size_t(image.pixelCount()) * sizeof(Rgb)), 0)
            << workers << " workers";
    }
}

TEST(NlmFilterTest, InPlaceEqualsOutOfPlaceForAnyWorkerCount) {
    expectInPlaceToMatch<SecondPass>();
    expectInPlaceToMatch<Bitmask>();
}

} // namespace
