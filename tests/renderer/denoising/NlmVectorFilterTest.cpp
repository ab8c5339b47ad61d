/*
 * Checks the filter that treats the four lanes of a Float4 image as separate channels, each with
 * its own weights. Guide makes a reproducible noisy image with its variance and hands out a filter
 * pointing at both. The main test compares the filter's result, written to a second image, with a
 * plain double-precision reference; that route then serves as the expected value for filtering in
 * place. Further tests cover quiet pixels, cancellation and terms of the form 0 / 0.
 */
#include "renderer/denoising/NlmVectorFilter.h"

#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using VectorFilter = NlmVectorFilter<Float4, 11, 5>;
using Kernel = NlmFilter<Float4, 11, 5, Float4, Float4>;

// The factor k in the weight e^(-k * D): a mean patch term of 0.1 gives e^-1.11, about 0.33.
constexpr float STRENGTH = 11.111111f;

// A noisy guide: smooth waves with noise of about the variance given beside them; some lanes of
// some pixels have variance 0, and so are quiet in that lane.
struct Guide {
    // The same size and seed give the same guide, which the in-place test relies on to recreate
    // its input.
    explicit Guide(Pixel const size, unsigned const seed = 7) : image(size), variance(size) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        std::normal_distribution<float> noise(0.f, 0.05f);
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                float lanes[4];
                float variances[4];
                for (int lane = 0; lane < 4; ++lane) {
                    float const wave = 0.5f + 0.1f * std::sin(0.15f * float(x + lane) + 0.1f * float(y));
                    lanes[lane] = wave + noise(random);
                    // The noise has a standard deviation of 0.05, so its true variance is 0.0025.
                    // The stated one varies between 0.5 and 1.5 times that, and about one lane in
                    // fifty gets 0.
                    variances[lane] = unit(random) < 0.02f ? 0.f : 0.0025f * (0.5f + unit(random));
                }
                image(x, y) = Float4(lanes[0], lanes[1], lanes[2], lanes[3]);
                variance(x, y) = Float4(variances[0], variances[1], variances[2], variances[3]);
            }
        }
    }

    // The filter reads this guide's images through pointers, so it must not outlive the guide.
    VectorFilter filter() const {
        return VectorFilter(image.data(), variance.data(), 1.f, 1e-6f, STRENGTH, image.size());
    }

    NlmBitmap<Float4> image;
    NlmBitmap<Float4> variance;
};

// The filter written from first principles, with the library exponential: lane by lane the mean of
// the neighbours in the 7 x 7 window inside the image, each weighted by e^(-k * D) for the mean
// patch term D over the 5 x 5 offsets at which both patches lie inside the image.
float reference(Guide const& guide, int const x, int const y, int const lane) {
    int const width = guide.image.width();
    int const height = guide.image.height();
    auto const g = [&](int px, int py) { return guide.image(px, py)[lane]; };
    auto const v = [&](int px, int py) { return guide.variance(px, py)[lane]; };
    bool noisy = false;
    for (int l = 0; l < 4; ++l) {
        float const value = guide.image(x, y)[l];
        // One noisy lane is enough to have all four lanes filtered. The comparison is strict, so a
        // black lane with variance 0 counts as quiet.
        noisy = noisy || 1e-4f * value * value < guide.variance(x, y)[l];
    }
    if (!noisy) {
        return g(x, y);
    }
    double weighted = 0.0;
    double weights = 0.0;
    for (int qy = std::max(0, y - 3); qy <= std::min(height - 1, y + 3); ++qy) {
        for (int qx = std::max(0, x - 3); qx <= std::min(width - 1, x + 3); ++qx) {
            double sum = 0.0;
            int count = 0;
            for (int oy = -2; oy <= 2; ++oy) {
                for (int ox = -2; ox <= 2; ++ox) {
                    int const ax = x + ox, ay = y + oy, bx = qx + ox, by = qy + oy;
                    // An offset is dropped when either patch leaves the image, and it is not
                    // counted, so border pixels average over fewer terms. Offset (0, 0) is inside
                    // for both, which keeps count above 0.
                    if (ax < 0 || ay < 0 || bx < 0 || by < 0 || ax >= width || bx >= width || ay >= height ||
                        by >= height) {
                        continue;
                    }
                    double const d = double(g(ax, ay)) - g(bx, by);
                    double const va = v(ax, ay), vb = v(bx, by);
                    // The noise's share of the squared difference is subtracted and the rest put
                    // in units of the variance. For d = 0.1 and both variances 0.0025 this is
                    // (0.01 - 0.005) / 0.005001, about 1. If va is 0, the cap of 1000 * va removes
                    // vb as well and the divisor is just 1e-6.
                    double const term = (d * d - (va + std::min(va, vb))) / (1e-6 + va + std::min(vb, 1000.0 * va));
                    // Differences smaller than the noise explains would be negative and could push
                    // a weight above 1, so they count as 0.
                    sum += std::max(0.0, term);
                    ++count;
                }
            }
            double const w = std::exp(-double(STRENGTH) * sum / count);
            weighted += w * g(qx, qy);
            weights += w;
        }
    }
    // The pixel itself is among its neighbours with distance 0 and weight 1, so the divisor is at
    // least 1.
    return float(weighted / weights);
}

