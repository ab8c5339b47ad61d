/*
 * Checks the halving by a three-tap Gaussian and the enlargement by bilinear interpolation.
 * Expected results come from written-out weights, from hand-computed small images and from a
 * serial two-pass reference that the halving has to match bit for bit. The random images fill the
 * fourth lane too, because the comparisons cover whole pixels as raw memory. Calls run on the
 * segment of a local session, and several tests change its worker count between calls to show that
 * the split of the work leaves no trace in the result.
 */
#include "renderer/denoising/Scaling.h"

#include "renderer/denoising/GaussianSeparable.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Registration happens during static initialisation, so the environment is in place before the
// tests start. GoogleTest takes ownership of the object; don't delete it here.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// The same size and seed give the same image within one build. The order in which the three
// constructor arguments draw is unspecified in C++, so tests should compare against the image
// itself and not against literal channel values. An empty size draws nothing.
NlmBitmap<Rgb> randomImage(Pixel const size, unsigned const seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.f, 2.f);
    NlmBitmap<Rgb> image(size);
    for (std::int64_t p = 0; p < image.pixelCount(); ++p) {
        image[p] = Rgb(unit(random), unit(random), unit(random));
        // The fourth lane gets a value as well, since sameBits and the memcmp calls read it.
        image[p].w = unit(random);
    }
    return image;
}

// The size test comes first because the byte count is taken from a alone and could overrun a
// smaller b. Comparing bytes is stricter than ==: 0 and -0 differ, while a NaN equals an identical
// NaN.
bool sameBits(NlmBitmap<Rgb> const& a, NlmBitmap<Rgb> const& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), std::size_t(a.pixelCount()) * sizeof(Rgb)) == 0;
}

TEST(ScalingTest, TheHalvingKernelsWeights) {
    GaussianSeparable<Rgb, 3, 2, 1> const filter(1.f);
    // These are exp(-0.5) = 0.60653 and 1, divided by their sum 1 + 2 * 0.60653 = 2.21306. The
    // three weights add up to 1, which is why a constant image keeps its value at power one.
    EXPECT_FLOAT_EQ(filter.getWeights()[0], 0.27406862f);
    EXPECT_FLOAT_EQ(filter.getWeights()[1], 0.45186275f);
    EXPECT_EQ(filter.getWeights()[2], filter.getWeights()[0]);
    // Stored unsquared whatever the power; squared they are 0.07511361 and 0.2041799.
    GaussianSeparable<Float4, 3, 2, 2> const squared(1.f);
    EXPECT_EQ(squared.getWeights()[1], filter.getWeights()[1]);
    EXPECT_FLOAT_EQ(squared.getWeights()[0] * squared.getWeights()[0], 0.07511361f);
    EXPECT_FLOAT_EQ(squared.getWeights()[1] * squared.getWeights()[1], 0.2041799f);
}

// A single value at input pixel (px, py) of an 8 x 8 image, halved: the output pixels and the
// weights they get.
template <int POWER>
void expectImpulse(Pixel const input, std::vector<std::pair<Pixel, float>> const& expected) {
    FilterSession session;
    NlmBitmap<Rgb> image(Pixel(8, 8));
    image.fill(Rgb(0.f));
    image(input.x, input.y) = Rgb(2.f);
    NlmBitmap<Rgb> const half = Scaling::gaussian<Rgb, 2, POWER>(image, &session.segment);
    ASSERT_EQ(half.size(), Pixel(4, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Output pixels that are not listed must stay at zero, so the test also catches weight
            // that leaks to the wrong place.
            float weight = 0.f;
            for (auto const& [at, w] : expected) {
                weight = at == Pixel(x, y) ? w : weight;
            }
            // The impulse is 2, not 1, to tell squared weights from squared values: at power two
            // the result still grows linearly with the input.
            EXPECT_NEAR(half(x, y).g, 2.f * weight, 1e-7f)
                << input.x << "," << input.y << " power " << POWER << " at " << x << "," << y;
        }
    }
}

