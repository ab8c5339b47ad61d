#include "renderer/denoising/OutlierRemoval.h"

#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using Kernel = OutlierRemoval<Rgb, 3>;

constexpr float FACTOR = 5.f;

NlmBitmap<Rgb> filled(Pixel const size, Rgb const& value) {
    NlmBitmap<Rgb> image(size);
    image.fill(value);
    return image;
}

NlmBitmap<Rgb> outOfPlace(NlmBitmap<Rgb> const& image, FilterSession& session) {
    Kernel kernel(FACTOR);
    NlmBitmap<Rgb> result(image.size());
    BatchFilter<Rgb, 3, Kernel, Rgb> const rows{&kernel, image.data(),    result.data(), image.size(),
                                                0,       &session.segment};
    parallelFor<int>(0, image.height(), 1, TASK_PRIORITY_NORMAL, session.scheduler, Optional<long long>(), rows);
    return result;
}

void expectRgb(Rgb const& actual, Rgb const& expected, char const* what) {
    EXPECT_EQ(actual.r, expected.r) << what;
    EXPECT_EQ(actual.g, expected.g) << what;
    EXPECT_EQ(actual.b, expected.b) << what;
}

TEST(OutlierRemovalTest, ALoneBrightPixelIsReplacedAndALoneDarkOneKept) {
    FilterSession session;
    NlmBitmap<Rgb> image = filled(Pixel(7, 7), Rgb(0.5f, 0.4f, 0.3f));
    image(2, 2) = Rgb(9.f, 8.f, 7.f);
    image(4, 4) = Rgb(0.f);
    NlmBitmap<Rgb> const result = outOfPlace(image, session);
    expectRgb(result(2, 2), Rgb(0.5f, 0.4f, 0.3f), "bright");
    expectRgb(result(4, 4), Rgb(0.f), "dark");
}

// Eight equal neighbours a: the reference is a and the spread 0, so the threshold is 0.001. One
// channel over it replaces the whole pixel.
TEST(OutlierRemovalTest, OverEightEqualNeighboursTheThresholdIs0001InAnyChannel) {
    FilterSession session;
    Rgb const a(0.5f, 0.4f, 0.3f);
    struct Case {
        Rgb centre;
        bool replaced;
    };
    Case const cases[] = {
        {a, false},
        {Rgb(0.5f + 0.0009f, 0.4f, 0.3f), false},
        {Rgb(0.5f + 0.0011f, 0.4f, 0.3f), true},
        {Rgb(0.5f, 0.4f, 0.3f + 0.0011f), true},
        {Rgb(0.4f, 0.3f, 0.2f), false},
    };
    for (Case const& c : cases) {
        NlmBitmap<Rgb> image = filled(Pixel(3, 3), a);
        image(1, 1) = c.centre;
        NlmBitmap<Rgb> const result = outOfPlace(image, session);
        expectRgb(result(1, 1), c.replaced ? a : c.centre, "centre");
    }
}

// A corner compares with the largest of its four pixels, an edge pixel with the fifth smallest of
// six; the spread comes from the two (four) lowest.
TEST(OutlierRemovalTest, BorderPixelsCompareWithTheOneAboveTheirMedian) {
    FilterSession session;
    NlmBitmap<Rgb> corner = filled(Pixel(5, 4), Rgb(0.45f));
    corner(1, 1) = Rgb(0.5f);
    // Mean 0.4667: below its largest neighbour, but 0.4 above it in blue.
    corner(0, 0) = Rgb(0.2f, 0.3f, 0.9f);
    expectRgb(outOfPlace(corner, session)(0, 0), Rgb(0.5f), "corner below the largest by mean");

    NlmBitmap<Rgb> edge = filled(Pixel(5, 4), Rgb(0.1f));
    edge(4, 2) = Rgb(0.5f);
    edge(3, 3) = Rgb(2.f);
    NlmBitmap<Rgb> const result = outOfPlace(edge, session);
    // (3, 3) sees 0.1 four times, 0.5 and itself: replaced by the fifth smallest.
    expectRgb(result(3, 3), Rgb(0.5f), "bottom edge spike");
    // (4, 3) sees 0.1, 0.1, 0.5 and 2: the largest of four, 2, is above it.
    expectRgb(result(4, 3), Rgb(0.1f), "corner");
    // (4, 2) is the fifth smallest of its six itself.
    expectRgb(result(4, 2), Rgb(0.5f), "right edge");
}

