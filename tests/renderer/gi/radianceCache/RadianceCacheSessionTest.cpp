/*
 * Runs whole render sessions over a small closed room and checks what the radiance cache leaves
 * behind: statistics, pixels and the saved file. The fixture prepares the settings, scene and
 * frame buffer; a test then adds its cache settings, begins a session on those shared objects and
 * renders one frame. The cache settings have to be in place before the session begins, and results
 * are read only after the frame call returns.
 */
#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/RenderSession.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/stats/Stats.h"
#include "tests/base/system/ScopedEnvironment.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/MapSettings.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

// Runs during static initialisation, so the environment is registered before RUN_ALL_TESTS sets
// environments up. GoogleTest takes ownership of the object, which must not be deleted here.
auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// A frame of a whole render session with the built-in GI settings (the radiance cache) over a
// closed white room around the scene's default camera, lit by a square light under its ceiling.
class RadianceCacheSessionTest : public ::testing::Test {
protected:
    RadianceCacheSessionTest() : scheduler("session", Scheduler::WORKER_PRIORITY_NORMAL), frameBuffer(&stats, false) {
        // The first test repeats these numbers: it walks 16 by 12 pixels and expects 2 passes, so
        // they have to change together.
        settings.setValue<SettingId::ImageWidth>(16);
        settings.setValue<SettingId::ImageHeight>(12);
        settings.setValue<SettingId::ProgressivePassLimit>(2);
        settings.setValue<SettingId::AdaptivityEnable>(false);
        settings.setValue<SettingId::GiRadcachePrecompDensity>(0.02f);
        frameBuffer.initFb(&settings, Stack<SharedPtr<IRenderElement>>());

        Dir const x(2.f, 0.f, 0.f);
        Dir const y(0.f, 2.f, 0.f);
        Dir const z(0.f, 0.f, 2.f);
        using Testing::addQuad;
        GeometryGroup& room = group();
        // The order of the two edges decides the facing: first cross second points into the room
        // for all six walls. At y = -1, z cross x gives +y; at y = 1, the swapped x cross z gives
        // -y.
        addQuad(room, Pos(-1.f, -1.f, -1.f), x, y);
        addQuad(room, Pos(-1.f, -1.f, 1.f), y, x);
        addQuad(room, Pos(-1.f, -1.f, -1.f), z, x);
        addQuad(room, Pos(-1.f, 1.f, -1.f), x, z);
        addQuad(room, Pos(-1.f, -1.f, -1.f), y, z);
        addQuad(room, Pos(1.f, -1.f, -1.f), z, y);
        instance(room, Testing::diffuseMaterial(Rgb(0.7f)));
        GeometryGroup& light = group();
        Testing::addCeilingLight(light);
        instance(light, Testing::diffuseMaterial(Rgb(0.f), 12.f));
    }

    GeometryGroup& group() { return Testing::addGroup(scene); }

    void instance(GeometryGroup& geometry, SharedPtr<Abstract::Material> const& material) {
        // Each instance gets the address of its own int as its node. The ints live on the heap, so
        // their addresses stay valid when the vector reallocates.
        nodes.push_back(std::make_unique<int>(0));
        Testing::addInstance(geometry, material, nodes.back().get());
    }

    // Members are constructed in this order. The frame buffer's constructor receives the address
    // of stats, so stats must come first; it then also outlives the frame buffer.
    Stats stats;
    Testing::MapSettings settings;
    Scene scene;
    Testing::RecordingLogger logger;
    Scheduler scheduler;
    FrameBuffer frameBuffer;
    std::vector<std::unique_ptr<int>> nodes;
};

// The frame precomputes the cache before rendering, renders through it and saves it afterwards.
TEST_F(RadianceCacheSessionTest, FramePrecomputesRendersAndSavesTheCache) {
    Testing::TemporaryFolder const folder("tessra-rcache-session");
    std::filesystem::path const file = folder.path() / "frame.rch";
    settings.setValue<SettingId::GiRcacheFile>(String::fromUtf8(file.string().c_str()));
    settings.setValue<SettingId::GiRcacheSave>(true);

    AutoPtr<InternalInterface> const session =
        beginRenderSession(&scene, &settings, &frameBuffer, &logger, ICore::AdditionalInfo(), &stats, &scheduler);
    renderSessionFrame(*session);

    std::uint64_t const records = stats.getStatistic(Statistic::RADIANCE_CACHE_RECORDS);
    EXPECT_GT(records, 0u);
    EXPECT_GT(stats.getStatistic(Statistic::RADIANCE_CACHE_LOOKUPS), 0u);
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 2u);
    EXPECT_EQ(session->runState.load(), RunState::RUNNING);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream saved(file, std::ios::binary);
    std::uint8_t format = 0;
    std::int32_t bannerLength = 0;
    std::int32_t count = 0;
    saved.read(reinterpret_cast<char*>(&format), 1);
    saved.read(reinterpret_cast<char*>(&bannerLength), 4);
    // The banner's length varies, so it is skipped by the length just read; the record count
    // follows directly after it.
    saved.seekg(bannerLength, std::ios::cur);
    saved.read(reinterpret_cast<char*>(&count), 4);
    EXPECT_EQ(format, 248);
    EXPECT_EQ(std::uint64_t(count), records);
    // One format byte, two 4-byte integers and the banner precede records of 176 bytes each. A
    // 20-byte banner and 100 records give 9 + 20 + 17600 = 17629 bytes; equality also rules out
    // cut-off or trailing data.
    EXPECT_EQ(std::filesystem::file_size(file), 9u + std::uint64_t(bannerLength) + 176u * records);
    // Single black pixels are acceptable, non-finite ones are not; only the total has to be
    // positive.
    double sum = 0.;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            Rgb const& pixel = FilmProbe::channel(frameBuffer, 0)(x, y);
            ASSERT_TRUE(std::isfinite(pixel.g)) << x << ", " << y;
            sum += pixel.g;
        }
    }
    EXPECT_GT(sum, 0.);
}

// The built-in cache path is a drive path; saved under it, the cache goes to the user's data folder
// (in a home of the test's own) instead of a file named "C:" in the working folder.
TEST_F(RadianceCacheSessionTest, TheBuiltInCachePathMeansTheUsersDataFolder) {
    Testing::TemporaryFolder const home("tessra-home");
    // HOME must be changed before the session begins. Destruction runs backwards: the session ends
    // first, then this scope, then the folder.
    Testing::ScopedEnvironment const homeVariable("HOME", home.path().c_str());
    settings.setValue<SettingId::GiRcacheSave>(true);

    AutoPtr<InternalInterface> const session =
        beginRenderSession(&scene, &settings, &frameBuffer, &logger, ICore::AdditionalInfo(), &stats, &scheduler);
    renderSessionFrame(*session);

    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / ".tessrarenderer" / "RadCache.rch"));
    EXPECT_FALSE(std::filesystem::exists("C:"));
}

} // namespace
} // namespace Tessra
