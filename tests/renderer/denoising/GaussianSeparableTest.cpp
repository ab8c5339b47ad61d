/*
 * Checks the separable Gaussian blur: its weights, its mirrored borders, images that are empty or
 * smaller than the kernel, and its independence from the number of workers. Each image test owns a
 * FilterSession, whose segment gives getFilteredImage the scheduler to run on. The impulse and
 * correlation tests derive their expected pixels from getWeights, so they check how the weights
 * are applied, while expectKernel checks the weights themselves against fixed numbers.
 */
#include "renderer/denoising/GaussianSeparable.h"

#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment, so nothing here may delete it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

template <typename T, int TAPS>
using Gaussian = GaussianSeparable<T, TAPS, 1, 1>;

// The expected taps are exp(-k * k / (2 * sigma * sigma)) at distance k from the centre, divided
// by their sum. For sigma 0.5 and 3 taps the outer value is exp(-2) = 0.135335 and the sum
// 1.270671, which gives 0.106507 outside and 0.786986 in the middle.
template <int TAPS>
void expectKernel(float const sigma, std::vector<float> const& expected) {
    Gaussian<float, TAPS> const filter(sigma);
    ASSERT_EQ(expected.size(), std::size_t(TAPS));
    float sum = 0.f;
    for (int k = 0; k < TAPS; ++k) {
        EXPECT_NEAR(filter.getWeights()[k], expected[k], 2e-6f) << "sigma " << sigma << " tap " << k;
        // Exact on purpose: mirrored taps must be the same float, not just close.
        EXPECT_EQ(filter.getWeights()[k], filter.getWeights()[TAPS - 1 - k]);
        sum += filter.getWeights()[k];
    }
    EXPECT_NEAR(sum, 1.f, 1e-6f);
}

TEST(GaussianSeparableTest, Kernels) {
    expectKernel<3>(0.5f, {0.106507f, 0.786986f, 0.106507f});
    expectKernel<3>(0.75f, {0.225610f, 0.548780f, 0.225610f});
    expectKernel<5>(1.25f, {0.0924212f, 0.241376f, 0.332406f, 0.241376f, 0.0924212f});
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((Gaussian<Rgb, 3>(0.75f).getSigma()), 0.75f);
}

// Takes the values row by row; the vector must hold at least width * height of them.
Bitmap<float, false> image(int const width, int const height, std::vector<float> const& values) {
    Bitmap<float, false> bitmap(Pixel(width, height));
    for (int i = 0; i < width * height; ++i) {
        bitmap[i] = values[i];
    }
    return bitmap;
}

// Seven taps reach 3 pixels to each side. With the impulse at pixel 0, pixel x meets it once,
// through tap 3 - x, because -1 mirrors to 1 and not to 0. Were the edge repeated, row[0] would be
// w[3] + w[2].
TEST(GaussianSeparableTest, ImpulsesAtTheEdgeAreReflectedWithoutRepeatingTheEdge) {
    FilterSession session;
    Gaussian<float, 7> const filter(1.75f);
    float const* const w = filter.getWeights();
    int const n = 9;
    std::vector<float> first(n, 0.f);
    first[0] = 1.f;
    Bitmap<float, false> const row = filter.getFilteredImage(image(n, 1, first), &session.segment);
    for (int x = 0; x < n; ++x) {
        // A one-row image: the column pass of a single pixel leaves it as the row pass made it.
        EXPECT_FLOAT_EQ(row[x], x <= 3 ? w[3 - x] : 0.f) << x;
    }
    std::vector<float> second(n, 0.f);
    second[1] = 1.f;
    Bitmap<float, false> const column = filter.getFilteredImage(image(1, n, second), &session.segment);
    // Row 0 meets pixel 1 directly through tap 4 and again through tap 2, whose row -1 mirrors to
    // 1. Row 1 meets it through the centre tap 3 and through tap 1, which also falls on row -1.
    EXPECT_FLOAT_EQ(column[0], w[2] + w[4]);
    EXPECT_FLOAT_EQ(column[1], w[1] + w[3]);
}

