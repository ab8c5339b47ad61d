#include "renderer/renderers/ProgressiveRenderer.h"
#include "renderer/denoising/Adaptivity.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

// A furnace session of the size with the pass limit.
struct Furnace : RenderSession {
    Furnace(int const width, int const height, int const passes) : RenderSession(width, height) {
        setInt(SettingId::ProgressivePassLimit, passes);
        addFurnace();
    }
};

// The expected beauty of the furnace: what the walls emit, seen through the albedo's series.
double furnaceRadiance(RenderSession& session) {
    ShadeResult const seen = session.shade(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f), false);
    Float4 const rgb = linWideRGB2linRGBMatrix.transformPoint(seen.emission.toFloat4());
    double const albedo = session.walls->data.diffuse.wideAlbedo.g;
    return double(rgb[1]) / (1. - albedo);
}

// An estimator that reports scripted errors (the last one for ever) and records its calls.
class ScriptedAdaptivity : public Abstract::Adaptivity {
public:
    ScriptedAdaptivity(unsigned const interval, Bucket const& region, std::vector<float> errors, Stats const& stats)
        : Adaptivity(interval, region, Flags<NlmFeature>(), "scripted"), mErrors(std::move(errors)), mStats(stats) {
        adaptivityEnabled = true;
    }

    float recomputeImportance(FrameBuffer const*, RecomputeMode const mode) override {
        modes.push_back(mode);
        passesSeen.push_back(input.passes);
        passesCounted.push_back(mStats.getStatistic(Statistic::PASSES));
        float const error = mErrors[std::min(modes.size(), mErrors.size()) - 1];
        return error;
    }
    Optional<NlmBitmap<Rgb>> filterImage(FrameBuffer const*, float) override { return Optional<NlmBitmap<Rgb>>(); }

    std::vector<RecomputeMode> modes;
    std::vector<int> passesSeen;
    std::vector<std::uint64_t> passesCounted;

private:
    std::vector<float> mErrors;
    Stats const& mStats;
};

} // namespace

// Every pass gives every pixel of the region one sample; the pass counters of all workers add up
// to the limit, also when the region is far smaller than the workers' chunks together.
TEST(ProgressiveRendererTest, PassLimitGivesEveryPixelItsSamples) {
    Furnace furnace(16, 16, 3);
    furnace.prepare();
    furnace.render();
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 3u);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 768u);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(furnace.beauty(x, y).w, 3.f) << x << ", " << y;
        }
    }
    EXPECT_EQ(furnace.session.runState.load(), RunState::RUNNING);
}

// The batch is framed by two debug lines; the reporting worker logs the pass message of its first
// chunk at once. Which chunk the reporting worker claims first depends on when the others start, so
// one worker renders here: its first chunk is the first of the first pass.
TEST(ProgressiveRendererTest, ReportingWorkerLogsThePassAtOnce) {
    WorkerLimit const limit(1);
    Furnace furnace(64, 64, 2);
    furnace.prepare();
    furnace.render();
    std::vector<std::string> const texts = furnace.logger.lines();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), "ProgressiveRenderer: run to run:");
    EXPECT_EQ(furnace.logger.types().front(), LogMessage::Type::Debug);
    EXPECT_EQ(texts[1], "Pass 1/2");
    EXPECT_EQ(furnace.logger.types()[1], LogMessage::Type::Progress);
    EXPECT_EQ(texts.back(), "NEXT_RUN");
    ASSERT_FALSE(furnace.logger.fractions().empty());
    EXPECT_EQ(furnace.logger.fractions().front(), 0.);
}

// A tiny region rendered for many passes by all workers: no sample is lost to two workers adding
// to one pixel at once, and each pixel's samples arrive in pass order.
TEST(ProgressiveRendererTest, SmallRegionLosesNoSampleToConcurrentPasses) {
    Furnace furnace(3, 2, 400);
    furnace.prepare();
    furnace.render();
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 400u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(furnace.beauty(x, y).w, 400.f) << x << ", " << y;
        }
    }
}

