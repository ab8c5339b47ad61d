#include "renderer/core/Core.h"

#include "base/common/Exception.h"
#include "base/text/FontRenderer.h"
#include "base/thread/Scheduler.h"
#include "base/xml/XmlReaderNode.h"
#include "renderer/api/Logger.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/MapSettings.h"
#include "tests/support/Maps.h"
#include "tests/support/QuadScene.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UndefinedValueText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// A core rendering a closed box, -1 to 1 on every axis, with diffuse walls and an emitting panel
// under its ceiling. The scene's default camera sits at the centre looking along +Y. Its workers
// run at the normal priority: at the default, the least urgent one, the other work of a busy
// machine would hold the frames for minutes.
class CoreFrameTest : public ::testing::Test {
protected:
    CoreFrameTest() {
        setInt(SettingId::ImageWidth, 24);
        setInt(SettingId::ImageHeight, 16);
        setInt(SettingId::ProgressivePassLimit, 2);
        setInt(SettingId::ShadingPrimarySolver, 0);
        setInt(SettingId::SystemThreadPriority, Scheduler::WORKER_PRIORITY_NORMAL);
        addBox();
    }

    ~CoreFrameTest() override {
        if (core.session()) {
            core.endSession();
        }
        core.destroyFb(frameBuffer);
        core.destroyScene(&scene);
    }

    void setInt(SettingId const id, int const value) {
        settings.setProperty(id, Abstract::Settings::Property::makeInt(value));
    }

    void addInstance(GeometryGroup& group, NativeMtlData const& material) {
        Testing::addInstance(group, makeSharedPtr<NativeMtl>(material, ShadowCatcherMode::Ordinary), &group);
    }

    GeometryGroup& addGroup() { return Testing::addGroup(scene); }

    void addBox() {
        GeometryGroup& walls = addGroup();
        Testing::addClosedBox(walls);
        NativeMtlData diffuse;
        diffuse.diffuse = ColorOrMap(Rgb(0.7f));
        addInstance(walls, diffuse);

        GeometryGroup& light = addGroup();
        Testing::addQuad(light, Pos(-0.4f, -0.4f, 0.9f), Dir(0.f, 0.8f, 0.f), Dir(0.8f, 0.f, 0.f));
        NativeMtlData emitter;
        emitter.emission.color = ColorOrMap(Rgb(5.f));
        addInstance(light, emitter);
    }

    // A panel just above the box's floor whose diffuse colour runs `duringPrecompute` the first time
    // the frame's lighting or GI precomputation evaluates it, on the worker that evaluates it: the
    // light's paths land on it first, the camera's paths on their bounces.
    void addFloorThatHooksThePrecomputation() {
        auto const colour = makeSharedPtr<Testing::FunctionMap>([this](IShadeContext const&) {
            RenderPhase const phase = core.stats().getRenderPhase();
            bool const precomputing = phase == RenderPhase::LIGHT_PRECOMPUTE || phase == RenderPhase::SECONDARY_GI ||
                                      phase == RenderPhase::PRIMARY_GI;
            if (precomputing && !precomputationHooked.exchange(true)) {
                duringPrecompute();
            }
            return 0.7f;
        });
        GeometryGroup& floor = addGroup();
        Testing::addQuad(floor, Pos(-1.f, -1.f, -0.99f), Dir(2.f, 0.f, 0.f), Dir(0.f, 2.f, 0.f));
        NativeMtlData diffuse;
        diffuse.diffuse = ColorOrMap(colour, Rgb(0.7f));
        addInstance(floor, diffuse);
    }

    void begin() {
        frameBuffer->initFb(&settings, Stack<SharedPtr<IRenderElement>>());
        core.beginSession(&scene, &settings, frameBuffer, &logger, ICore::AdditionalInfo());
    }

    void renderOneFrame() {
        begin();
        core.renderFrame();
    }

    Bitmap<Rgb, false> readout(Flags<GetRegionFlags> const flags) const {
        return frameBuffer->getRegion(-1, flags, Bucket());
    }

    double beautySum() const {
        Bitmap<Rgb, false> const image = readout(Flags<GetRegionFlags>());
        double sum = 0.;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                sum += double(image(x, y).r) + double(image(x, y).g) + double(image(x, y).b);
            }
        }
        return sum;
    }

    Core core{"Frame"};
    Scene& scene = *dynamic_cast<Scene*>(core.createScene());
    FrameBuffer* frameBuffer = dynamic_cast<FrameBuffer*>(core.createFb());
    Testing::MapSettings settings;
    Testing::RecordingLogger logger;
    // What the floor of addFloorThatHooksThePrecomputation runs, and whether it has.
    std::function<void()> duringPrecompute;
    std::atomic<bool> precomputationHooked{false};
};

