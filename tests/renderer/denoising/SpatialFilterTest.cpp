/*
 * Runs a small summing kernel through SpatialFilter's in-place pass and compares every pixel with
 * the same kernel writing into a separate image. BoxSum records in the fourth lane which of its
 * two operations ran, so the comparison covers the split between interior and boundary as well as
 * the sums. Image sizes and worker counts vary together, because the length of a batch depends on
 * the number of workers. The other tests cover empty images, a throwing row, a cancelled session,
 * and the memory counters and progress reports of a normal pass.
 */
#include "renderer/denoising/SpatialFilter.h"

#include "renderer/api/Logger.h"
#include "renderer/structs/Rgb.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// Sums the 5 x 5 footprint (clipped at the borders) and marks which operation computed the pixel
// in the fourth lane: 1 interior, 2 boundary.
class BoxSum : public SpatialFilter<BoxSum, Rgb, 5, Rgb> {
public:
    // The iterator stands on the pixel itself, so a neighbour lies dy rows of size.x plus dx away.
    // For numbered(Pixel(5, 5)) the pixel (2, 2) adds the indices 0 to 24: r = 300 and b = 25.
    Rgb computePixel(Iterator<Rgb const> const& at, Pixel const position, Pixel const size) {
        ++calls;
        if (position == failingPixel) {
            throw std::runtime_error("row failed");
        }
        Rgb sum;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                sum = sum + at[dy * size.x + dx];
            }
        }
        // This proves the split: the operation may be called only where all 25 neighbours exist.
        // ASSERT would not compile here, as it needs a function returning void.
        EXPECT_TRUE(position.x >= 2 && position.x < size.x - 2 && position.y >= 2 && position.y < size.y - 2);
        sum.w = 1.f;
        return sum;
    }

    // Neighbours outside the image are skipped, not clamped or mirrored: at (0, 0) of a 5 x 5
    // image 9 of the 25 remain, so b = 9. The range test has to come before the read.
    Rgb computePixelAtBoundary(Iterator<Rgb const> const& at, Pixel const position, Pixel const size) {
        ++calls;
        Rgb sum;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                int const x = position.x + dx;
                int const y = position.y + dy;
                if (x >= 0 && x < size.x && y >= 0 && y < size.y) {
                    sum = sum + at[dy * size.x + dx];
                }
            }
        }
        sum.w = 2.f;
        return sum;
    }

    // Atomic because rows on several workers raise it at the same time.
    std::atomic<int> calls{0};
    // A pixel whose computation throws, as a row running out of memory would.
    Pixel failingPixel{-1, -1};
};

NlmBitmap<Rgb> numbered(Pixel const size) {
    NlmBitmap<Rgb> image(size);
    for (std::int64_t i = 0; i < image.pixelCount(); ++i) {
        image[i] = Rgb(float(i), float(i % 7), 1.f);
    }
    return image;
}

// The kernel's result on every pixel, written into a separate image with the row functor.
std::vector<Rgb> outOfPlace(BoxSum& kernel, NlmBitmap<Rgb> const& image, FilterSession& session) {
    std::vector<Rgb> result(image.pixelCount());
    // Source and destination are different buffers, so no row can overwrite input that another
    // still needs. That makes this the expected result.
    BatchFilter<Rgb, 5, BoxSum, Rgb> const rows{&kernel, image.data(),    result.data(), image.size(),
                                                0,       &session.segment};
    parallelFor<int>(0, image.height(), 1, TASK_PRIORITY_NORMAL, session.scheduler, Optional<long long>(), rows);
    return result;
}