// The same seed gives the same image bit for bit with one worker and with all of them.
TEST(ProgressiveRendererTest, OneWorkerAndAllWorkersGiveTheSameImage) {
    int const workers = TestScheduler::instance()->parallelWorkerThreadsCount();
    int const width = 100;
    int const height = (1000 * workers + width - 1) / width;
    auto const renderWith = [&](int const count) {
        WorkerLimit const limit(count);
        Furnace furnace(width, height, 2);
        furnace.prepare();
        furnace.render();
        std::vector<Rgb> image;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                image.push_back(furnace.beauty(x, y));
            }
        }
        return image;
    };
    std::vector<Rgb> const single = renderWith(1);
    std::vector<Rgb> const all = renderWith(workers);
    ASSERT_EQ(single.size(), all.size());
    EXPECT_EQ(std::memcmp(single.data(), all.data(), single.size() * sizeof(Rgb)), 0);
}

// A time limit ends an unlimited render once it has passed and marks the session stopped. How soon
// after the limit the render ends, and how many passes it rendered by then, depend on the machine's
// load and are not asserted: a render that ignored its limit would never end, which fails the test
// by its timeout.
TEST(ProgressiveRendererTest, TimeLimitStopsTheRender) {
    Furnace furnace(64, 64, 0);
    furnace.setInt(SettingId::ProgressiveTimeLimit, 1000);
    furnace.prepare();
    auto const start = std::chrono::steady_clock::now();
    furnace.render();
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.99);
    EXPECT_EQ(furnace.session.runState.load(), RunState::STOPPED);
}

// A cancel ends a render whatever its limits, and neither a limit nor the workers turn it into a
// stop. The furnace's walls cancel the run the first time the render shades them (CancellingColour):
// a render that heeds the cancel ends the visits under way and starts none, keeping less than a pass
// of samples; one that ignored it until its limit would keep every pass of its pass limit, or, with
// no pass limit, run on until the test's timeout (CANCEL_LIMITS).
TEST(ProgressiveRendererTest, CancelStaysCancelled) {
    constexpr int SIZE = 64;
    for (CancelLimits const& limits : CANCEL_LIMITS) {
        SCOPED_TRACE(limits.name);
        RenderSession furnace(SIZE, SIZE);
        CancellingColour const walls(furnace.session.runState, 0.5f);
        furnace.addFurnace(1.f, 0.5f, walls.map());
        furnace.setInt(SettingId::ProgressivePassLimit, limits.passes);
        furnace.setInt(SettingId::ProgressiveTimeLimit, limits.timeMs);
        furnace.prepare();
        walls.arm();
        furnace.render();
        EXPECT_TRUE(walls.cancelled());
        EXPECT_EQ(furnace.session.runState.load(), RunState::CANCELLED);
        EXPECT_LT(furnace.statistic(Statistic::SAMPLES), std::uint64_t(SIZE * SIZE));
    }
}

// A render that starts stopped or cancelled shades nothing.
TEST(ProgressiveRendererTest, RenderThatIsNotRunningShadesNothing) {
    Furnace furnace(8, 8, 2);
    furnace.prepare();
    furnace.session.runState.store(RunState::STOPPED);
    furnace.render();
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 0u);
    EXPECT_EQ(furnace.session.runState.load(), RunState::STOPPED);
}

