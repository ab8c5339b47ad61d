#include "renderer/denoising/NonLocalMeans.h"

#include "base/common/Function.h"
#include "base/image/ImageSaver.h"
#include "base/io/FilePath.h"
#include "renderer/denoising/NlmSettings.h"
#include "tests/renderer/denoising/DenoiserSession.h"
#include "tests/renderer/frameBuffer/FrameBufferFixture.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/FunctionBitmap.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using Mode = Abstract::Adaptivity::RecomputeMode;

constexpr int WIDTH = 32;
constexpr int HEIGHT = 24;
constexpr Pixel SIZE(WIDTH, HEIGHT);

bool isFinite(Rgb const& pixel) {
    return std::isfinite(pixel.r) && std::isfinite(pixel.g) && std::isfinite(pixel.b);
}

// A rendered frame in a frame buffer of the full denoiser's elements: samples of grey radiance
// and guides that follow the same two halves, left and right.
class NonLocalMeansTest : public FrameBufferFixture {
protected:
    NonLocalMeansTest() {
        settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::Full);
        setImageSize(WIDTH, HEIGHT);
        init();
        values.assign(std::size_t(frameBuffer.layout().allElements().size()), Rgb(0.f));
        denoiser.changeCallbacks.add(WeakPtr<Function<void()>>(counter));
    }

    // Every pixel gets `samples` samples of its half's level, spread by `noise` times that level.
    void render(float const noiseLeft, float const noiseRight, int const samples = 8, unsigned const seed = 11) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                bool const left = x < WIDTH / 2;
                float const level = left ? 0.3f : 0.7f;
                float const noise = left ? noiseLeft : noiseRight;
                for (int s = 0; s < samples; ++s) {
                    addSample(x, y, level * (1.f + noise * unit(random)), left ? 0.2f : 0.8f);
                }
            }
        }
    }

    // One sample of grey radiance with the guide value `guide` in all three guides.
    void addSample(int const x, int const y, float const grey, float const guide) {
        auto const elements = frameBuffer.layout().allElements();
        for (int e = 0; e < elements.size(); ++e) {
            std::string const name = String::toNative(elements[e]->getName()).cStr();
            Rgb value(0.f);
            if (name == "SqrBeauty") {
                value = Rgb(grey * grey);
            } else if (name == "VisibleDiffuse" || name == "VisibleNormals" || name == "Hybrid") {
                value = Rgb(guide, 0.5f * guide, 0.25f);
            } else if (name == "SqrVisibleDiffuse" || name == "SqrVisibleNormals" || name == "SqrHybrid") {
                value = Rgb(guide * guide, 0.25f * guide * guide, 0.0625f);
            }
            value.w = 1.f;
            values[std::size_t(e)] = value;
        }
        Iterator<Rgb const> const entries(values.data());
        frameBuffer.film().accumulate(Pixel(x, y), Rgb(grey), 1.f, 1.f, &entries);
    }

    std::vector<float> importanceValues() const {
        return std::vector<float>(denoiser.importance.data(),
                                  denoiser.importance.data() + denoiser.importance.pixelCount());
    }

    void fillImportance(float const value) {
        denoiser.importance.resize(SIZE);
        std::fill(denoiser.importance.data(), denoiser.importance.data() + denoiser.importance.pixelCount(), value);
    }

    std::vector<Rgb> values;
    int changes = 0;
    SharedPtr<Function<void()>> counter = makeWrapperFunctionPtr([this] { ++changes; });
    DenoiserSession session;
    TracingDenoiser denoiser = session.make(SIZE, Flags<NlmFeature>(0xffffu));
};

