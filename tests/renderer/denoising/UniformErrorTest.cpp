/*
 * Builds a small grey frame sample by sample, lets a UniformError estimate its error, importance
 * map and filtered image, and checks them against the known noise of each half. A test first calls
 * render(), which applies the settings, initialises the frame buffer and adds the samples, and
 * then works through estimator(), which creates the object at its first use. The importance starts
 * at 1 everywhere and a callback counts the change notices, so a test can tell an updated map from
 * one that was merely reported on.
 */
#include "renderer/denoising/UniformError.h"

#include "base/common/Function.h"
#include "base/thread/Scheduler.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"
#include "renderer/frame/RunState.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using Mode = Abstract::Adaptivity::RecomputeMode;

constexpr int WIDTH = 24;
constexpr int HEIGHT = 16;

// A rendered frame of grey samples: the left half noisy, the right half nearly clean; optionally a
// few pixels have fewer than 5 samples. The estimator covers the whole image.
class UniformErrorTest : public FrameBufferFixture {
protected:
    // The settings go in before init(), and values is sized after it, because its length is the
    // number of elements in the initialised layout. The fixed seed gives each test the same noise.
    void render(bool const adaptivity, int const filterType, bool const underSampled = false) {
        settings.setValue<SettingId::AdaptivityEnable>(adaptivity);
        settings.setProperty(SettingId::DenoiseFilterType, Property::makeInt(filterType));
        setImageSize(WIDTH, HEIGHT);
        init();
        values.assign(std::size_t(frameBuffer.layout().allElements().size()), Rgb(0.f));
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                int const samples = underSampled && isUnderSampled(x, y) ? 3 : 12;
                // The factor 0.8 spreads the samples over 0.1 to 0.9 and 0.02 over 0.49 to 0.51,
                // so both halves share the mean 0.5 and differ only in noise.
                float const noise = x < WIDTH / 2 ? 0.8f : 0.02f;
                for (int s = 0; s < samples; ++s) {
                    addSample(x, y, 0.5f + noise * (unit(random) - 0.5f));
                }
            }
        }
    }

    // About one pixel in seven, scattered over both halves: x = 0, 7, 14 and 21 in row 0, x = 4,
    // 11 and 18 in row 1.
    static bool isUnderSampled(int const x, int const y) { return (x + 3 * y) % 7 == 0; }

    void addSample(int const x, int const y, float const grey) {
        auto const elements = frameBuffer.layout().allElements();
        // The film gets one entry per element, in the order of the layout. SqrBeauty takes the
        // squared grey with 1 in w; the other elements get zeros in all four lanes.
        for (int e = 0; e < elements.size(); ++e) {
            bool const squared = elements[e]->getName() == String("SqrBeauty");
            values[std::size_t(e)] = squared ? Rgb(grey * grey) : Rgb(0.f);
            values[std::size_t(e)].w = squared ? 1.f : 0.f;
        }
        Iterator<Rgb const> const entries(values.data());
        frameBuffer.film().accumulate(Pixel(x, y), Rgb(grey), 1.f, 1.f, &entries);
    }

    // Created late so that a test can render and set runState first. Later calls return the same
    // object with its importance and callbacks.
    UniformError& estimator() {
        if (!mEstimator) {
            mEstimator.emplace(&scheduler, runState, nullptr, 5u, Bucket(Pixel(0, 0), Pixel(WIDTH, HEIGHT)),
                               Flags<NlmFeature>());
            mEstimator->importance.resize(Pixel(WIDTH, HEIGHT));
            std::fill(mEstimator->importance.data(), mEstimator->importance.data() + WIDTH * HEIGHT, 1.f);
            mEstimator->changeCallbacks.add(WeakPtr<Function<void()>>(counter));
        }
        return *mEstimator;
    }

    std::vector<float> importanceValues() {
        Bitmap<float, false> const& map = estimator().importance;
        return std::vector<float>(map.data(), map.data() + map.pixelCount());
    }

    std::vector<Rgb> values;
    int changes = 0;
    // The estimator receives a weak pointer, so this member has to keep the callback alive.
    SharedPtr<Function<void()>> counter = makeWrapperFunctionPtr([this] { ++changes; });
    Scheduler scheduler{"UniformErrorTest", Scheduler::WORKER_PRIORITY_NORMAL};
    RunState runState;

