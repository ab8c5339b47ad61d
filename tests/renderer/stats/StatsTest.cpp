/*
 * Checks the statistics of a render: phase times, counters summed over per-thread slots, the lines
 * logged from them, and the record exported and merged for EXR files. Most tests drive a Stats
 * object through phases and adds, then compare its totals or the captured log lines. Tests of
 * exact times use a clock that moves only when told; those that really sleep check lower bounds or
 * read the measured time back. Log lines are compared in order, and some tests address them by
 * index, so a new line shifts those indexes.
 */
#include "renderer/stats/Stats.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "base/thread/ThreadUtils.h"
#include "renderer/api/Logger.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SteppedClock.h"
#include "tests/support/UndefinedValueText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Registered before the first test runs and owned by the test framework from then on.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

// The lines logged, each checked to be what statistics log: an info message without id or details.
std::vector<std::string> statLines(RecordingLogger const& logger) {
    for (LogMessage const& message : logger.messages()) {
        // These are non-fatal checks, so a wrong message fails the test but its lines are still
        // returned for comparison.
        EXPECT_EQ(message.type(), LogMessage::Type::Info);
        EXPECT_EQ(message.id(), LogMessage::NO_ID);
        EXPECT_TRUE(message.details().isEmpty());
    }
    return logger.lines();
}

// A sleep may last longer than asked, so callers must not expect an exact time.
void sleepMs(int const milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

TEST(StatsTest, ANewObjectIsEmpty) {
    Stats const stats;
    EXPECT_EQ(stats.getRenderPhase(), RenderPhase::NONE);
    EXPECT_EQ(stats.getRemainingTime(), 0);
    EXPECT_EQ(stats.getTotalRenderTime(), 0);
    for (int id = 0; id < STATISTIC_COUNT; ++id) {
        EXPECT_EQ(stats.getStatistic(Statistic(id)), 0u) << "statistic " << id;
    }
    // One slot for each logical processor, plus one shared by threads without a worker index.
    EXPECT_EQ(stats.slotCount(), Utils::getLogicalProcessorCount() + 1);
}

TEST(StatsTest, AReenteredPhaseContinuesItsTime) {
    // The injected clock moves only through advanceMs, which allows exact comparisons.
    Stats stats(SteppedClock::now);
    stats.setRenderPhase(RenderPhase::RENDERING);
    SteppedClock::advanceMs(40);
    stats.setRenderPhase(RenderPhase::DENOISING);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::RENDERING), 40);
    SteppedClock::advanceMs(100);
    stats.setRenderPhase(RenderPhase::RENDERING);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::DENOISING), 100);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::RENDERING), 40) << "resumes, and stood still meanwhile";
    SteppedClock::advanceMs(40);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::RENDERING), 80);
    // Both rendering stretches and the denoising between them count: 40 + 100 + 40.
    EXPECT_EQ(stats.getTotalRenderTime(), 180);
}

TEST(StatsTest, SettingTheCurrentPhaseOnlyClearsTheRemainingTime) {
    Stats stats(SteppedClock::now);
    stats.setRenderPhase(RenderPhase::PRIMARY_GI);
    SteppedClock::advanceMs(30);
    stats.setRemainingTime(5000);
    // Entering the phase already running must not restart its clock: the 30 ms stay and the next 5
    // ms make 35. Only the remaining time goes back to 0.
    stats.setRenderPhase(RenderPhase::PRIMARY_GI);
    EXPECT_EQ(stats.getRemainingTime(), 0);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::PRIMARY_GI), 30);
    SteppedClock::advanceMs(5);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::PRIMARY_GI), 35);
}

TEST(StatsTest, PhaseZeroIsNotCountedInTheTotal) {
    // Uses the real clock, so the times are checked as lower bounds.
    Stats stats;
    sleepMs(20);
    // The time before the first phase is measured and can be read, but the total leaves it out.
    EXPECT_GE(stats.getRenderPhaseTime(RenderPhase::NONE), 20);
    EXPECT_EQ(stats.getTotalRenderTime(), 0);
    stats.setRenderPhase(RenderPhase::PARSING);
    EXPECT_GE(stats.getRenderPhaseTime(RenderPhase::NONE), 20) << "closed, kept";
}