TEST_F(CoreFrameTest, ABoxWithALightRendersAndReports) {
    Testing::TemporaryFolder const folder("tessra-core-frame");
    std::filesystem::path const path = folder.path() / "report.xml";
    std::filesystem::remove(path);
    settings.setValue<SettingId::SystemSceneReportFile>(String::fromUtf8(path.string().c_str()));

    renderOneFrame();
    EXPECT_FALSE(core.isRendering());
    EXPECT_GT(beautySum(), 0.);
    EXPECT_EQ(core.stats().getStatistic(Statistic::PASSES), 2u);

    XmlReaderNode const document(String::fromUtf8(Testing::readFile(path).c_str()));
    XmlReaderNode const* const root = document.getChild("tessra_report");
    ASSERT_NE(root, nullptr);
    XmlReaderNode const* const stats = root->getChild("stats");
    ASSERT_NE(stats, nullptr);
    std::string passes;
    double raysPerSecond = 0.;
    stats->enumerateChildren(makeWrapperFunction([&](XmlReaderNode const& stat) {
        String name;
        stat.tryGetAttribute(String("name"), name);
        std::string const value = String::toNative(stat.getValue()).cStr();
        if (name == String("passes")) {
            passes = value;
        } else if (name == String("rays_per_second")) {
            raysPerSecond = std::stod(value);
        }
    }));
    EXPECT_EQ(passes, "2");
    EXPECT_GT(raysPerSecond, 0.);
}

TEST_F(CoreFrameTest, TheFrameHandsTheSlavesTheirLimitsAndEndsTheirFrame) {
    setInt(SettingId::SystemDrMaxDumpPixels, 4096);
    setInt(SettingId::ImageRegionStartX, 3);
    setInt(SettingId::ImageRegionEndX, 20);
    setInt(SettingId::ProgressivePassLimit, 1);
    DistributedRender& slaves = core.distributedRender();
    EXPECT_EQ(core.getDr(), &slaves);

    enum class Ending { RENDERED, STOPPED, CANCELLED, FAILED };
    struct Case {
        char const* name;
        Ending ending;
    };
    Case const cases[] = {
        {"rendered", Ending::RENDERED},
        {"stopped before the render", Ending::STOPPED},
        {"cancelled before the render", Ending::CANCELLED},
        {"failing", Ending::FAILED},
    };
    begin();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        core.resetCancelStopStatus();
        slaves.connectToSlaves(IDistributedRender::BroadcastSettings{});
        EXPECT_TRUE(slaves.isMasterActive());
        if (c.ending == Ending::STOPPED) {
            core.stopRender();
        } else if (c.ending == Ending::CANCELLED) {
            core.cancelRender();
        }
        if (c.ending == Ending::FAILED) {
            // An export into a folder that cannot be made fails the frame.
            settings.setValue<SettingId::SystemSceneExportPath>(String("/dev/null/out/scene"));
            EXPECT_THROW(core.renderFrame(), Exception);
        } else {
            core.renderFrame();
        }
        EXPECT_EQ(slaves.maxDumpPixels(), 4096);
        // An end of 0 stands for the image size.
        EXPECT_EQ(slaves.renderRegion(), Bucket(Pixel(3, 0), Pixel(20, 16)));
        EXPECT_FALSE(slaves.isMasterActive());
        EXPECT_TRUE(slaves.isEndOfFrame());
        EXPECT_TRUE(slaves.isCollectingStopped());
        EXPECT_EQ(slaves.numConnections(), 0);
        EXPECT_FALSE(core.isRendering());
    }
}

// A host may end a session and open another on the same scene (a re-render after a settings
// change). With every group unchanged the second session rebuilds no geometry, but its lights must
// still be its own: the first session's went with it.
TEST_F(CoreFrameTest, TheSameSceneRendersAlikeInASecondSession) {
    renderOneFrame();
    double const first = beautySum();
    core.endSession();
    ASSERT_GT(first, 0.);

    renderOneFrame();
    // Two independent two-pass estimates of the same image: equal within their noise.
    EXPECT_NEAR(beautySum(), first, 0.2 * first);
}

// The tracers that precompute a GI solver, each with path counts that it traces at once (`few`) and
// that would keep it busy for many minutes (`many`).
struct PrecomputeCase {
    char const* name;
    int primarySolver;
    void (*few)(Testing::MapSettings&);
    void (*many)(Testing::MapSettings&);
};