// Only the error: sqrt of the mean relative error of the display-gamma image over the pixels that
// have one, with the importance and the callbacks left alone. Every pixel has two grey samples,
// 1 and, in every other column, 0.5 (else 1 again, which leaves no variance even after the gamma
// step).
TEST_F(NonLocalMeansTest, ErrorOnlyReturnsTheMeanRelativeErrorAndFiltersNothing) {
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            addSample(x, y, 1.f, 0.5f);
            addSample(x, y, x % 2 == 0 ? 0.5f : 1.f, 0.5f);
        }
    }
    // The noisy half: V = (q^(1/2.2) - (m^(1/2.2))^2) / 1 per channel, with m and q the mean and
    // the mean square of the two samples; its relative error is V / ((m^(1/2.2))^2 + 1e-4).
    double const m = (1.0 + 0.5) / 2.0;
    double const q = (1.0 + 0.25) / 2.0;
    double const gm = std::pow(m, 1.0 / 2.2);
    double const gq = std::pow(q, 1.0 / 2.2);
    double const relative = std::min(1.0, (gq - gm * gm) / (gm * gm + 1e-4));
    fillImportance(2.f);
    float const error = denoiser.recomputeImportance(&frameBuffer, Mode::ErrorOnly);
    EXPECT_NEAR(error, std::sqrt(relative), 1e-3);
    EXPECT_EQ(importanceValues(), std::vector<float>(WIDTH * HEIGHT, 2.f));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(denoiser.lines.empty());
}

TEST_F(NonLocalMeansTest, UpdateSpendsSamplesWhereTheNoiseIs) {
    render(1.f, 0.02f, 12);
    float const error = denoiser.recomputeImportance(&frameBuffer, Mode::Update);
    EXPECT_GT(error, 0.f);
    EXPECT_LT(error, 1.f);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(denoiser.lines, std::vector<std::string>{"Filtering beauty"});
    ASSERT_EQ(denoiser.importance.size(), SIZE);
    double noisy = 0.0;
    double clean = 0.0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            (x < WIDTH / 2 ? noisy : clean) += denoiser.importance(x, y);
        }
    }
    EXPECT_NEAR((noisy + clean) / (WIDTH * HEIGHT), 1.0, 1e-4);
    EXPECT_GT(noisy, 3.0 * clean);
}

// Without variance there is no error, and the importance becomes uniform. Samples of 1 and 0 keep
// the variance exactly 0 through the gamma step.
TEST_F(NonLocalMeansTest, ZeroVarianceGivesErrorZeroAndAUniformImportance) {
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            for (int s = 0; s < 6; ++s) {
                addSample(x, y, x < WIDTH / 2 ? 1.f : 0.f, 0.5f);
            }
        }
    }
    fillImportance(3.f);
    EXPECT_EQ(denoiser.recomputeImportance(&frameBuffer, Mode::Update), 0.f);
    EXPECT_EQ(importanceValues(), std::vector<float>(WIDTH * HEIGHT, 1.f));
    EXPECT_EQ(changes, 1);
}

TEST_F(NonLocalMeansTest, AFrameWithoutTheDenoisersElementsKeepsTheImportanceAndGivesNothing) {
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::None);
    init();
    fillImportance(2.f);
    EXPECT_EQ(denoiser.recomputeImportance(&frameBuffer, Mode::Update), 1.f);
    EXPECT_EQ(importanceValues(), std::vector<float>(WIDTH * HEIGHT, 2.f));
    EXPECT_FALSE(denoiser.filterImage(&frameBuffer, 1.f));
}

