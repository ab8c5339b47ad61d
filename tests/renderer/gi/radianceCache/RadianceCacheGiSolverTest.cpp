#include "renderer/gi/radianceCache/RadianceCacheGiSolver.h"
#include "base/io/FileInputStream.h"
#include "renderer/stats/Stats.h"
#include "tests/renderer/gi/LitBox.h"
#include "tests/renderer/gi/radianceCache/BoxReference.h"
#include "tests/renderer/renderers/RendererFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

constexpr int COMPUTE = 0;
constexpr int LOAD = 1;
constexpr int APPEND = 2;

constexpr char const* LOAD_FAILED =
    "Cannot load radiance cache from file. New cache will be calculated from scratch.\nError: ";
constexpr char const* SAVE_FAILED = "Cannot save radiance cache to file.\nError: ";

// A small box whose precomputation traces `paths` thousand paths.
struct SmallBox : LitBox {
    explicit SmallBox(float const thousandsOfPaths = 20.f) : LitBox(32, 24, 1) {
        setFloat(SettingId::GiRadcachePrecompDensity, thousandsOfPaths / 1000.f);
        // Records shaded at path weight 1, not 32: these tests need records, not their quality.
        setInt(SettingId::GiRadcacheRecordQuality, 16);
    }

    void useFile(String const& path, int const mode, bool const save) {
        settings.setValue<SettingId::GiRcacheFile>(path);
        setInt(SettingId::GiRcachePrecalcMode, mode);
        setBool(SettingId::GiRcacheSave, save);
    }
};

// The messages of the cache's file operations among everything the session logged.
std::vector<std::pair<std::string, LogMessage::Type>> fileMessages(RecordingLogger const& logger) {
    std::vector<std::pair<std::string, LogMessage::Type>> found;
    std::vector<std::string> const texts = logger.lines();
    std::vector<LogMessage::Type> const types = logger.types();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].rfind(LOAD_FAILED, 0) == 0 || texts[i].rfind(SAVE_FAILED, 0) == 0) {
            found.emplace_back(texts[i], types[i]);
        }
    }
    return found;
}

bool sameRecords(RadianceCache const& a, RadianceCache const& b) {
    if (a.recordCount() != b.recordCount()) {
        return false;
    }
    for (int i = 0; i < a.recordCount(); ++i) {
        if (std::memcmp(&a.record(i), &b.record(i), sizeof(RadianceCacheRecord)) != 0) {
            return false;
        }
    }
    return true;
}

// The record count a cache file states.
std::int32_t countInFile(String const& path) {
    Io::FileInputStream stream{FilePath(path)};
    std::uint8_t format = 0;
    std::int32_t length = 0;
    stream >> format >> length;
    std::vector<char> banner(std::size_t(length), 0);
    stream.read(banner.data(), length);
    std::int32_t count = -1;
    stream >> count;
    return count;
}

} // namespace

// The box through the radiance cache, with its default settings, agrees block by block with the
// same box path-traced bounce after bounce by the renderer's own kernels (a solver that refuses
// every lookup). Measured: within 0.3% per block at 128 reference passes; the reference's blocks
// carry about 0.5% noise at 64 passes. 3% per block catches a cache that loses or doubles a
// bounce (-20% and +100% here), answers with another point's light or misplaces records.
TEST(RadianceCacheGiSolverTest, BoxAgreesWithPathTracingBlockByBlock) {
    constexpr int WIDTH = 36;
    constexpr int HEIGHT = 24;
    std::vector<double> const expected = LitBox::pathTracedBlocks(WIDTH, HEIGHT, 64);

    LitBox cached(WIDTH, HEIGHT, 1);
    cached.setInt(SettingId::ProgressivePassLimit, 64);
    cached.prepareBox();
    cached.shading.precompute();
    EXPECT_GT(cached.statistic(Statistic::RADIANCE_CACHE_RECORDS), 1000u);
    // The precomputation's own lookups are not counted.
    EXPECT_EQ(cached.statistic(Statistic::RADIANCE_CACHE_LOOKUPS), 0u);
    cached.render();
    std::uint64_t const lookups = cached.statistic(Statistic::RADIANCE_CACHE_LOOKUPS);
    EXPECT_GT(lookups, 2 * cached.statistic(Statistic::RADIANCE_CACHE_REJECTED));

    cached.expectBlocksNear(expected, 0.03, 0.05);
}