TEST(GaussianSeparableTest, ConstantImagesStayConstantAtEverySize) {
    // Lines of r + 1 pixels (8 x 8 for 15 taps) and shorter ones (down to one pixel) keep every
    // tap inside the line.
    FilterSession session;
    // Radius 7: on a line of 3 pixels, one reflection takes -7 to 7, which is still outside, so
    // short lines need more than the plain mirror.
    Gaussian<float, 15> const wide(3.75f);
    Gaussian<Rgb, 3> const narrow(0.5f);
    for (Pixel const size : {Pixel(8, 8), Pixel(3, 5), Pixel(1, 1), Pixel(1, 20), Pixel(20, 2), Pixel(40, 9)}) {
        Bitmap<float, false> const constant = image(size.x, size.y, std::vector<float>(size.x * size.y, 0.25f));
        Bitmap<float, false> const result = wide.getFilteredImage(constant, &session.segment);
        ASSERT_EQ(result.size(), size);
        for (int i = 0; i < size.x * size.y; ++i) {
            EXPECT_NEAR(result[i], 0.25f, 1e-6f) << size.x << "x" << size.y << " at " << i;
        }
        Bitmap<Rgb, false> colours(size);
        for (int i = 0; i < size.x * size.y; ++i) {
            colours[i] = Rgb(1.f, 2.f, 3.f);
            colours[i].w = 4.f;
        }
        Bitmap<Rgb, false> const blurred = narrow.getFilteredImage(colours, &session.segment);
        for (int i = 0; i < size.x * size.y; ++i) {
            EXPECT_NEAR(blurred[i].r, 1.f, 1e-6f);
            EXPECT_NEAR(blurred[i].b, 3.f, 1e-6f);
            // The fourth lane is blurred like the colour.
            EXPECT_NEAR(blurred[i].w, 4.f, 1e-5f);
        }
    }
}

TEST(GaussianSeparableTest, AnEmptyImageGivesAnEmptyResult) {
    FilterSession session;
    Bitmap<float, false> const empty;
    Bitmap<float, false> const result = Gaussian<float, 5>(1.25f).getFilteredImage(empty, &session.segment);
    EXPECT_EQ(result.pixelCount(), 0);
    EXPECT_EQ(result.data(), nullptr);
}

TEST(GaussianSeparableTest, MatchesTheMirroredTwoDimensionalCorrelation) {
    FilterSession session;
    Gaussian<float, 5> const filter(1.25f);
    float const* const w = filter.getWeights();
    int const width = 11;
    int const height = 7;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    std::vector<float> values(width * height);
    for (float& v : values) {
        v = uniform(random);
    }
    Bitmap<float, false> const result = filter.getFilteredImage(image(width, height, values), &session.segment);
    // One reflection is enough here, as both sides exceed the radius of 2: for n = 7, -2 becomes 2
    // and 8 becomes 4.
    auto mirror = [](int t, int const n) { return t < 0 ? -t : t > n - 1 ? 2 * (n - 1) - t : t; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double expected = 0.0;
            for (int j = -2; j <= 2; ++j) {
                for (int i = -2; i <= 2; ++i) {
                    // Weights multiply and each axis mirrors on its own, so this double sum equals
                    // a row pass followed by a column pass.
                    expected += double(w[j + 2]) * w[i + 2] * values[mirror(y + j, height) * width + mirror(x + i, width)];
                }
            }
            EXPECT_NEAR(result(x, y), expected, 1e-5) << x << "," << y;
        }
    }
}

TEST(GaussianSeparableTest, ResultsDoNotDependOnTheThreadCount) {
    FilterSession session;
    int const width = 197;
    int const height = 61;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(0.f, 10.f);
    Bitmap<Rgb, false> colours(Pixel(width, height));
    for (int i = 0; i < width * height; ++i) {
        colours[i] = Rgb(uniform(random), uniform(random), uniform(random));
        colours[i].w = uniform(random);
    }
    Gaussian<Rgb, 3> const filter(0.75f);
    session.setWorkers(1);
    Bitmap<Rgb, false> const single = filter.getFilteredImage(colours, &session.segment);
    session.setWorkers(session.maxWorkers());
    for (int run = 0; run < 3; ++run) {
        Bitmap<Rgb, false> const all = filter.getFilteredImage(colours, &session.segment);
        // Compares bytes, so all lanes must match exactly; the repeated runs give the scheduler a
        // chance to hand out the work differently.
        EXPECT_EQ(std::memcmp(single.data(), all.data(), sizeof(Rgb) * width * height), 0) << run;
    }
}

} // namespace