private:
    // Declared last and therefore destroyed first, while the scheduler it was given still exists.
    Optional<UniformError> mEstimator;
};

TEST_F(UniformErrorTest, UpdateSpendsSamplesWhereTheNoiseIs) {
    render(true, 1);
    float const error = estimator().recomputeImportance(&frameBuffer, Mode::Update);
    EXPECT_GT(error, 0.f);
    EXPECT_LT(error, 1.f);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(estimator().importance.size(), Pixel(WIDTH, HEIGHT));

    double noisy = 0.0;
    double clean = 0.0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            (x < WIDTH / 2 ? noisy : clean) += estimator().importance(x, y);
        }
    }
    EXPECT_NEAR((noisy + clean) / (WIDTH * HEIGHT), 1.0, 1e-5);
    // The mean of 1 makes the total 384, so this asks for more than 320 on the left: a mean above
    // 1.66 there, against one below 0.34 on the right.
    EXPECT_GT(noisy, 5.0 * clean);

    // Reporting only: the same error, the importance kept, the callbacks fired all the same.
    std::vector<float> const before = importanceValues();
    // Exact equality holds the reporting mode to the same computation as the update.
    EXPECT_EQ(estimator().recomputeImportance(&frameBuffer, Mode::ErrorOnly), error);
    EXPECT_EQ(importanceValues(), before);
    EXPECT_EQ(changes, 2);
}

TEST_F(UniformErrorTest, TheImportanceAveragesOneOverWellSampledPixels) {
    render(true, 1, true);
    estimator().recomputeImportance(&frameBuffer, Mode::Update);
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Pixels with 3 samples are left out of the mean below but must still get a positive
            // importance.
            EXPECT_GT(estimator().importance(x, y), 0.f);
            if (!isUnderSampled(x, y)) {
                sum += estimator().importance(x, y);
                ++count;
            }
        }
    }
    EXPECT_NEAR(sum / count, 1.0, 1e-5);
}

TEST_F(UniformErrorTest, AFrameWithoutSamplingStatisticsKeepsTheImportance) {
    render(false, 0);
    // With adaptivity off and filter type 0 the error is reported as exactly 1. The callback still
    // fires once, and filterImage has nothing to return.
    EXPECT_EQ(estimator().recomputeImportance(&frameBuffer, Mode::Update), 1.f);
    EXPECT_EQ(importanceValues(), std::vector<float>(WIDTH * HEIGHT, 1.f));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(estimator().filterImage(&frameBuffer, 1.f));
}

TEST_F(UniformErrorTest, FilterImageRemovesALoneFirefly) {
    render(false, 1);
    // One sample of 500 among the twelve of a clean pixel.
    addSample(18, 8, 500.f);
    Optional<NlmBitmap<Rgb>> const filtered = estimator().filterImage(&frameBuffer, 1.f);
    ASSERT_TRUE(filtered);
    ASSERT_EQ(filtered->size(), Pixel(WIDTH, HEIGHT));
    // Averaged in, the outlier would lift the pixel to about (12 * 0.5 + 500) / 13 = 38.9. The two
    // bounds ask for a value near the 0.5 around it.
    EXPECT_LT((*filtered)(18, 8).r, 1.f);
    EXPECT_GT((*filtered)(18, 8).r, 0.4f);
    // The clean half away from it stays as it was.
    estimator().input.loadFromFramebuffer(&frameBuffer, Flags<NlmFeature>(), scheduler);
    for (int y = 0; y < HEIGHT; ++y) {
        // Starts two columns away from the noisy half and leaves out the 5 x 5 block around (18,
        // 8). Elsewhere the filter must return the input bit for bit, not just nearly.
        for (int x = WIDTH / 2 + 2; x < WIDTH; ++x) {
            if (x < 16 || x > 20 || y < 6 || y > 10) {
                EXPECT_EQ((*filtered)(x, y), estimator().input.beauty(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(UniformErrorTest, ACancelledFilterReturnsNothing) {
    render(false, 1);
    // Set before the first call of estimator(), so the object is created with the cancelled state
    // in place.
    runState = RunState::CANCELLED;
    EXPECT_FALSE(estimator().filterImage(&frameBuffer, 1.f));
}

} // namespace