// The renderer's lighting of the box against an independent path tracer written for the tests, at
// 2048 samples a pixel (block noise about 0.2%): direct light alone ("shading.primarySolver" 0),
// every bounce path-traced (above, the cache's reference) and the box through the radiance cache.
// Measured: within 0.2% per block for direct light, 0.4% for every bounce and 0.3% through the
// cache. A grey reflectance that tints the light (the working gamut's white is not (1, 1, 1)) shows
// here as 7.5% on the floor's direct light and up to 17% after the bounces; an area light off by a
// constant factor shows in every block.
TEST(RadianceCacheGiSolverTest, BoxLightingAgreesWithAnIndependentPathTracer) {
    constexpr int WIDTH = 36;
    constexpr int HEIGHT = 24;
    constexpr int EVERY_BOUNCE = 1000;
    struct Case {
        char const* name;
        int bounces;
        int solver;
        bool refuseLookups;
        double tolerance;
    };
    BoxReference::Blocks const direct = BoxReference::render(WIDTH, HEIGHT, 4, 3, 2048, 1);
    BoxReference::Blocks const full = BoxReference::render(WIDTH, HEIGHT, 4, 3, 2048, EVERY_BOUNCE);
    Case const cases[] = {
        {"direct light", 1, 0, false, 0.015},
        {"every bounce", EVERY_BOUNCE, 0, true, 0.015},
        {"radiance cache", EVERY_BOUNCE, 1, false, 0.03},
    };
    for (Case const& test : cases) {
        BoxReference::Blocks const& reference = test.bounces == 1 ? direct : full;
        LitBox traced(WIDTH, HEIGHT, test.solver);
        traced.setInt(SettingId::ProgressivePassLimit, 128);
        traced.prepareBox();
        if (test.refuseLookups) {
            traced.refuseLookups();
        }
        traced.shading.precompute();
        traced.render();
        traced.expectBlocksNear(reference.means, test.tolerance, 0.01, test.name);
    }
}

// Both radiance-cache values of "shading.primarySolver" make the solver, which needs no secondary
// solver; the settings reach its configuration with their conversions.
TEST(RadianceCacheGiSolverTest, FactoryMakesTheSolverFromTheSettings) {
    struct Case {
        int solver;
        float msi;
        float intensityScale;
        int recordQuality;
        int giToAaRatio;
        float expectedLimit;
        float expectedQuality;
    };
    float const none = std::numeric_limits<float>::infinity();
    Case const cases[] = {
        {1, 3.f, 1.f, 512, 16, 3.f, 32.f},
        {4, 3.f, 2.f, 100, 16, 1.5f, 6.f},
        {1, 0.f, 1.f, 15, 16, none, 0.f},
        {4, 0.f, 0.f, 7, 1, none, 7.f},
    };
    for (Case const& test : cases) {
        SmallBox box;
        box.setInt(SettingId::ShadingPrimarySolver, test.solver);
        box.setFloat(SettingId::GiRadcacheMsi, test.msi);
        box.setInt(SettingId::GiRadcacheRecordQuality, test.recordQuality);
        box.setInt(SettingId::ShadingGiToAaRatio, test.giToAaRatio);
        box.setFloat(SettingId::GiRadcachePrecision, 2.f);
        box.setFloat(SettingId::GiRadcacheGlossThreshold, 0.75f);
        box.session.colorMapping.matrixScale = test.intensityScale;
        box.prepareBox();
        RadianceCacheGiSolver& solver = box.solver<RadianceCacheGiSolver>();
        RadianceCacheConfig const& config = solver.config();
        EXPECT_EQ(config.isPrimaryType4, test.solver == 4);
        EXPECT_EQ(config.brightnessLimit, test.expectedLimit) << test.msi << " / " << test.intensityScale;
        EXPECT_EQ(config.recordQuality, test.expectedQuality);
        EXPECT_EQ(config.precision, 100.f);
        EXPECT_FLOAT_EQ(config.diffuseThreshold, 0.25f);
        EXPECT_EQ(config.maxRecords, 200000);
        EXPECT_FALSE(solver.needsSecondarySolver());
        Abstract::PrimaryGiSolver* const primary = &solver;
        EXPECT_EQ(box.shading.secondarySolver().get(), static_cast<Abstract::GiSolver*>(primary));
        // The store is reserved for the whole fill at once.
        EXPECT_GE(solver.memoryConsumption(), 200000u * 176u);
    }
}