// Normals and hybrid widen by 1 / s^2, the diffuse guide by 1 / (textureBlur s)^2; the variance
// cancellation grows by s; floors and prefilter stay. The order is normals, diffuse, hybrid, and a
// guide that is not loaded is left out.
TEST_F(NonLocalMeansTest, TheSensitivityWidensEveryGuideAndTheTextureBlurTheDiffuseOne) {
    session.settings.setValue<SettingId::DenoiseTextureBlur>(2.f);
    TracingDenoiser blurred = session.make(SIZE, Flags<NlmFeature>(0xffffu));
    render(0.5f, 0.5f);
    ASSERT_TRUE(blurred.input.loadFromFramebuffer(&frameBuffer, blurred.input.features, session.filters.scheduler));
    blurred.input.hybrid.reset();
    float const s = 1.5f;
    FeatureStack stack;
    ASSERT_TRUE(blurred.addFeatures(blurred.input.features, stack, s));
    ASSERT_EQ(stack.size(), 2);
    struct Expected {
        FeatureSettings<Rgb> const* settings;
        float distanceFactor;
    };
    Expected const expected[] = {{&NlmSettings::Features::visibleNormals, 1.f / (s * s)},
                                 {&NlmSettings::Features::visibleDiffuse, 1.f / ((2.f * s) * (2.f * s))}};
    for (int i = 0; i < 2; ++i) {
        Feature<Float4> const& feature = stack[i];
        EXPECT_EQ(feature.name(), expected[i].settings->name);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_FLOAT_EQ(feature.distanceScale()[lane], expected[i].settings->distanceScale.r *
                                                               expected[i].distanceFactor)
                << i << " " << lane;
            EXPECT_FLOAT_EQ(feature.varianceCancellation()[lane], expected[i].settings->varianceCancellation.r * s);
            EXPECT_EQ(feature.normalizationFloor()[lane], expected[i].settings->normalizationFloor.r);
        }
        EXPECT_TRUE(feature.prefilter());
    }

    // At s = 1 and textureBlur 1 the built-in values stay as they are.
    EXPECT_EQ(denoiser.textureBlur, 1.f);
    ASSERT_TRUE(denoiser.input.loadFromFramebuffer(&frameBuffer, denoiser.input.features, session.filters.scheduler));
    FeatureStack plain;
    ASSERT_TRUE(denoiser.addFeatures(denoiser.input.features, plain, 1.f));
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(plain[1].distanceScale()[0], NlmSettings::Features::visibleDiffuse.distanceScale.r);
    EXPECT_EQ(plain[2].name(), String("hybrid"));
    EXPECT_EQ(plain[2].distanceScale()[3], NlmSettings::Features::hybrid.distanceScale.w);
}

TEST(NonLocalMeansBeautyNormTest, LanesBelowOneHundredthBecomeOne) {
    Rgb value(0.005f, 0.5f, 0.01f);
    value.w = 2.f;
    Rgb const norm = getBeautyNorm(value, Rgb(7.f));
    EXPECT_EQ(norm.r, 1.f);
    EXPECT_EQ(norm.g, 0.5f);
    EXPECT_EQ(norm.b, 0.01f);
    EXPECT_EQ(norm.w, 2.f);
}

// The whole denoising: the steps in their order, the region's size, the mean kept, the noise
// down, progress from 0 to 0.99 (three guides of 1/60 each, then 0.83 and 0.11), and afterwards
// no working memory but the result's.
TEST_F(NonLocalMeansTest, FilterImageDenoisesAndGivesBackItsMemory) {
    render(0.8f, 0.8f);
    std::int64_t const before = currentMemory.load();
    {
        Optional<NlmBitmap<Rgb>> const result = denoiser.filterImage(&frameBuffer, 1.f);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), SIZE);
        EXPECT_EQ(currentMemory.load(), before + std::int64_t(WIDTH * HEIGHT * sizeof(Rgb)));
        double squaredError = 0.0;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                ASSERT_TRUE(isFinite((*result)(x, y)));
                double const d = double((*result)(x, y).g) - (x < WIDTH / 2 ? 0.3 : 0.7);
                squaredError += d * d;
            }
        }
        // Uniform noise of 0.8 level over 8 samples: sigma^2 = (0.8 level)^2 / 12 / 8 per pixel.
        double const noisyVariance = 0.5 * (0.24 * 0.24 + 0.56 * 0.56) / 12.0 / 8.0;
        EXPECT_LT(squaredError / (WIDTH * HEIGHT), noisyVariance / 4.0);
    }
    EXPECT_EQ(currentMemory.load(), before);
    EXPECT_NEAR(denoiser.progress.end, 3.f / 60.f + 0.83f + 0.11f, 1e-5f);
    std::vector<std::string> expected = {"Filtering with ONE BUFFER", "Smoothing sample variance", "Removing outliers",
                                         "FILTERING LEVEL 2", "Filtering SURE", "Filtering bitmask",
                                         "2nd pass filtering", "Downscaling image", "Smoothing sample variance",
                                         "FILTERING LEVEL 1", "Filtering SURE", "Filtering bitmask",
                                         "Upscaling image", "Merging levels"};
    ASSERT_EQ(denoiser.lines.size(), expected.size() + 1);
    EXPECT_EQ(denoiser.lines.back().rfind("ELAPSED ", 0), 0u);
    denoiser.lines.pop_back();
    EXPECT_EQ(denoiser.lines, expected);

    // A second denoising starts its progress from 0 again.
    ASSERT_TRUE(denoiser.filterImage(&frameBuffer, 1.f));
    EXPECT_NEAR(denoiser.progress.end, 3.f / 60.f + 0.83f + 0.11f, 1e-5f);
}