TEST(ScalingTest, TwoDimensionalWeightsAroundTheCoarsePixel) {
    // Coarse pixel (2, 1) is centred on input (4, 2), so the impulse gets the centre weight twice:
    // 0.45186275 * 0.45186275 = 0.2041799. No other coarse centre lies within one pixel.
    expectImpulse<1>(Pixel(4, 2), {{Pixel(2, 1), 0.2041799f}});
    // Column 5 lies midway between the centres at columns 4 and 6, so both get 0.27406862 *
    // 0.45186275 = 0.1238414.
    expectImpulse<1>(Pixel(5, 2), {{Pixel(2, 1), 0.1238414f}, {Pixel(3, 1), 0.1238414f}});
    // Both coordinates are odd, so four centres, at columns 2 and 4 and rows 4 and 6, each get
    // 0.27406862 squared.
    expectImpulse<1>(Pixel(3, 5), {{Pixel(1, 2), 0.07511361f},
                                   {Pixel(2, 2), 0.07511361f},
                                   {Pixel(1, 3), 0.07511361f},
                                   {Pixel(2, 3), 0.07511361f}});
    // At power two each weight is the square of its power-one counterpart, here 0.2041799 *
    // 0.2041799 = 0.04168945.
    expectImpulse<2>(Pixel(4, 2), {{Pixel(2, 1), 0.04168945f}});
    expectImpulse<2>(Pixel(4, 3), {{Pixel(2, 1), 0.01533669f}, {Pixel(2, 2), 0.01533669f}});
    expectImpulse<2>(Pixel(3, 3), {{Pixel(1, 1), 0.005642054f},
                                   {Pixel(2, 1), 0.005642054f},
                                   {Pixel(1, 2), 0.005642054f},
                                   {Pixel(2, 2), 0.005642054f}});
}

TEST(ScalingTest, AConstantImageKeepsItsValueAtPowerOneAndScalesBy01256044AtPowerTwo) {
    FilterSession session;
    NlmBitmap<Float4> image(Pixel(7, 6));
    image.fill(Float4(0.5f, 2.f, 8.f, 1.f));
    NlmBitmap<Float4> const values = Scaling::gaussian<Float4, 2, 1>(image, &session.segment);
    NlmBitmap<Float4> const variances = Scaling::gaussian<Float4, 2, 2>(image, &session.segment);
    ASSERT_EQ(values.size(), Pixel(3, 3));
    for (std::int64_t p = 0; p < values.pixelCount(); ++p) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_NEAR(values[p][lane], image[0][lane], 1e-6f * image[0][lane]);
            // The squared weights of one axis add up to 0.2041799 + 2 * 0.07511361 = 0.3544071,
            // and over both axes to its square, 0.1256044.
            EXPECT_NEAR(variances[p][lane], 0.1256044f * image[0][lane], 1e-6f * image[0][lane]);
        }
    }
}

// Mirrored without repeating the edge: in a 2 x 2 image (a b / c d) the neighbours of a beyond
// the border are b, c and d again.
TEST(ScalingTest, ATwoByTwoImageHalvesToOneMirroredPixel) {
    FilterSession session;
    NlmBitmap<Rgb> image(Pixel(2, 2));
    image(0, 0) = Rgb(1.f);
    image(1, 0) = Rgb(10.f);
    image(0, 1) = Rgb(100.f);
    image(1, 1) = Rgb(1000.f);
    NlmBitmap<Rgb> const half = Scaling::gaussian<Rgb, 2, 1>(image, &session.segment);
    ASSERT_EQ(half.size(), Pixel(1, 1));
    // The sample at a counts b and c twice each, 2 * 0.1238414 = 0.2476828, and d four times, 4 *
    // 0.07511361 = 0.3004544. Distinct powers of ten make a mixed-up neighbour show.
    EXPECT_NEAR(half[0].r, 0.2041799f + 0.2476828f * 110.f + 0.3004544f * 1000.f, 1e-3f);
}

TEST(ScalingTest, OddSizesRoundDownAndTheirLastLineHasNoInfluence) {
    FilterSession session;
    NlmBitmap<Rgb> image = randomImage(Pixel(5, 3), 1);
    NlmBitmap<Rgb> const half = Scaling::gaussian<Rgb, 2, 1>(image, &session.segment);
    ASSERT_EQ(half.size(), Pixel(2, 1));
    for (int y = 0; y < 3; ++y) {
        image(4, y) = Rgb(1e6f);
    }
    image(0, 2) = Rgb(1e6f);
    // Column 4 and row 2 lie outside the windows around (0, 0) and (2, 0).
    EXPECT_TRUE(sameBits(Scaling::gaussian<Rgb, 2, 1>(image, &session.segment), half));
}