PrecomputeCase const PRECOMPUTE_CASES[] = {
    {"radiance cache", 1,
     [](Testing::MapSettings& s) { s.setValue<SettingId::GiRadcachePrecompDensity>(0.01f); },
     [](Testing::MapSettings& s) { s.setValue<SettingId::GiRadcachePrecompDensity>(999.f); }},
    {"photon map", 2, [](Testing::MapSettings& s) { s.setValue<SettingId::GiPhotonsEmitted>(1000); },
     [](Testing::MapSettings& s) { s.setValue<SettingId::GiPhotonsEmitted>(100000000); }},
    {"virtual point lights", 3, [](Testing::MapSettings& s) { s.setValue<SettingId::GiVplEmittedCount>(1000); },
     [](Testing::MapSettings& s) { s.setValue<SettingId::GiVplEmittedCount>(9999999); }},
    {"irradiance cache", 5, [](Testing::MapSettings& s) { s.setValue<SettingId::GiRadcachePrecompDensity>(1.f); },
     [](Testing::MapSettings& s) { s.setValue<SettingId::GiRadcachePrecompDensity>(999.f); }},
};

void PrintTo(PrecomputeCase const& precompute, std::ostream* const out) {
    *out << precompute.name;
}

class CoreFramePrecomputeTest : public CoreFrameTest, public ::testing::WithParamInterface<PrecomputeCase> {
protected:
    CoreFramePrecomputeTest() {
        setInt(SettingId::ShadingPrimarySolver, GetParam().primarySolver);
        setInt(SettingId::ShadingSecondarySolver, 0);
        addFloorThatHooksThePrecomputation();
    }
};

// The precomputing tracers know no time limit; the frame's limit counts from the start of its
// render. A precomputation held at its first shading point until twice the limit has passed runs
// to its end, and the frame renders after it until its own limit ends it (there is no pass limit):
// the rendering phase lasts the limit at least (less a millisecond, as the limit counts whole ones).
// Were the limit counted from the precomputation, the render would end at once. (How many samples
// it takes meanwhile depends on the machine's load: none where no worker runs before the limit.)
TEST_P(CoreFramePrecomputeTest, APrecomputationLongerThanTheTimeLimitIsFollowedByTheRender) {
    constexpr std::chrono::milliseconds LIMIT(300);
    constexpr std::chrono::milliseconds CLOCK_STEP(1);
    setInt(SettingId::ProgressivePassLimit, 0);
    setInt(SettingId::ProgressiveTimeLimit, int(LIMIT.count()));
    GetParam().few(settings);
    duringPrecompute = [LIMIT] { std::this_thread::sleep_for(2 * LIMIT); };
    renderOneFrame();
    ASSERT_TRUE(precomputationHooked.load()) << "the precomputation never reached the floor";
    EXPECT_GE(core.stats().getRenderPhaseTime(RenderPhase::RENDERING), (LIMIT - CLOCK_STEP).count());
    EXPECT_FALSE(core.wasCancelled());
    EXPECT_FALSE(core.isRendering());
}