TEST_F(NonLocalMeansTest, ACancelledDenoisingGivesNothingAndKeepsNoMemory) {
    render(0.8f, 0.8f);
    std::int64_t const before = currentMemory.load();
    session.filters.runState = RunState::CANCELLED;
    EXPECT_FALSE(denoiser.filterImage(&frameBuffer, 1.f));
    EXPECT_EQ(currentMemory.load(), before);

    // A stop does not interrupt a denoising.
    session.filters.runState = RunState::STOPPED;
    EXPECT_TRUE(denoiser.filterImage(&frameBuffer, 1.f));
}

TEST_F(NonLocalMeansTest, OneWorkerAndAllGiveTheSameBits) {
    render(0.8f, 0.5f);
    session.filters.setWorkers(1);
    Optional<NlmBitmap<Rgb>> const one = denoiser.filterImage(&frameBuffer, 1.f);
    session.filters.setWorkers(session.filters.maxWorkers());
    Optional<NlmBitmap<Rgb>> const all = denoiser.filterImage(&frameBuffer, 1.f);
    ASSERT_TRUE(one && all);
    ASSERT_EQ(one->size(), all->size());
    EXPECT_EQ(std::memcmp(one->data(), all->data(), std::size_t(one->pixelCount()) * sizeof(Rgb)), 0);
}

// A pixel that is not a finite number keeps its value and does not spread: every other pixel
// comes out finite.
TEST_F(NonLocalMeansTest, NonFinitePixelsStayPutAndDoNotSpread) {
    NlmBitmap<Rgb> image(SIZE);
    NlmBitmap<Rgb> variance(SIZE);
    std::mt19937 random(2);
    std::normal_distribution<float> normal(0.f, 0.05f);
    for (std::int64_t p = 0; p < image.pixelCount(); ++p) {
        image[p] = Rgb(0.5f + normal(random), 0.5f + normal(random), 0.5f + normal(random));
        variance[p] = Rgb(0.0025f);
    }
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    image(10, 10) = Rgb(nan, 0.5f, 0.5f);
    image(20, 5) = Rgb(infinity);
    DenoiserSession::load(denoiser, image, variance, 8.f);
    NlmBitmap<Rgb> output(SIZE);
    ASSERT_TRUE(denoiser.filter(nullptr, output, 1.f));
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            if ((x == 10 && y == 10) || (x == 20 && y == 5)) {
                continue;
            }
            ASSERT_TRUE(isFinite(output(x, y))) << x << ", " << y;
        }
    }
    EXPECT_TRUE(std::isnan(output(10, 10).r));
    EXPECT_EQ(output(20, 5).g, infinity);
}