TEST(SpatialFilterTest, FilteringInPlaceEqualsFilteringIntoAnotherImage) {
    FilterSession session;
    for (int const workers : {1, 2, session.maxWorkers()}) {
        session.setWorkers(workers);
        for (int const width : {1, 2, 4, 5, 6, 13}) {
            // Heights around whole batches: the ring's slots each take their turn.
            int const batch = BoxSum::batchRows(workers);
            for (int const height :
                 {1, 2, 3, 4, 5, 7, 2 * workers + 1, 3 * workers, 23, batch + 1, 2 * batch + 1, 3 * batch}) {
                NlmBitmap<Rgb> image = numbered(Pixel(width, height));
                BoxSum kernel;
                std::vector<Rgb> const expected = outOfPlace(kernel, image, session);
                // outOfPlace counted its own calls on the same kernel.
                kernel.calls = 0;
                ASSERT_TRUE(kernel.filterInPlace(image, &session.segment));
                EXPECT_EQ(kernel.calls, width * height);
                for (std::int64_t i = 0; i < image.pixelCount(); ++i) {
                    // Both passes add the same neighbours in the same order, so the sums must
                    // match exactly, without a tolerance.
                    ASSERT_EQ(image[i], expected[i]) << workers << " workers " << width << "x" << height << " at " << i;
                    ASSERT_EQ(image[i].w, expected[i].w);
                }
                // With a width of 2B + 1 exactly one pixel of each interior row is an interior pixel.
                if (width == 5 && height > 4) {
                    // Row 2 is an interior row from height 5 on, where 2 < height - 2 first holds.
                    EXPECT_EQ(image(2, 2).w, 1.f);
                    EXPECT_EQ(image(1, 2).w, 2.f);
                    EXPECT_EQ(image(3, 2).w, 2.f);
                }
            }
        }
    }
}

TEST(SpatialFilterTest, EmptyImagesComputeNothing) {
    FilterSession session;
    for (Pixel const size : {Pixel(0, 0), Pixel(0, 7), Pixel(7, 0)}) {
        NlmBitmap<Rgb> image(size);
        BoxSum kernel;
        // Read after the image is made, so that only the filter's own memory can make a
        // difference.
        std::int64_t const before = currentMemory.load();
        EXPECT_TRUE(kernel.filterInPlace(image, &session.segment));
        EXPECT_EQ(kernel.calls, 0);
        EXPECT_EQ(currentMemory.load(), before);
    }
}

TEST(SpatialFilterTest, AThrowingRowLeavesWithTheRingGivenBack) {
    FilterSession session;
    NlmBitmap<Rgb> image = numbered(Pixel(20, 40));
    std::int64_t const before = currentMemory.load();
    BoxSum kernel;
    // Has to be an interior pixel, since only computePixel throws: 2 <= 10 < 18 and 2 <= 25 < 38.
    kernel.failingPixel = Pixel(10, 25);
    EXPECT_THROW(kernel.filterInPlace(image, &session.segment), std::runtime_error);
    EXPECT_EQ(currentMemory.load(), before);
}

TEST(SpatialFilterTest, ACancelledSessionComputesNoPixelAndFails) {
    FilterSession session;
    session.runState = RunState::CANCELLED;
    NlmBitmap<Rgb> image = numbered(Pixel(9, 30));
    BoxSum kernel;
    // The result tells a cancelled pass from one over an empty image, which also computes nothing
    // but returns true.
    EXPECT_FALSE(kernel.filterInPlace(image, &session.segment));
    EXPECT_EQ(kernel.calls, 0);
}

TEST(SpatialFilterTest, TheRingIsCountedWhileItExistsAndTheSegmentFinishes) {
    // Declared before the session, so it outlives the segment that points to it.
    Testing::RecordingLogger logger;
    FilterSession session;
    session.segment.logger = &logger;
    session.segment.open(0.25f);
    std::int64_t const before = currentMemory.load();
    NlmBitmap<Rgb> image = numbered(Pixel(64, 64));
    std::int64_t const withImage = currentMemory.load();
    EXPECT_EQ(withImage - before, std::int64_t(64 * 64 * sizeof(Rgb)));
    BoxSum kernel;
    EXPECT_TRUE(kernel.filterInPlace(image, &session.segment));
    EXPECT_EQ(currentMemory.load(), withImage);
    // The peak must show at least four rows of 64 pixels on top of the image, although the current
    // count is back at withImage by now.
    EXPECT_GE(maxMemory.load(), withImage + std::int64_t(2 * 2 * 64 * sizeof(Rgb)));
    EXPECT_EQ(session.segment.fraction, session.segment.end);
    for (double const report : logger.fractions()) {
        EXPECT_LE(report, 0.25);
    }
}

} // namespace