// The fill's records, in their order, are the same bytes whatever the number of workers: a round's
// chunks finish in any order and, with fewer workers, one worker traces many of them one after
// another, yet each chunk sees only the earlier rounds' records and its own.
TEST(RadianceCacheGiSolverTest, FillDoesNotDependOnTheWorkers) {
    auto const fill = [](int const workers) {
        WorkerLimit const limit(workers);
        auto box = std::make_unique<SmallBox>(50.f);
        box->prepareBox();
        box->shading.precompute();
        return box;
    };
    auto const one = fill(1);
    RadianceCache const& expected = one->solver<RadianceCacheGiSolver>().cache();
    EXPECT_GT(expected.recordCount(), 100);
    for (int const workers : {2, 3, 8}) {
        auto const many = fill(workers);
        EXPECT_TRUE(sameRecords(many->solver<RadianceCacheGiSolver>().cache(), expected)) << workers;
    }
}

namespace {

// Computes the box's cache and saves it to `path` after the frame.
void computeAndSave(SmallBox& box, String const& path) {
    box.useFile(path, COMPUTE, true);
    box.prepareBox();
    box.shading.precompute();
    box.shading.afterFrame();
}

} // namespace

// A computed cache saved after the frame loads back identical in Load mode, which computes
// nothing, counts the loaded records and does not save again; Append mode adds a fill to the
// loaded records and saves them all.
TEST(RadianceCacheGiSolverTest, SavedCacheLoadsBackAndAppends) {
    TemporaryFolder const folder("tessra-rcache-solver");
    String const path = folder.filePath("box.rch").text();

    // A small first fill leaves room for the appended one.
    SmallBox computed(10.f);
    computeAndSave(computed, path);
    int const count = computed.solver<RadianceCacheGiSolver>().cache().recordCount();
    ASSERT_GT(count, 0);
    ASSERT_EQ(countInFile(path), count);
    // A fill that ran to its end leaves no previsualization behind.
    EXPECT_EQ(computed.blockMean(0, 0, 32, 24), 0.);

    SmallBox loaded;
    loaded.useFile(path, LOAD, true);
    loaded.prepareBox();
    loaded.shading.precompute();
    EXPECT_TRUE(sameRecords(loaded.solver<RadianceCacheGiSolver>().cache(), computed.solver<RadianceCacheGiSolver>().cache()));
    EXPECT_EQ(loaded.statistic(Statistic::RADIANCE_CACHE_RECORDS), std::uint64_t(count));
    EXPECT_EQ(loaded.solver<RadianceCacheGiSolver>().config().maxRecords, 200000 + count);
    EXPECT_EQ(loaded.solver<RadianceCacheGiSolver>().cache().tree().pointCount(), count);
    EXPECT_TRUE(fileMessages(loaded.logger).empty());
    std::filesystem::remove(folder.path() / "box.rch");
    loaded.shading.afterFrame();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "box.rch"));

    computed.shading.afterFrame();
    SmallBox appended(100.f);
    appended.useFile(path, APPEND, true);
    appended.prepareBox();
    appended.shading.precompute();
    RadianceCache const& cache = appended.solver<RadianceCacheGiSolver>().cache();
    ASSERT_GT(cache.recordCount(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(std::memcmp(&cache.record(i), &computed.solver<RadianceCacheGiSolver>().cache().record(i), sizeof(RadianceCacheRecord)), 0);
    }
    EXPECT_EQ(cache.tree().pointCount(), cache.recordCount());
    EXPECT_EQ(cache.addedSinceBuild(), 0);
    appended.shading.afterFrame();
    EXPECT_EQ(countInFile(path), cache.recordCount());
}

// A frame whose precomputation did not run (one stopped before it; an export skips it too) computed
// no cache: the cache saved before stays byte for byte, and the log says why nothing was saved.
TEST(RadianceCacheGiSolverTest, AFrameThatComputedNoCacheKeepsTheSavedOne) {
    TemporaryFolder const folder("tessra-rcache-solver-kept");
    String const path = folder.filePath("box.rch").text();
    SmallBox computed(10.f);
    computeAndSave(computed, path);
    std::string const saved = readFile(folder.path() / "box.rch");
    ASSERT_GT(countInFile(path), 0);

    SmallBox stopped;
    stopped.useFile(path, COMPUTE, true);
    stopped.prepareBox();
    stopped.session.runState = RunState::STOPPED;
    stopped.shading.precompute();
    stopped.shading.afterFrame();
    EXPECT_EQ(readFile(folder.path() / "box.rch"), saved);
    std::vector<std::string> const lines = stopped.logger.lines();
    std::string const why = "The radiance cache is not saved to '" + folder.file("box.rch") +
                            "': this frame did not compute it (it was exported, or stopped before its "
                            "precomputation), and the file is left as it was";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), why), 1) << ::testing::PrintToString(lines);
}

