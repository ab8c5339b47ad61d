/*
 * Checks the gradient kernel, which adds, for each axis, the smaller of the squared differences to
 * the two neighbours. imageOf builds a four-lane input from a function of x and y, gradientOf runs
 * the kernel over its rows in parallel into a second image, and the tests compare that with values
 * worked out by hand. Border pixels and images too narrow for an inner pixel have tests of their
 * own.
 */
#include "renderer/denoising/Gradient.h"

#include "renderer/denoising/SpatialFilter.h"
#include "tests/renderer/denoising/FilterSession.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

NlmBitmap<Float4> imageOf(Pixel const size, std::function<float(int, int)> const& lane0) {
    NlmBitmap<Float4> image(size);
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            float const v = lane0(x, y);
            // The lanes differ in scale and sign so that mixing them would show: the differences
            // are squared, so 2v gives four times the gradient of v, and -v the same one.
            image(x, y) = Float4(v, 2.f * v, 0.f, -v);
        }
    }
    return image;
}

// The gradient written into a separate image over all rows, as the feature creation runs it.
NlmBitmap<Float4> gradientOf(NlmBitmap<Float4> const& image, FilterSession& session) {
    NlmBitmap<Float4> result(image.size());
    Gradient<Float4> kernel;
    BatchFilter<Float4, 3, Gradient<Float4>, Float4> const rows{&kernel, image.data(), result.data(), image.size(), 0,
                                                                &session.segment};
    // The kernel, both images and rows are handed over by address or reference and are locals or
    // arguments, so every row must be finished when this call returns.
    parallelFor<int>(0, image.height(), 1, TASK_PRIORITY_NORMAL, session.scheduler, Optional<long long>(), rows);
    return result;
}

// Every lane follows lane 0 scaled by (1, 4, 0, 1): the lanes are computed independently.
void expectLanes(Float4 const& value, float const lane0, char const* what, int const x, int const y) {
    EXPECT_FLOAT_EQ(value[0], lane0) << what << " at " << x << "," << y;
    EXPECT_FLOAT_EQ(value[1], 4.f * lane0) << what << " at " << x << "," << y;
    EXPECT_EQ(value[2], 0.f) << what << " at " << x << "," << y;
    EXPECT_FLOAT_EQ(value[3], lane0) << what << " at " << x << "," << y;
}

TEST(GradientTest, KnownImagesGiveTheirGradientEverywhere) {
    struct Case {
        char const* what;
        std::function<float(int, int)> image;
        std::function<float(int, int)> expected;
    };
    // Taking the smaller difference is what makes the step edge vanish: column 3 sees 0 to its
    // left and 4 to its right, so it yields 0. The lone pixel differs by 3 from both neighbours on
    // both axes and yields 9 + 9 = 18, while its neighbours each have a flat side and yield 0.
    Case const cases[] = {
        {"constant", [](int, int) { return 3.f; }, [](int, int) { return 0.f; }},
        {"ramp in x of step 0.5", [](int x, int) { return 0.5f * float(x); }, [](int, int) { return 0.25f; }},
        {"ramp in y of step 2", [](int, int y) { return 2.f * float(y); }, [](int, int) { return 4.f; }},
        {"step edge between columns 3 and 4", [](int x, int) { return x < 4 ? 1.f : 5.f; },
         [](int, int) { return 0.f; }},
        {"lone pixel at (3, 4)", [](int x, int y) { return x == 3 && y == 4 ? 3.f : 0.f; },
         [](int x, int y) { return x == 3 && y == 4 ? 18.f : 0.f; }},
    };
    FilterSession session;
    for (Case const& c : cases) {
        NlmBitmap<Float4> const gradient = gradientOf(imageOf(Pixel(8, 9), c.image), session);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 8; ++x) {
                expectLanes(gradient(x, y), c.expected(x, y), c.what, x, y);
            }
        }
    }
}

TEST(GradientTest, BorderPixelsRepeatTheNearestInnerPixel) {
    FilterSession session;
    Pixel const size(6, 5);
    // Both terms are curved, so the smaller difference grows with x and with y and each inner
    // pixel has its own gradient; a border pixel that copied the wrong one would be noticed.
    NlmBitmap<Float4> const gradient =
        gradientOf(imageOf(size, [](int x, int y) { return float(x * x) + 0.3f * float(y * y * y); }), session);
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            // Clamps to the inner area, columns 1 to 4 and rows 1 to 3: (0, 0) reads (1, 1) and
            // (5, 4) reads (4, 3). The sides must be at least 3, or the clamp bounds would cross.
            Float4 const inner = gradient(std::clamp(x, 1, size.x - 2), std::clamp(y, 1, size.y - 2));
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(gradient(x, y)[lane], inner[lane]) << x << "," << y;
            }
        }
    }
    // The inner pixel (1, 1): x differences 3 and 1, y differences 2.1 and 0.3.
    EXPECT_FLOAT_EQ(gradient(0, 0)[0], 1.f + 0.3f * 0.3f);
}

TEST(GradientTest, NarrowImagesUseOnlyTheAxisWithAnInnerPixel) {
    FilterSession session;
    struct Case {
        Pixel size;
        float expected;
    };
    // Lane 0 is x + 2y: an axis with an inner pixel adds 1 (x) or 4 (y).
    Case const cases[] = {{Pixel(1, 1), 0.f}, {Pixel(2, 2), 0.f}, {Pixel(1, 5), 4.f},
                          {Pixel(7, 2), 1.f}, {Pixel(3, 3), 5.f}};
    for (Case const& c : cases) {
        NlmBitmap<Float4> const gradient =
            gradientOf(imageOf(c.size, [](int x, int y) { return float(x + 2 * y); }), session);
        // Lane 0 is linear, so one value holds for the whole image, borders included. At 7 x 2 no
        // row has neighbours on both sides, so only the x step counts and each pixel yields 1.
        for (std::int64_t p = 0; p < gradient.pixelCount(); ++p) {
            EXPECT_FLOAT_EQ(gradient[p][0], c.expected) << c.size.x << "x" << c.size.y << " at " << p;
        }
    }
}

} // namespace