NlmBitmap<Float4> filteredOutOfPlace(Guide const& guide, FilterSession& session) {
    VectorFilter kernel = guide.filter();
    NlmBitmap<Float4> result(guide.image.size());
    // Rows are read from the guide and written to a separate image, so no row can pick up a
    // neighbour that is already filtered.
    BatchFilter<Float4, 11, Kernel, Float4> const rows{&kernel, guide.image.data(), result.data(), guide.image.size(),
                                                       0, &session.segment};
    parallelFor<int>(0, guide.image.height(), 1, TASK_PRIORITY_NORMAL, session.scheduler, Optional<long long>(),
                     rows);
    return result;
}

TEST(NlmVectorFilterTest, EveryLaneIsTheMeanOfItsNeighboursWeightedByItsOwnPatchDistance) {
    FilterSession session;
    // 14 x 13 has interior pixels (band 5) and every kind of clipped border pixel.
    Guide const guide(Pixel(14, 13));
    NlmBitmap<Float4> const result = filteredOutOfPlace(guide, session);
    int filtered = 0;
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 14; ++x) {
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_NEAR(result(x, y)[lane], reference(guide, x, y, lane), 2e-4f) << x << "," << y << " lane " << lane;
            }
            filtered += std::fabs(result(x, y)[0] - guide.image(x, y)[0]) > 1e-3f;
        }
    }
    // More than half of the pixels must really have moved in lane 0, which rules out agreement by
    // both sides merely copying the input.
    EXPECT_GT(filtered, 13 * 14 / 2);
}

TEST(NlmVectorFilterTest, APixelQuietInEveryLaneIsKeptExactly) {
    FilterSession session;
    Guide guide(Pixel(12, 12));
    guide.image(6, 6) = Float4(0.5f, 0.25f, 0.f, 1.f);
    // Each lane is quiet for its own reason. Lane 1, for example, has the limit 1e-4 * 0.25^2 =
    // 6.25e-6, above its variance of 1e-8, and lane 2 compares 0 with 0.
    guide.variance(6, 6) = Float4(0.f, 1e-8f, 0.f, 1e-5f);
    guide.image(0, 11) = Float4(0.125f);
    guide.variance(0, 11) = Float4(0.f);
    NlmBitmap<Float4> const result = filteredOutOfPlace(guide, session);
    for (Pixel const at : {Pixel(6, 6), Pixel(0, 11)}) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(result(at.x, at.y)[lane], guide.image(at.x, at.y)[lane]) << at.x << "," << at.y;
        }
    }
}

TEST(NlmVectorFilterTest, InPlaceEqualsOutOfPlaceForAnyWorkerCount) {
    FilterSession session;
    // The last two sizes are narrower than the window of 11 in one direction, so they have no
    // interior pixels at all.
    for (Pixel const size : {Pixel(23, 31), Pixel(4, 40), Pixel(40, 3)}) {
        Guide const guide(size, 11);
        NlmBitmap<Float4> const expected = filteredOutOfPlace(guide, session);
        for (int const workers : {1, 3, session.maxWorkers()}) {
            session.setWorkers(workers);
            // Filtering in place overwrites the input, so each worker count needs a fresh guide.
            Guide inPlace(size, 11);
            VectorFilter kernel = inPlace.filter();
            ASSERT_TRUE(kernel.filterInPlace(inPlace.image, &session.segment));
            for (std::int64_t p = 0; p < expected.pixelCount(); ++p) {
                for (int lane = 0; lane < 4; ++lane) {
                    ASSERT_EQ(inPlace.image[p][lane], expected[p][lane])
                        << size.x << "x" << size.y << ", " << workers << " workers, pixel " << p;
                }
            }
        }
    }
}

TEST(NlmVectorFilterTest, ACancelledSessionReportsFailure) {
    FilterSession session;
    // Set before the filter starts, so the whole call runs in a cancelled session.
    session.runState = RunState::CANCELLED;
    Guide guide(Pixel(16, 16));
    VectorFilter kernel = guide.filter();
    EXPECT_FALSE(kernel.filterInPlace(guide.image, &session.segment));
}

TEST(NlmVectorFilterTest, WithoutVarianceCancellationOrEpsilonZeroOverZeroCountsAsNoDistance) {
    FilterSession session;
    NlmBitmap<Float4> image(Pixel(12, 12));
    NlmBitmap<Float4> variance(Pixel(12, 12));
    image.fill(Float4(0.5f));
    // This lane also makes the centre noisy (0.01 against a limit of 2.5e-5); otherwise the pixel
    // would be kept and no weights would matter.
    variance.fill(Float4(0.f));
    // Only lane 0 of the centre is noisy; every other term of every patch pair is 0 / 0.
    variance(6, 6) = Float4(0.01f, 0.f, 0.f, 0.f);
    VectorFilter kernel(image.data(), variance.data(), 0.f, 0.f, STRENGTH, image.size());
    // The two indices are row-major positions: the centre (6, 6) and its neighbour (7, 5).
    Float4 const weight = kernel.getWeight(6 * 12 + 6, 5 * 12 + 7, nullptr);
    // The weight for distance 0, sent through the same approximation as the filter's, so the test
    // does not depend on that giving exactly 1. The factor log2e turns a power of e into a power
    // of 2.
    Float4 const none = exp2Approx(-Float4(0.f) * Float4(log2e));
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(weight[lane], none[lane]) << "lane " << lane;
    }
    ASSERT_TRUE(kernel.filterInPlace(image, &session.segment));
    for (int lane = 0; lane < 4; ++lane) {
        // Any finite weights average a uniform image to 0.5, so a NaN from 0 / 0 reaching the sums
        // would show up here.
        EXPECT_FLOAT_EQ(image(6, 6)[lane], 0.5f) << "lane " << lane;
    }
}

} // namespace
