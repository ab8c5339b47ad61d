#include "renderer/denoising/NlmOutlierRemoval.h"

#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

using OutlierRemoval = NlmOutlierRemoval<Rgb, 5, Rgb, Rgb>;
using Kernel = NlmFilter<Rgb, 5, 3, Rgb, Rgb>;

// A flat grey image of value 1 and variance 0.01, in which tests place their pixels.
struct Scene {
    explicit Scene(Pixel const size) : image(size), variance(size) {
        image.fill(Rgb(1.f));
        variance.fill(Rgb(0.01f));
    }

    void set(int const x, int const y, Rgb const& value, float const pixelVariance = 0.01f) {
        image(x, y) = value;
        variance(x, y) = Rgb(pixelVariance);
    }

    OutlierRemoval filter() const {
        return OutlierRemoval(image.data(), variance.data(), 1.f, 0.01f * 0.01f, 2.0408163f, image.size(), 5.f);
    }

    // The result written into a separate image, as the uniform-error filter runs it.
    NlmBitmap<Rgb> filtered(FilterSession& session) const {
        OutlierRemoval kernel = filter();
        NlmBitmap<Rgb> result(image.size());
        BatchFilter<Rgb, 5, Kernel, Rgb> const rows{&kernel, image.data(), result.data(), image.size(), 0,
                                                    &session.segment};
        parallelFor<int>(0, image.height(), 1, TASK_PRIORITY_NORMAL, session.scheduler, Optional<long long>(), rows);
        return result;
    }

    NlmBitmap<Rgb> image;
    NlmBitmap<Rgb> variance;
};

// The eight neighbours of (cx, cy) get the grey values 1.01 ... 1.08 in a scrambled order.
void scrambledNeighbours(Scene& scene, int const cx, int const cy) {
    int const order[8] = {6, 2, 8, 1, 5, 3, 7, 4};
    int k = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) {
                scene.set(cx + dx, cy + dy, Rgb(1.f + 0.01f * order[k++]));
            }
        }
    }
}

TEST(NlmOutlierRemovalTest, ALoneBrightPixelBecomesTheFifthSmallestNeighbour) {
    FilterSession session;
    Scene scene(Pixel(9, 9));
    scrambledNeighbours(scene, 4, 4);
    // One sample of 1000 among ten gives a mean of about 100 and a variance of about 10000.
    scene.set(4, 4, Rgb(100.f), 10000.f);
    NlmBitmap<Rgb> const result = scene.filtered(session);
    EXPECT_EQ(result(4, 4), Rgb(1.05f));
    // Every other pixel agrees with its neighbours and stays.
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            if (x != 4 || y != 4) {
                EXPECT_EQ(result(x, y), scene.image(x, y)) << x << "," << y;
            }
        }
    }

    // Filtering in place gives the same image.
    OutlierRemoval kernel = scene.filter();
    NlmBitmap<Rgb> inPlace(scene.image.size());
    std::copy(scene.image.data(), scene.image.data() + scene.image.pixelCount(), inPlace.data());
    kernel.image = inPlace.data();
    ASSERT_TRUE(static_cast<Kernel&>(kernel).filterInPlace(inPlace, &session.segment));
    for (std::int64_t i = 0; i < result.pixelCount(); ++i) {
        EXPECT_EQ(inPlace[i], result[i]) << i;
    }
}

TEST(NlmOutlierRemovalTest, APixelFarFromEveryNeighbourIsReplacedEvenWhenAllWeightsVanish) {
    // With a small variance the patch distances to all neighbours are so large that every weight
    // underflows to 0; the pixel is still compared with its neighbours and replaced.
    FilterSession session;
    Scene scene(Pixel(9, 9));
    scrambledNeighbours(scene, 4, 4);
    scene.set(4, 4, Rgb(100.f), 50.f);
    OutlierRemoval const kernel = scene.filter();
    EXPECT_EQ(kernel.getWeight(4 * 9 + 4, 3 * 9 + 4, nullptr)[0], 0.f);
    EXPECT_EQ(scene.filtered(session)(4, 4), Rgb(1.05f));
}