// A file that cannot be loaded is logged (an error in Load mode, a notice in Append mode) and a
// fresh cache is computed without raising the record limit; a failed save is logged, as the message
// by which the host fails the run, and leaves the frame alone.
TEST(RadianceCacheGiSolverTest, FileFailuresAreLoggedAndTheCacheIsComputed) {
    TemporaryFolder const folder("tessra-rcache-solver-failures");
    String const damaged = folder.filePath("damaged.rch").text();
    {
        std::FILE* const file = std::fopen(String::toNative(damaged).cStr(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a cache", file);
        std::fclose(file);
    }
    struct Case {
        String file;
        int mode;
        LogMessage::Type type;
        std::string error;
    };
    Case const cases[] = {
        {damaged, LOAD, LogMessage::Type::Error, "Invalid radiance cache dump format"},
        {folder.filePath("missing.rch").text(), APPEND, LogMessage::Type::Notice, ""},
    };
    for (Case const& test : cases) {
        SmallBox box;
        box.useFile(test.file, test.mode, false);
        box.prepareBox();
        box.shading.precompute();
        auto const messages = fileMessages(box.logger);
        ASSERT_EQ(messages.size(), 1u);
        std::string const& text = messages[0].first;
        EXPECT_EQ(text.rfind(LOAD_FAILED, 0), 0u) << text;
        if (!test.error.empty()) {
            EXPECT_EQ(text.substr(std::strlen(LOAD_FAILED)), test.error);
        }
        EXPECT_EQ(messages[0].second, test.type);
        EXPECT_GT(box.solver<RadianceCacheGiSolver>().cache().recordCount(), 0);
        EXPECT_EQ(box.solver<RadianceCacheGiSolver>().config().maxRecords, 200000);
    }

    SmallBox box;
    String const unreachable = folder.filePath("no-such-folder/box.rch").text();
    box.useFile(unreachable, COMPUTE, true);
    box.prepareBox();
    box.shading.precompute();
    box.shading.afterFrame();
    auto const messages = fileMessages(box.logger);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first.rfind(SAVE_FAILED, 0), 0u) << messages[0].first;
    EXPECT_GT(messages[0].first.size(), std::strlen(SAVE_FAILED));
    EXPECT_EQ(messages[0].second, LogMessage::Type::Error);
    // The host fails the run by the message's id, once the frame's images are saved.
    std::vector<int> const ids = box.logger.ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), LogMessage::ID_GI_CACHE_NOT_SAVED), 1);
    EXPECT_EQ(box.session.runState.load(), RunState::RUNNING);
}

// A fill of practically unlimited paths ends once the session is stopped or cancelled (one that
// went on would outlast the test's timeout by far), keeps the run state it was given, leaves a tree
// over every record it made and leaves the previsualization in the frame buffer.
TEST(RadianceCacheGiSolverTest, StopOrCancelEndsThePrecomputation) {
    constexpr std::uint64_t RECORDS_BEFORE_THE_END = 10;
    for (RunState::Value const state : {RunState::STOPPED, RunState::CANCELLED}) {
        SmallBox box(999000.f);
        box.prepareBox();
        std::future<void> const done = std::async(std::launch::async, [&box] { box.shading.precompute(); });
        while (box.statistic(Statistic::RADIANCE_CACHE_RECORDS) < RECORDS_BEFORE_THE_END &&
               done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        }
        box.session.runState = state;
        done.wait();
        EXPECT_EQ(box.session.runState.load(), state);

        RadianceCache const& cache = box.solver<RadianceCacheGiSolver>().cache();
        EXPECT_GE(std::uint64_t(cache.recordCount()), RECORDS_BEFORE_THE_END);
        EXPECT_EQ(cache.addedSinceBuild(), 0);
        EXPECT_EQ(cache.tree().pointCount(), cache.recordCount());
        EXPECT_GT(box.blockMean(0, 0, 32, 24), 0.);
    }
}