// The halving written as the two passes over the rows and the columns of the full image, each
// sum from zero in increasing offset, mirrored about the edge pixels.
template <int POWER>
NlmBitmap<Rgb> twoPassHalving(NlmBitmap<Rgb> const& image) {
    GaussianSeparable<Rgb, 3, 2, POWER> const filter(1.f);
    float w[3];
    for (int k = 0; k < 3; ++k) {
        // Squaring each axis weight before the passes gives the square of the two-dimensional
        // weight, because that weight is a product of the two.
        w[k] = POWER == 2 ? filter.getWeights()[k] * filter.getWeights()[k] : filter.getWeights()[k];
    }
    int const width = image.width();
    int const height = image.height();
    // Valid for offsets of one pixel and n of at least 2: -1 becomes 1 and n becomes n - 2. With n
    // = 1 the result would fall outside the image.
    auto const mirror = [](int const i, int const n) { return i < 0 ? -i : i > n - 1 ? 2 * (n - 1) - i : i; };
    std::vector<Float4> rows(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        // Only even columns are filled, as the second pass reads nothing but 2 * x. The others
        // keep unspecified or default content.
        for (int x = 0; x < width; x += 2) {
            // Float addition is not associative, so starting from zero and adding in increasing
            // offset is part of the bit-exact expectation. Reordering the sum could change the
            // last bits.
            Float4 sum = _mm_setzero_ps();
            for (int k = -1; k <= 1; ++k) {
                sum = sum + Float4(w[k + 1]) * image(mirror(x + k, width), y).toFloat4();
            }
            rows[std::size_t(y) * width + x] = sum;
        }
    }
    NlmBitmap<Rgb> half(Pixel(width / 2, height / 2));
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            Float4 sum = _mm_setzero_ps();
            for (int k = -1; k <= 1; ++k) {
                sum = sum + Float4(w[k + 1]) * rows[std::size_t(mirror(2 * y + k, height)) * width + 2 * x];
            }
            // Writes four floats starting at r, thus the fourth lane too, and needs a 16-byte
            // aligned pixel.
            _mm_store_ps(&half(x, y).r, sum);
        }
    }
    return half;
}

TEST(ScalingTest, HalvingIsTheTwoPassFilterBitForBitWithAnyWorkerCount) {
    FilterSession session;
    // The sizes cover an image where both axes mirror at once, odd sizes, a single output row (64
    // x 3 gives 32 x 1) and one large enough to share among workers.
    for (Pixel const size : {Pixel(2, 2), Pixel(9, 7), Pixel(64, 3), Pixel(101, 77)}) {
        NlmBitmap<Rgb> const image = randomImage(size, 7);
        NlmBitmap<Rgb> const expected = twoPassHalving<1>(image);
        NlmBitmap<Rgb> const expectedVariance = twoPassHalving<2>(image);
        for (int const workers : {1, session.maxWorkers()}) {
            session.setWorkers(workers);
            EXPECT_TRUE(sameBits(Scaling::gaussian<Rgb, 2, 1>(image, &session.segment), expected))
                << size.x << "x" << size.y;
            EXPECT_TRUE(sameBits(Scaling::gaussian<Rgb, 2, 2>(image, &session.segment), expectedVariance));
        }
        // The stride-2 filter keeps the same values on its grid of the full-size image.
        NlmBitmap<Rgb> const grid = GaussianSeparable<Rgb, 3, 2, 1>(1.f).getFilteredImage(image, &session.segment);
        ASSERT_EQ(grid.size(), size);
        for (int y = 0; y < size.y / 2; ++y) {
            for (int x = 0; x < size.x / 2; ++x) {
                EXPECT_EQ(std::memcmp(&grid(2 * x, 2 * y), &expected(x, y), sizeof(Rgb)), 0) << x << "," << y;
            }
        }
    }
}

TEST(ScalingTest, AnImageOnePixelWideOrHighHalvesToNothing) {
    FilterSession session;
    std::int64_t const before = currentMemory.load();
    for (Pixel const size : {Pixel(1, 9), Pixel(9, 1), Pixel(1, 1), Pixel(0, 0)}) {
        NlmBitmap<Rgb> const image = randomImage(size, 3);
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // template commas.
        EXPECT_TRUE((Scaling::gaussian<Rgb, 2, 2>(image, &session.segment).isEmpty()));
    }
    NlmBitmap<Rgb> const image = randomImage(Pixel(6, 4), 3);
    {
        NlmBitmap<Rgb> const half = Scaling::gaussian<Rgb, 2, 1>(image, &session.segment);
        NlmBitmap<Rgb> const full = Scaling::bilinear(half, image.size(), &session.segment);
        // Three images are alive here: the 6 x 4 source, the 3 x 2 half and the 6 x 4 enlargement.
        // An exact match means that no working buffer outlives its call.
        EXPECT_EQ(currentMemory.load() - before, (6 * 4 + 3 * 2 + 6 * 4) * std::int64_t(sizeof(Rgb)));
    }
    EXPECT_EQ(currentMemory.load() - before, 6 * 4 * std::int64_t(sizeof(Rgb)));
}

NlmBitmap<Rgb> twoByTwo(Rgb const& a, Rgb const& b, Rgb const& c, Rgb const& d) {
    NlmBitmap<Rgb> image(Pixel(2, 2));
    image(0, 0) = a;
    image(1, 0) = b;
    image(0, 1) = c;
    image(1, 1) = d;
    return image;
}