TEST(NlmOutlierRemovalTest, QuietPixelsAndAgreeingPixelsStay) {
    FilterSession session;
    // Zero variance: not noisy, however bright.
    Scene quiet(Pixel(7, 7));
    quiet.set(3, 3, Rgb(100.f), 0.f);
    EXPECT_EQ(quiet.filtered(session)(3, 3), Rgb(100.f));
    // Variance below 1e-4 of the brightness squared.
    Scene borderline(Pixel(7, 7));
    borderline.set(3, 3, Rgb(100.f), 0.9f);
    EXPECT_EQ(borderline.filtered(session)(3, 3), Rgb(100.f));
    // Noisy but close to the neighbours.
    Scene close(Pixel(7, 7));
    close.set(3, 3, Rgb(1.2f), 5.f);
    EXPECT_EQ(close.filtered(session)(3, 3), Rgb(1.2f));
}

TEST(NlmOutlierRemovalTest, OneChannelFarOffIsEnough) {
    FilterSession session;
    Scene scene(Pixel(7, 7));
    scrambledNeighbours(scene, 3, 3);
    scene.set(3, 3, Rgb(1.f, 1.f, 60.f), 50.f);
    EXPECT_EQ(scene.filtered(session)(3, 3), Rgb(1.05f));
}

TEST(NlmOutlierRemovalTest, CornerAndEdgePixelsUseTheNeighboursInsideTheImage) {
    FilterSession session;
    Scene scene(Pixel(8, 6));
    // Corner (0, 0): the largest of its three neighbours.
    scene.set(1, 0, Rgb(1.1f));
    scene.set(0, 1, Rgb(1.3f));
    scene.set(1, 1, Rgb(1.2f));
    scene.set(0, 0, Rgb(80.f), 40.f);
    // Edge (5, 5) on the bottom row: the median of its five.
    scene.set(4, 5, Rgb(1.04f));
    scene.set(6, 5, Rgb(1.02f));
    scene.set(4, 4, Rgb(1.05f));
    scene.set(5, 4, Rgb(1.01f));
    scene.set(6, 4, Rgb(1.03f));
    scene.set(5, 5, Rgb(80.f), 40.f);
    NlmBitmap<Rgb> const result = scene.filtered(session);
    EXPECT_EQ(result(0, 0), Rgb(1.3f));
    EXPECT_EQ(result(5, 5), Rgb(1.03f));
}

TEST(NlmOutlierRemovalTest, ImagesOnePixelWideOrHighStayUnchanged) {
    FilterSession session;
    for (Pixel const size : {Pixel(1, 6), Pixel(6, 1), Pixel(1, 1)}) {
        Scene scene(size);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> uniform(0.f, 100.f);
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                scene.set(x, y, Rgb(uniform(random)), 50.f);
            }
        }
        NlmBitmap<Rgb> const result = scene.filtered(session);
        for (std::int64_t i = 0; i < result.pixelCount(); ++i) {
            EXPECT_EQ(result[i], scene.image[i]) << size.x << "x" << size.y << " at " << i;
        }
    }
}

TEST(NlmOutlierRemovalTest, ACancelledSessionWritesNoRow) {
    FilterSession session;
    Scene scene(Pixel(6, 6));
    scene.set(3, 3, Rgb(100.f), 50.f);
    session.runState = RunState::CANCELLED;
    OutlierRemoval kernel = scene.filter();
    NlmBitmap<Rgb> result(scene.image.size());
    result.fill(Rgb(-1.f));
    BatchFilter<Rgb, 5, Kernel, Rgb> const rows{&kernel, scene.image.data(), result.data(), scene.image.size(), 0,
                                                &session.segment};
    parallelFor<int>(0, 6, 1, TASK_PRIORITY_NORMAL, session.scheduler, Optional<long long>(), rows);
    for (std::int64_t i = 0; i < result.pixelCount(); ++i) {
        EXPECT_EQ(result[i], Rgb(-1.f));
    }
}

} // namespace