TEST(StatsTest, CountersAreSummedOverEveryThread) {
    Stats stats;
    int const workers = stats.slotCount() - 1;
    // Every worker index, and threads without one: a negative index and one beyond the workers.
    std::vector<int> indexes;
    for (int i = 0; i < workers; ++i) {
        indexes.push_back(i);
    }
    indexes.push_back(-1);
    indexes.push_back(workers);
    // Far beyond any worker, to show that large indexes are mapped to the shared slot too, not
    // used as array positions.
    indexes.push_back(1 << 30);
    constexpr int ADDS = 20000;
    std::vector<std::thread> threads;
    for (int const index : indexes) {
        threads.emplace_back([&stats, index] {
            // Many adds per thread make a lost update likely to show, above all in the shared
            // slot, where three threads add at once.
            for (int k = 0; k < ADDS; ++k) {
                stats.add(Statistic::RAYS, index);
                stats.add(Statistic::SAMPLES, index, 3);
            }
        });
    }
    // The sums are exact only after all threads have finished adding.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::uint64_t const count = indexes.size();
    // With 8 workers there are 11 threads, so 11 * 20000 = 220000 rays and three times as many
    // samples.
    EXPECT_EQ(stats.getStatistic(Statistic::RAYS), count * ADDS);
    EXPECT_EQ(stats.getStatistic(Statistic::SAMPLES), 3 * count * ADDS);
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 0u);
    // Counter 0 is RAYS: three threads with 20000 rays each give 60000, whereas their samples
    // would give 180000.
    EXPECT_EQ(stats.slot(-1).counters[0], 3u * ADDS) << "the threads without a worker index share one slot";
    EXPECT_EQ(&stats.slot(workers), &stats.slot(-1));
}

TEST(StatsTest, WorkersAndOtherThreadsCountForTheCallingThread) {
    Stats stats;
    Scheduler scheduler("StatsTest", Scheduler::WORKER_PRIORITY_NORMAL);
    parallelFor(0, 10000, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&stats](int) {
        stats.addForCallingThread(Statistic::IRRADIANCE_CACHE_RECORDS);
    });
    // The test's own thread is no worker, so these 5 go to the shared slot.
    stats.addForCallingThread(Statistic::IRRADIANCE_CACHE_RECORDS, 5);
    EXPECT_EQ(stats.getStatistic(Statistic::IRRADIANCE_CACHE_RECORDS), 10005u);
    // Exactly 5 means that none of the 10000 adds from the loop landed in the shared slot; they
    // were counted in worker slots.
    EXPECT_EQ(stats.slot(-1).counters[int(Statistic::IRRADIANCE_CACHE_RECORDS)], 5u);
}

TEST(StatsTest, SceneCountersAndReset) {
    Stats stats;
    stats.setSceneStatistic(Statistic::PRIMITIVES_UNIQUE, 12);
    // The marker for a missing estimate is stored like any value and reads back with all 64 bits
    // set.
    stats.setSceneStatistic(Statistic::NOISE_ESTIMATE, NO_NOISE_ESTIMATE);
    stats.add(Statistic::PASSES, 0, 4);
    stats.setRenderPhase(RenderPhase::RENDERING);
    stats.setRemainingTime(70);
    ICore::AdditionalInfo info;
    info.frame = "frame 7";
    stats.setAdditionalInfo(info);
    EXPECT_EQ(stats.getStatistic(Statistic::PRIMITIVES_UNIQUE), 12u);
    EXPECT_EQ(stats.getStatistic(Statistic::NOISE_ESTIMATE), ~std::uint64_t(0));
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 4u);

    // Clears phase, remaining time, phase times and both kinds of counters, those set for the
    // scene and those added by threads.
    stats.reset();
    EXPECT_EQ(stats.getRenderPhase(), RenderPhase::NONE);
    EXPECT_EQ(stats.getRemainingTime(), 0);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::RENDERING), 0);
    for (int id = 0; id < STATISTIC_COUNT; ++id) {
        EXPECT_EQ(stats.getStatistic(Statistic(id)), 0u) << "statistic " << id;
    }
    EXPECT_EQ(stats.additionalInfo().frame, String("frame 7")) << "reset keeps the session's texts";
}

namespace {

// Gives the tests a filled Stats object and settings for an image of 100 x 50 pixels. The numbers
// are chosen for simple ratios: 2500 samples over 5000 pixels are 0.5, and 7500 rays over 2500
// samples are 3. Samples and rays go to different slots, so the output has to sum them.
class StatsOutputTest : public ::testing::Test {
protected:
    StatsOutputTest() {
        settings.setValue<SettingId::ImageWidth>(100);
        settings.setValue<SettingId::ImageHeight>(50);
        stats.setSceneStatistic(Statistic::PRIMITIVES_UNIQUE, 10);
        stats.setSceneStatistic(Statistic::PRIMITIVES_INSTANCED, 30);
        stats.setSceneStatistic(Statistic::AREA_LIGHTS, 2);
        stats.setSceneStatistic(Statistic::GEOMETRY_GROUPS, 3);
        stats.setSceneStatistic(Statistic::MATERIALS, 4);
        stats.setSceneStatistic(Statistic::INSTANCES, 5);
        stats.setSceneStatistic(Statistic::PORTALS, 1);
        stats.add(Statistic::SAMPLES, 0, 2500);
        stats.add(Statistic::RAYS, 1, 7500);
    }