// An empty render region returns at once, whatever the limits; a region reaching beyond the image
// renders only the image's pixels.
TEST(ProgressiveRendererTest, RegionIsClippedToTheImage) {
    {
        Furnace furnace(16, 16, 0);
        furnace.setInt(SettingId::ImageRegionStartX, 5);
        furnace.setInt(SettingId::ImageRegionEndX, 5);
        furnace.prepare();
        furnace.render();
        EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 0u);
        EXPECT_EQ(furnace.session.runState.load(), RunState::RUNNING);
    }
    {
        Furnace furnace(16, 16, 2);
        furnace.setInt(SettingId::ImageRegionStartX, 12);
        furnace.setInt(SettingId::ImageRegionStartY, 10);
        furnace.setInt(SettingId::ImageRegionEndX, 40);
        furnace.setInt(SettingId::ImageRegionEndY, 30);
        furnace.prepare();
        furnace.render();
        EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 2u * 4u * 6u);
        EXPECT_EQ(furnace.beauty(12, 10).w, 2.f);
        EXPECT_EQ(furnace.beauty(15, 15).w, 2.f);
        EXPECT_EQ(furnace.beauty(11, 15).w, 0.f);
    }
}

// Passes merged from distributed-rendering slaves count against the pass limit.
TEST(ProgressiveRendererTest, MergedPassesShortenTheBudget) {
    Furnace furnace(16, 16, 5);
    furnace.prepare();
    furnace.stats.add(Statistic::MERGED_PASSES, 0, 2);
    furnace.render();
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 3u);
    EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), 3u * 256u);
}

// The choice of random sampler and of pixel pre-filter does not change the mean of a uniformly
// lit image beyond noise.
TEST(ProgressiveRendererTest, SamplersAndPreFiltersKeepTheMean) {
    struct Case {
        int sampler;
        int preFilter;
    };
    std::vector<Case> cases;
    for (int sampler = 0; sampler <= 8; ++sampler) {
        cases.push_back({sampler, 2});
    }
    for (int preFilter = 0; preFilter <= 6; ++preFilter) {
        cases.push_back({3, preFilter});
    }
    for (Case const& c : cases) {
        Furnace furnace(24, 24, 8);
        furnace.setInt(SettingId::SystemRandomSampler, c.sampler);
        furnace.setInt(SettingId::ImagePrefilterType, c.preFilter);
        // Every bounce path-traced in full, without the clamp of indirect samples, so that the
        // furnace's radiance is known exactly.
        furnace.setInt(SettingId::ShadingGiToAaRatio, 4);
        furnace.setFloat(SettingId::ShadingMaxSampleIntensity, 0.f);
        furnace.prepare();
        furnace.shading.installSolvers(SharedPtr<Abstract::PrimaryGiSolver>(), SharedPtr<Abstract::GiSolver>());
        double const expected = furnaceRadiance(furnace);
        furnace.render();
        EXPECT_NEAR(furnace.meanBeauty(), expected, 0.03 * expected)
            << "sampler " << c.sampler << ", pre-filter " << c.preFilter;
    }
}

// With "system.minimizePrecomp" the first pass shades with the path weight
// 1 / ((1 - quality) x GI-to-AA ratio), or 1 when that product is below 1.
TEST(ProgressiveRendererTest, FirstPassWeightFollowsTheQualitySetting) {
    struct Case {
        float quality;
        int ratio;
        float expected;
    };
    for (Case const& c : {Case{0.5f, 16, 0.125f}, Case{0.95f, 16, 1.f}}) {
        RenderSession session(4, 4);
        session.setInt(SettingId::ProgressivePassLimit, 1);
        session.setBool(SettingId::SystemMinimizePrecomp, true);
        session.setFloat(SettingId::ShadingFirstPassQuality, c.quality);
        session.setInt(SettingId::ShadingGiToAaRatio, c.ratio);
        SharedPtr<SceneMaterial> const material = sceneMaterial(0.f);
        session.addPanes({-1.f}, material);
        session.prepare(Pos(0.f, 0.f, 0.f));
        session.render();
        EXPECT_FLOAT_EQ(material->seenWeight, c.expected) << c.quality;
    }
}