// A flat region seen with 4 noisy samples per pixel: the denoised mean stays within the larger of
// 1% and 3 standard errors of the noisy mean, and the pixels' spread falls at least threefold.
TEST_F(NonLocalMeansTest, AFlatRegionKeepsItsMeanAndLosesItsNoise) {
    render(1.f, 1.f, 4);
    // Both halves flat: each is judged on its own, away from the seam between them.
    Optional<NlmBitmap<Rgb>> const result = denoiser.filterImage(&frameBuffer, 1.f);
    ASSERT_TRUE(result);
    ASSERT_TRUE(denoiser.input.loadFromFramebuffer(&frameBuffer, Flags<NlmFeature>(), session.filters.scheduler));
    NlmBitmap<Rgb> const& noisy = denoiser.input.beauty;
    for (int half = 0; half < 2; ++half) {
        double noisySum = 0.0;
        double noisySquares = 0.0;
        double denoisedSum = 0.0;
        double denoisedSquares = 0.0;
        int count = 0;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = half * WIDTH / 2 + 3 * half; x < (half + 1) * WIDTH / 2 - 3 * (1 - half); ++x) {
                ASSERT_TRUE(isFinite((*result)(x, y)));
                double const n = noisy(x, y).g;
                double const d = (*result)(x, y).g;
                noisySum += n;
                noisySquares += n * n;
                denoisedSum += d;
                denoisedSquares += d * d;
                ++count;
            }
        }
        double const noisyMean = noisySum / count;
        double const denoisedMean = denoisedSum / count;
        double const noisySd = std::sqrt(noisySquares / count - noisyMean * noisyMean);
        double const denoisedSd = std::sqrt(std::max(0.0, denoisedSquares / count - denoisedMean * denoisedMean));
        double const standardError = noisySd / std::sqrt(double(count));
        EXPECT_NEAR(denoisedMean, noisyMean, std::max(0.01 * noisyMean, 3.0 * standardError)) << half;
        EXPECT_LT(3.0 * denoisedSd, noisySd) << half;
    }
}

// A saved image: grey noise around `level`, or its square when `squared`.
Testing::FunctionBitmap savedPicture(float const level, bool const squared) {
    return Testing::FunctionBitmap(SIZE, [level, squared](Pixel const position) {
        float const v = level * (1.f + 0.2f * float((position.x * 7 + position.y * 13) % 5 - 2));
        float const value = squared ? v * v * 1.05f : v;
        return Float4(value, value, value, 1.f);
    });
}

// Saved data: a beauty that cannot be read gives nothing; a guide that cannot be read (here its
// squares are missing) is left out, and the beauty is denoised all the same.
TEST_F(NonLocalMeansTest, SavedDataDenoisesTheBeautyAndLeavesOutAGuideThatCannotBeRead) {
    std::int64_t const before = currentMemory.load();
    EXPECT_FALSE(denoiser.filterSavedData(String("/nonexistent/tessra-denoiser"), Pixel(0, 0),
                                          Flags<NlmFeature>(0x7u), 1.f));
    EXPECT_EQ(currentMemory.load(), before);

    TemporaryFolder const folder("tessra-denoiser-saved-data");
    for (auto const& [name, level, squared] : {std::tuple{"beauty.exr", 0.5f, false},
                                                std::tuple{"beautySqr.exr", 0.5f, true},
                                                std::tuple{"visibleNormals.exr", 0.8f, false}}) {
        Testing::FunctionBitmap picture = savedPicture(level, squared);
        saveImage(folder.filePath(name), picture, true, ImageFormat::EXR);
    }
    Optional<NlmBitmap<Rgb>> const result =
        denoiser.filterSavedData(String::fromUtf8(folder.path().string().c_str()), Pixel(0, 0),
                                 Flags<NlmFeature>(NlmFeature::VISIBLE_NORMALS), 1.f);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), SIZE);
    for (std::int64_t p = 0; p < result->pixelCount(); ++p) {
        ASSERT_TRUE(isFinite((*result)[p])) << p;
    }
    EXPECT_NE(std::find(denoiser.lines.begin(), denoiser.lines.end(), "Feature visibleNormals is not loaded"),
              denoiser.lines.end());
}

} // namespace