    void setSolvers(int const primary, int const secondary) {
        settings.setValue<SettingId::ShadingPrimarySolver>(primary);
        settings.setValue<SettingId::ShadingSecondarySolver>(secondary);
    }

    MapSettings settings;
    RecordingLogger logger;
    Stats stats;
};

// The lines written before those of the solvers, in their order. Tests below rely on the
// positions: 7 is samples per pixel, 8 rays per sample, 9 and 10 the two rates.
std::vector<std::string> const COMMON_LINES = {
    "Unique Primitives: 10",
    "Primitives with instancing: 30",
    "Area lights: 2",
    "Geometry groups: 3",
    "Materials: 4",
    "Instances: 5",
    "Portals: 1",
    "Avg samples per pixel: 0.5",
    "Avg rays per sample: 3",
    // No phase has taken a millisecond yet: the rates divide by 1.
    "Rays/s: 7.5e+06",
    "Samples/s: 2.5e+06",
};

} // namespace

TEST_F(StatsOutputTest, LinesBySolver) {
    stats.add(Statistic::PHOTONS, 0, 99); // a scene counter: adding to it changes nothing
    stats.setSceneStatistic(Statistic::PHOTONS, 640);
    stats.add(Statistic::RADIANCE_CACHE_RECORDS, 2, 11);
    stats.add(Statistic::RADIANCE_CACHE_RECORDS_VISUALISED, 2, 12);
    stats.add(Statistic::RADIANCE_CACHE_LOOKUPS, 3, 200);
    // Counted in the shared slot while the lookups are in slot 3; the summed ratio is 50 / 200 =
    // 25 %.
    stats.add(Statistic::RADIANCE_CACHE_REJECTED, -1, 50);
    stats.add(Statistic::IRRADIANCE_CACHE_RECORDS, 0, 21);
    stats.add(Statistic::IRRADIANCE_CACHE_RECORDS_RENDERING, 0, 22);
    stats.add(Statistic::IRRADIANCE_CACHE_INTERPOLATIONS, 0, 8);
    stats.add(Statistic::IRRADIANCE_CACHE_RECORDS_REPORTED, 0, 20);
    stats.add(Statistic::IRRADIANCE_CACHE_RECORDS_USED, 0, 6);
    stats.add(Statistic::IRRADIANCE_CACHE_REJECTED, 0, 23);
    std::vector<std::string> const photon = {"Photons in Photon Map: 640"};
    std::vector<std::string> const radiance = {"RadCache records: 11", "RadCache records added during viz: 12",
                                               "RadCache rejected %: 25"};
    // The averages divide by the 8 interpolations: 20 / 8 = 2.5 reported and 6 / 8 = 0.75 used.
    std::vector<std::string> const irradiance = {"IC records: 21",
                                                 "IC records added during rendering: 22",
                                                 "IC interpolations attempted: 8",
                                                 "IC avg records reported per interpolation: 2.5",
                                                 "IC avg records really used per interpolation: 0.75",
                                                 "IC rejected records: 23"};
    struct Case {
        int primary;
        int secondary;
        std::vector<std::vector<std::string>> blocks;
    };
    // Solver 2 adds the photon lines, 4 the radiance cache lines and 5 the irradiance cache lines;
    // 0, 1 and 3 add none. The primary solver's block comes first, and a solver chosen for both is
    // written once.
    std::vector<Case> const cases = {
        {0, 0, {}},
        {1, 3, {}},
        {2, 2, {photon}},
        {2, 4, {photon, radiance}},
        {4, 2, {radiance, photon}},
        {5, 4, {irradiance, radiance}},
        {4, 4, {radiance}},
        {5, 1, {irradiance}},
    };
    for (Case const& c : cases) {
        setSolvers(c.primary, c.secondary);
        // The logger belongs to the fixture, so lines of the previous case must go first.
        logger.clear();
        stats.output(&logger, settings);
        std::vector<std::string> expected = COMMON_LINES;
        for (auto const& block : c.blocks) {
            expected.insert(expected.end(), block.begin(), block.end());
        }
        EXPECT_EQ(statLines(logger), expected) << "solvers " << c.primary << ", " << c.secondary;
    }
}