// A stop or a cancel during the precomputation ends it, path counts of many minutes
// notwithstanding, and the frame ends without a render.
TEST_P(CoreFramePrecomputeTest, AStopOrACancelDuringThePrecomputationEndsTheFrame) {
    setInt(SettingId::ProgressivePassLimit, 1);
    GetParam().many(settings);
    struct Ending {
        char const* name;
        void (Core::*end)();
        bool cancelled;
    };
    Ending const endings[] = {{"stopped", &Core::stopRender, false}, {"cancelled", &Core::cancelRender, true}};
    for (Ending const& ending : endings) {
        SCOPED_TRACE(ending.name);
        core.stats().reset();
        precomputationHooked = false;
        duringPrecompute = [this, &ending] { (core.*ending.end)(); };
        renderOneFrame();
        ASSERT_TRUE(precomputationHooked.load()) << "the precomputation never reached the floor";
        EXPECT_EQ(core.stats().getStatistic(Statistic::SAMPLES), 0u);
        EXPECT_EQ(core.stats().getStatistic(Statistic::PASSES), 0u);
        EXPECT_TRUE(core.wasCancelledOrStopped());
        EXPECT_EQ(core.wasCancelled(), ending.cancelled);
        EXPECT_FALSE(core.isRendering());
        core.endSession();
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, CoreFramePrecomputeTest, ::testing::ValuesIn(PRECOMPUTE_CASES),
                         [](::testing::TestParamInfo<PrecomputeCase> const& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A light-tracer render looks nothing up in a radiance cache: the share of its lookups rejected, 0
// of 0, is printed as the stream writes an undefined value.
TEST_F(CoreFrameTest, ALightTracerPrintsTheUndefinedShareOfRadianceCacheLookupsRejected) {
    setInt(SettingId::ShadingRenderEngine, int(RenderEngineType::LightTracer));
    setInt(SettingId::ShadingPrimarySolver, 4);
    renderOneFrame();
    EXPECT_GT(core.stats().getStatistic(Statistic::SAMPLES), 0u);
    core.endSession();
    std::string const name = "RadCache rejected %: ";
    std::vector<std::string> const lines = logger.lines();
    auto const line = std::find_if(lines.begin(), lines.end(),
                                   [&name](std::string const& text) { return text.rfind(name, 0) == 0; });
    ASSERT_NE(line, lines.end());
    EXPECT_TRUE(Testing::isUndefinedValueText(line->substr(name.size()))) << *line;
}

// One frame per case: the fireflies filter (1) and the full denoiser with its guides (2) after the
// progressive engine, and the fireflies filter after the VPL and photon-mapping engines.
struct DenoiseCase {
    int filterType;
    RenderEngineType engine;
};

class CoreFrameDenoiseTest : public CoreFrameTest, public ::testing::WithParamInterface<DenoiseCase> {};

TEST_P(CoreFrameDenoiseTest, TwoPassesAreDenoisedIntoTheDenoisedChannel) {
    setInt(SettingId::DenoiseFilterType, GetParam().filterType);
    setInt(SettingId::ShadingRenderEngine, int(GetParam().engine));
    // A photon map of a few light paths an iteration keeps the photon-mapping frame short.
    setInt(SettingId::GiPpmPhotonsPerIter, 20000);
    renderOneFrame();
    EXPECT_FALSE(logger.has(LogMessage::ID_TOO_FEW_PASSES_FOR_DENOISER));
    EXPECT_EQ(core.stats().getStatistic(Statistic::PASSES), 2u);
    ASSERT_GE(frameBuffer->layout().denoisedChannel(), 0);
    EXPECT_TRUE(frameBuffer->hasDenoised());
    auto const denoised = FilmProbe::channel(*frameBuffer, frameBuffer->layout().denoisedChannel());
    double sum = 0.;
    for (int y = 0; y < denoised.height(); ++y) {
        for (int x = 0; x < denoised.width(); ++x) {
            ASSERT_TRUE(std::isfinite(denoised(x, y).g)) << x << ", " << y;
            sum += double(denoised(x, y).g);
        }
    }
    EXPECT_GT(sum, 0.);
}

INSTANTIATE_TEST_SUITE_P(Cases, CoreFrameDenoiseTest,
                         ::testing::Values(DenoiseCase{1, RenderEngineType::Progressive},
                                           DenoiseCase{2, RenderEngineType::Progressive},
                                           DenoiseCase{1, RenderEngineType::VPL},
                                           DenoiseCase{1, RenderEngineType::PPM}));

TEST_F(CoreFrameTest, TheRenderStampSitsInTheBottomRightCornerOfTheReadout) {
    setInt(SettingId::ImageWidth, 240);
    setInt(SettingId::ImageHeight, 60);
    setInt(SettingId::ProgressivePassLimit, 1);
    renderOneFrame();
    frameBuffer->updateRenderStamp("Tessra %pp", true);
    ASSERT_TRUE(frameBuffer->renderStamp().bitmap());
    Pixel const stamp = frameBuffer->renderStamp().bitmap()->size();
    ASSERT_LT(stamp.x, 240);
    ASSERT_LT(stamp.y, 60);

    Flags<GetRegionFlags> const mapped(GetRegionFlags::COLOR_MAPPED);
    Bitmap<Rgb, false> const plain = readout(mapped);
    Bitmap<Rgb, false> const stamped = readout(Flags<GetRegionFlags>(mapped) | GetRegionFlags::RENDER_STAMP);
    ASSERT_EQ(plain.size(), stamped.size());
    int changedInside = 0;
    int changedOutside = 0;
    // Readout row 0 is the image's bottom row.
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            Rgb const& a = plain(x, y);
            bool const changed = a.r != stamped(x, y).r || a.g != stamped(x, y).g || a.b != stamped(x, y).b;
            bool const inside = y < stamp.y && x >= plain.width() - stamp.x;
            (inside ? changedInside : changedOutside) += changed ? 1 : 0;
        }
    }
    EXPECT_GT(changedInside, 0);
    EXPECT_EQ(changedOutside, 0);
}

} // namespace
} // namespace Tessra