TEST(OutlierRemovalTest, InAThreeByThreeImageOnlyTheCentreIsInterior) {
    FilterSession session;
    // Every border pixel is a spike over the rest; the interior rule would replace the corners,
    // the border rule (reference the largest of four) keeps them.
    NlmBitmap<Rgb> image = filled(Pixel(3, 3), Rgb(0.1f));
    image(0, 0) = Rgb(0.9f);
    image(2, 2) = Rgb(0.9f);
    NlmBitmap<Rgb> const result = outOfPlace(image, session);
    expectRgb(result(0, 0), Rgb(0.9f), "corner");
    expectRgb(result(2, 2), Rgb(0.9f), "corner");
    expectRgb(result(1, 1), Rgb(0.1f), "centre");
}

// A line of one pixel: its ends (two pixels) stay; inside it the reference is the largest of three.
TEST(OutlierRemovalTest, ImagesOnePixelWideOrHighReadNothingOutside) {
    FilterSession session;
    for (Pixel const size : {Pixel(1, 6), Pixel(6, 1), Pixel(1, 1), Pixel(2, 1)}) {
        NlmBitmap<Rgb> image = filled(size, Rgb(0.1f));
        image[0] = Rgb(5.f);
        image[image.pixelCount() - 1] = Rgb(5.f);
        if (image.pixelCount() >= 6) {
            image[2] = Rgb(0.1f, 0.1f, 0.2f);
            image[3] = Rgb(0.1f, 0.1f, 0.9f);
        }
        NlmBitmap<Rgb> const result = outOfPlace(image, session);
        expectRgb(result[0], image[0], "first end");
        expectRgb(result[image.pixelCount() - 1], image[image.pixelCount() - 1], "last end");
        if (image.pixelCount() >= 6) {
            // Pixel 3's neighbourhood 0.2, 0.9 (itself), 0.1 in blue: its reference is itself.
            expectRgb(result[3], image[3], "spike over a rising neighbour");
            // Pixel 1's neighbourhood 5, 0.1 (itself), 0.2: reference 5, the pixel is far below.
            expectRgb(result[1], image[1], "below its reference");
        }
    }
}

TEST(OutlierRemovalTest, PixelsThatAreNotANumberEndTheSortInside) {
    FilterSession session;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    NlmBitmap<Rgb> image = filled(Pixel(4, 4), Rgb(0.2f));
    image(1, 1) = Rgb(nan, 0.f, 0.f);
    image(2, 1) = Rgb(3.f);
    image(0, 3) = Rgb(nan);
    NlmBitmap<Rgb> const result = outOfPlace(image, session);
    // The sort ends inside the gathered pixels whatever the comparisons say; a flat pixel stays flat.
    expectRgb(result(2, 2), Rgb(0.2f), "flat pixel");
    for (std::int64_t p = 0; p < result.pixelCount(); ++p) {
        EXPECT_TRUE(std::isnan(result[p].r) || result[p].r <= 3.f) << p;
    }
}

TEST(OutlierRemovalTest, InPlaceEqualsOutOfPlaceForEveryWorkerCount) {
    FilterSession session;
    std::mt19937 random(12);
    std::exponential_distribution<float> spiky(4.f);
    for (Pixel const size : {Pixel(37, 29), Pixel(3, 40), Pixel(50, 2)}) {
        NlmBitmap<Rgb> image(size);
        for (std::int64_t p = 0; p < image.pixelCount(); ++p) {
            image[p] = Rgb(spiky(random), spiky(random), spiky(random));
        }
        NlmBitmap<Rgb> const expected = outOfPlace(image, session);
        for (int const workers : {1, 3, session.maxWorkers()}) {
            session.setWorkers(workers);
            NlmBitmap<Rgb> inPlace(size);
            std::memcpy(static_cast<void*>(inPlace.data()), image.data(),
                        std::size_t(image.pixelCount()) * sizeof(Rgb));
            std::int64_t const before = currentMemory.load();
            Kernel kernel(FACTOR);
            ASSERT_TRUE(kernel.filterInPlace(inPlace, &session.segment));
            EXPECT_EQ(currentMemory.load(), before);
            EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), std::size_t(image.pixelCount()) * sizeof(Rgb)), 0)
                << size.x << "x" << size.y << " with " << workers << " workers";
        }
    }
}

TEST(OutlierRemovalTest, ACancelledPassFails) {
    FilterSession session;
    session.runState = RunState::CANCELLED;
    NlmBitmap<Rgb> image = filled(Pixel(8, 8), Rgb(0.5f));
    std::int64_t const before = currentMemory.load();
    Kernel kernel(FACTOR);
    EXPECT_FALSE(kernel.filterInPlace(image, &session.segment));
    EXPECT_EQ(currentMemory.load(), before);
}

} // namespace