// A ratio over a count of 0 is a float division like any other, its divisor tested nowhere: the
// stream writes "inf" for something over nothing and its text of an undefined value for nothing over
// nothing. The empty counts and the rates beside them stay 0.
TEST_F(StatsOutputTest, ZeroDivisorsAreWrittenAsTheStreamWritesThem) {
    Stats empty;
    setSolvers(5, 4);
    empty.output(&logger, settings);
    std::vector<std::string> lines = statLines(logger);
    // Solver 5 adds six lines and solver 4 three. The check is fatal because the indexes up to 19
    // below depend on it.
    ASSERT_EQ(lines.size(), COMMON_LINES.size() + 9);
    EXPECT_EQ(lines[7], "Avg samples per pixel: 0");
    // The rates are 0 and not undefined, because a phase time of 0 is replaced by 1 before
    // dividing.
    EXPECT_EQ(lines[9], "Rays/s: 0");
    EXPECT_EQ(lines[10], "Samples/s: 0");
    EXPECT_EQ(lines[13], "IC interpolations attempted: 0");
    EXPECT_EQ(lines[18], "RadCache records added during viz: 0");
    struct Undefined {
        std::size_t line;
        std::string name;
    };
    Undefined const undefined[] = {
        {8, "Avg rays per sample: "},
        {14, "IC avg records reported per interpolation: "},
        {15, "IC avg records really used per interpolation: "},
        {19, "RadCache rejected %: "},
    };
    for (Undefined const& u : undefined) {
        // Searching backwards from position 0 matches only at the start, which makes this a prefix
        // test. It is fatal so that the cut below stays within the line.
        ASSERT_EQ(lines[u.line].rfind(u.name, 0), 0u) << lines[u.line];
        // The text for an undefined value differs between platforms, so a helper decides instead
        // of a fixed string.
        EXPECT_TRUE(isUndefinedValueText(lines[u.line].substr(u.name.size()))) << lines[u.line];
    }

    // Rays without samples, and samples over an empty region.
    logger.clear();
    Stats raysOnly;
    raysOnly.add(Statistic::RAYS, 0, 40);
    raysOnly.output(&logger, settings);
    EXPECT_EQ(statLines(logger)[8], "Avg rays per sample: inf");
    logger.clear();
    // Start and end at 10 leave a region without width, so the fixture's 2500 samples are divided
    // by 0 pixels, although the image itself is 100 wide.
    settings.setValue<SettingId::ImageRegionEndX>(10);
    settings.setValue<SettingId::ImageRegionStartX>(10);
    stats.output(&logger, settings);
    EXPECT_EQ(statLines(logger)[7], "Avg samples per pixel: inf") << "an empty region";
}

TEST_F(StatsOutputTest, RatesUseThePhaseTimes) {
    setSolvers(0, 0);
    stats.setRenderPhase(RenderPhase::LIGHT_PRECOMPUTE);
    sleepMs(30);
    stats.setRenderPhase(RenderPhase::RENDERING);
    sleepMs(30);
    // Ends the rendering phase, so its time stands still between reading it here and the output
    // below.
    stats.setRenderPhase(RenderPhase::SAVING);
    std::int64_t const light = stats.getRenderPhaseTime(RenderPhase::LIGHT_PRECOMPUTE);
    std::int64_t const rendering = stats.getRenderPhaseTime(RenderPhase::RENDERING);
    stats.output(&logger, settings);
    std::vector<std::string> const lines = statLines(logger);
    ASSERT_EQ(lines.size(), COMMON_LINES.size());
    // Rays are divided by both phases, samples by rendering alone. With 30 ms each, that is 7500 *
    // 1000 / 60 = 125000 rays and 2500 * 1000 / 30 = 83333.3 samples per second. The same float
    // arithmetic is repeated here, so the texts agree to the last digit.
    EXPECT_EQ(lines[9], "Rays/s: " + std::string(String::toNative(toStr(7500.f * 1000.f / float(light + rendering))).cStr()));
    EXPECT_EQ(lines[10], "Samples/s: " + std::string(String::toNative(toStr(2500.f * 1000.f / float(rendering))).cStr()));
}

TEST_F(StatsOutputTest, AnUnknownSolverStopsAfterTheLinesWritten) {
    MapSettings unknown;
    // Solver 6 is not among the known ones; it is stored without the check that setValue may
    // apply.
    unknown.setUnchecked(SettingId::ShadingSecondarySolver, Abstract::Settings::Property::makeInt(6));
    unknown.setValue<SettingId::ImageWidth>(100);
    unknown.setValue<SettingId::ImageHeight>(50);
    // A known primary solver shows that its lines are written before the secondary one throws;
    // nothing is taken back.
    unknown.setValue<SettingId::ShadingPrimarySolver>(2);
    EXPECT_THROW(stats.output(&logger, unknown), Exception);
    std::vector<std::string> expected = COMMON_LINES;
    expected.push_back("Photons in Photon Map: 0");
    EXPECT_EQ(statLines(logger), expected);
}