// Adaptive sampling renders in batches: the first of at least five passes, then `interval` passes
// each, with an update of the estimator after each, until the pass limit or the error target.
TEST(ProgressiveRendererTest, AdaptiveBatchesFollowIntervalLimitAndTarget) {
    using Mode = Abstract::Adaptivity::RecomputeMode;
    struct Case {
        int passLimit;
        unsigned interval;
        float targetPercent;
        std::vector<float> errors;
        std::vector<int> passesAtUpdates;
        std::int32_t finalState;
        std::uint64_t errorStatistic;
    };
    Case const cases[] = {
        // The budget ends the first batch early.
        {3, 1, 0.f, {0.5f}, {3}, RunState::RUNNING, 500},
        // Without a target only the budget ends the render.
        {12, 2, 0.f, {0.f}, {5, 7, 9, 11, 12}, RunState::RUNNING, 0},
        // 0.1259 compares 125 <= 125 and stops; 0.126 compares 126 > 125 and goes on.
        {0, 3, 12.5f, {0.1259f}, {5}, RunState::STOPPED, 125},
        {0, 3, 12.5f, {0.126f, 0.126f, 0.1259f}, {5, 8, 11}, RunState::STOPPED, 125},
    };
    for (Case const& c : cases) {
        Furnace furnace(12, 10, c.passLimit);
        furnace.setFloat(SettingId::AdaptivityTargetError, c.targetPercent);
        furnace.prepare();
        AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(furnace.session));
        auto const estimator = makeSharedPtr<ScriptedAdaptivity>(
            c.interval, renderer->region, c.errors, furnace.stats);
        renderer->setAdaptivity(estimator);
        renderer->addImportanceModifier(estimator);
        renderer->render();
        EXPECT_EQ(estimator->passesSeen, c.passesAtUpdates) << c.passLimit << " " << c.targetPercent;
        EXPECT_EQ(std::vector<std::uint64_t>(estimator->passesCounted.begin(), estimator->passesCounted.end()),
                  std::vector<std::uint64_t>(c.passesAtUpdates.begin(), c.passesAtUpdates.end()));
        EXPECT_EQ(estimator->modes, std::vector<Mode>(c.passesAtUpdates.size(), Mode::Update));
        EXPECT_EQ(furnace.session.runState.load(), c.finalState);
        EXPECT_EQ(furnace.statistic(Statistic::NOISE_ESTIMATE), c.errorStatistic);
        EXPECT_EQ(furnace.statistic(Statistic::SAMPLES), std::uint64_t(c.passesAtUpdates.back()) * 120u);
    }
}

// A stop during a batch still updates the error once (error only); a cancel does not.
TEST(ProgressiveRendererTest, AdaptiveStopRecomputesOnceAndCancelNot) {
    using Mode = Abstract::Adaptivity::RecomputeMode;
    for (RunState::Value const state : {RunState::STOPPED, RunState::CANCELLED}) {
        Furnace furnace(64, 64, 0);
        furnace.prepare();
        AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(furnace.session));
        auto const estimator = makeSharedPtr<ScriptedAdaptivity>(1000, renderer->region, std::vector<float>{1.f},
                                                                 furnace.stats);
        renderer->setAdaptivity(estimator);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            furnace.session.runState.store(state);
        });
        renderer->render();
        stopper.join();
        EXPECT_EQ(furnace.session.runState.load(), state);
        if (state == RunState::STOPPED) {
            EXPECT_EQ(estimator->modes, std::vector<Mode>{Mode::ErrorOnly});
        } else {
            EXPECT_TRUE(estimator->modes.empty());
        }
    }
}

// An estimator that only denoises leaves the render one batch.
TEST(ProgressiveRendererTest, DisabledAdaptivityRendersOneBatch) {
    Furnace furnace(8, 8, 7);
    furnace.prepare();
    AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(furnace.session));
    auto const estimator = makeSharedPtr<ScriptedAdaptivity>(1, renderer->region, std::vector<float>{1.f}, furnace.stats);
    estimator->adaptivityEnabled = false;
    renderer->setAdaptivity(estimator);
    renderer->render();
    EXPECT_TRUE(estimator->modes.empty());
    EXPECT_EQ(furnace.statistic(Statistic::PASSES), 7u);
}