// Output X samples the source at X / 2 and runs on toward the mirrored neighbour past the end.
TEST(ScalingTest, EnlargingInterpolatesTowardTheMirroredNeighbour) {
    FilterSession session;
    Rgb const a(1.f), b(3.f), c(5.f), d(11.f);
    NlmBitmap<Rgb> const source = twoByTwo(a, b, c, d);
    NlmBitmap<Rgb> const four = Scaling::bilinear(source, Pixel(4, 4), &session.segment);
    // Output 3 samples at 1.5, halfway between b and its mirrored neighbour a: (3 + 1) / 2 = 2.
    float const firstRow[4] = {1.f, 2.f, 3.f, 2.f};
    float const firstColumn[4] = {1.f, 3.f, 5.f, 3.f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(four(i, 0).r, firstRow[i]);
        EXPECT_FLOAT_EQ(four(0, i).r, firstColumn[i]);
    }
    // Between all four: (a + b + c + d) / 4.
    EXPECT_FLOAT_EQ(four(1, 1).r, 5.f);
    NlmBitmap<Rgb> const five = Scaling::bilinear(source, Pixel(5, 5), &session.segment);
    // The factor is 5 / 2 = 2 in integers, so output 4 samples at 2, which mirrors back to source
    // pixel 0.
    float const fiveRow[5] = {1.f, 2.f, 3.f, 2.f, 1.f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(five(i, 0).r, fiveRow[i]);
    }
    EXPECT_FLOAT_EQ(five(4, 4).r, 1.f);
}

TEST(ScalingTest, EveryBlocksFirstPixelIsItsSourcePixelBitForBit) {
    FilterSession session;
    NlmBitmap<Rgb> source = randomImage(Pixel(7, 5), 11);
    // Values that arithmetic may not preserve even at weights 1 and 0: infinity times 0 is NaN, -0
    // plus 0 is 0, and 1e-40 is denormal and vanishes where denormals are flushed.
    source(3, 2) = Rgb(std::numeric_limits<float>::infinity(), -0.f, 1e-40f);
    // Factors 2, 2 and 3; the middle size leaves one column and one row beyond the last full
    // block.
    for (Pixel const target : {Pixel(14, 10), Pixel(15, 11), Pixel(21, 15)}) {
        int const factor = target.x / 7;
        for (int const workers : {1, session.maxWorkers()}) {
            session.setWorkers(workers);
            NlmBitmap<Rgb> const large = Scaling::bilinear(source, target, &session.segment);
            ASSERT_EQ(large.size(), target);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 7; ++x) {
                    EXPECT_EQ(std::memcmp(&large(factor * x, factor * y), &source(x, y), sizeof(Rgb)), 0)
                        << x << "," << y << " into " << target.x << "x" << target.y;
                }
            }
            EXPECT_TRUE(sameBits(large, Scaling::bilinear(source, target, &session.segment)));
        }
    }
}

TEST(ScalingTest, EnlargingBelowTheSizeLimitsStaysInside) {
    FilterSession session;
    // A source one pixel wide is its own neighbour: every row is constant.
    NlmBitmap<Rgb> const column = randomImage(Pixel(1, 3), 5);
    NlmBitmap<Rgb> const wide = Scaling::bilinear(column, Pixel(2, 6), &session.segment);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(wide(1, y).g, wide(0, y).g) << y;
    }
    EXPECT_FLOAT_EQ(wide(0, 1).g, 0.5f * (column[0].g + column[1].g));
    // A target lower than the factor times the source is the top of the full enlargement.
    NlmBitmap<Rgb> const source = randomImage(Pixel(4, 4), 6);
    NlmBitmap<Rgb> const full = Scaling::bilinear(source, Pixel(8, 8), &session.segment);
    NlmBitmap<Rgb> const low = Scaling::bilinear(source, Pixel(8, 5), &session.segment);
    // Both images are 8 wide, so the low one must equal the first 40 pixels of the full one. The
    // factor thus follows the width, 8 / 4 = 2, and not the height, where 5 / 4 gives 1.
    EXPECT_EQ(std::memcmp(low.data(), full.data(), std::size_t(8 * 5) * sizeof(Rgb)), 0);
    // Narrower than the source: factor 1, the source's corner copied.
    NlmBitmap<Rgb> const narrow = Scaling::bilinear(source, Pixel(2, 3), &session.segment);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(std::memcmp(&narrow(x, y), &source(x, y), sizeof(Rgb)), 0);
        }
    }
    // Nothing to interpolate from: zeros.
    NlmBitmap<Rgb> const none = Scaling::bilinear(NlmBitmap<Rgb>(), Pixel(3, 2), &session.segment);
    ASSERT_EQ(none.size(), Pixel(3, 2));
    for (std::int64_t p = 0; p < none.pixelCount(); ++p) {
        EXPECT_EQ(none[p].r, 0.f);
    }
    EXPECT_TRUE(Scaling::bilinear(source, Pixel(0, 5), &session.segment).isEmpty());
}

} // namespace