// Integers are written in full, up to the largest 64-bit number. Floats get six significant digits
// without trailing zeros, in exponent form when very large or small.
TEST(StatsLogTest, ValueForms) {
    RecordingLogger logger;
    logStats(&logger, "big", 18446744073709551615ull);
    logStats(&logger, "small", 4294967295u);
    logStats(&logger, "third", 1.f / 3.f);
    logStats(&logger, "huge", 12345678.f);
    logStats(&logger, "tiny", 0.00001f);
    logStats(&logger, "whole", 250.f);
    std::vector<std::string> const expected = {"big: 18446744073709551615", "small: 4294967295", "third: 0.333333",
                                               "huge: 1.23457e+07", "tiny: 1e-05", "whole: 250"};
    EXPECT_EQ(statLines(logger), expected);
}

TEST(StatsTest, AClearingExportTakesItsCountsAndTimeAway) {
    Stats stats;
    stats.add(Statistic::RAYS, 0, 1000);
    stats.add(Statistic::SAMPLES, 1, 40);
    stats.add(Statistic::PASSES, -1, 3);
    stats.add(Statistic::RADIANCE_CACHE_RECORDS, 0, 9);
    stats.setRenderPhase(RenderPhase::RENDERING);
    sleepMs(20);
    // Stops the rendering clock. If it still ran, the second export below would carry time again.
    stats.setRenderPhase(RenderPhase::DENOISING);
    // Merges a record of 5 rays, 6 samples, 7 passes and 100 ms into the object's own counts.
    stats.accumulateExrStats({5, 6, 7, 100, false});

    FbExrStats const first = stats.exportExrStats(true);
    // Own and merged counts together: 1000 + 5 rays, 40 + 6 samples, 3 + 7 passes, and at least 20
    // + 100 ms.
    EXPECT_EQ(first.rays, 1005u);
    EXPECT_EQ(first.samples, 46u);
    EXPECT_EQ(first.passes, 10u);
    EXPECT_GE(first.renderTime, 120);
    EXPECT_FALSE(first.channelsMissing);

    FbExrStats const second = stats.exportExrStats();
    EXPECT_EQ(second.rays, 0u);
    EXPECT_EQ(second.samples, 0u);
    EXPECT_EQ(second.passes, 0u);
    EXPECT_EQ(second.renderTime, 0);
    // Only the exported counters are cleared.
    EXPECT_EQ(stats.getStatistic(Statistic::RADIANCE_CACHE_RECORDS), 9u);
}

// A record merged while the rendering phase runs keeps its time when the phase ends, and the
// phase's own time is not counted twice when it is entered again.
TEST(StatsTest, AMergedRecordKeepsItsTimeAcrossTheRenderingPhase) {
    Stats stats(SteppedClock::now);
    stats.setRenderPhase(RenderPhase::RENDERING);
    // The merged 5000 ms are visible at once, while the clock of the running phase is still at 0.
    stats.accumulateExrStats({1, 2, 3, 5000, false});
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::RENDERING), 5000);
    SteppedClock::advanceMs(20);
    stats.setRenderPhase(RenderPhase::DENOISING);
    // The merged 5000 ms plus the 20 ms the phase itself ran.
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::RENDERING), 5020);
    SteppedClock::advanceMs(7);
    stats.setRenderPhase(RenderPhase::RENDERING);
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::RENDERING), 5020) << "counted once, and stood still meanwhile";
    EXPECT_EQ(stats.getStatistic(Statistic::RAYS), 1u);
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 3u);

    // A clearing export in the running phase leaves its clock: the next export carries the
    // phase's time again, but not the merged time.
    SteppedClock::advanceMs(3);
    FbExrStats const exported = stats.exportExrStats(true);
    // 5000 merged, 20 from the first stretch and 3 from the current one.
    EXPECT_EQ(exported.renderTime, 5023);
    // Clearing removed the merged 5000 ms only; the phase's own 20 + 3 ms remain while it runs.
    EXPECT_EQ(stats.exportExrStats().renderTime, 23);
    // Unlike the clearing export, a reset also drops the time of the running phase.
    stats.reset();
    EXPECT_EQ(stats.exportExrStats().renderTime, 0);
}
