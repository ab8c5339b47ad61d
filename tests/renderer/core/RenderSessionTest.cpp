/*
 * Runs whole render sessions on an 8 x 6 image and checks what they leave in the log, the
 * statistics and the film. The fixture owns the scene, settings, logger, scheduler and frame
 * buffer that a session works on. A test usually changes settings or scene first, then begin()
 * makes the session, and renderSessionFrame() renders one frame per call. The log grows over the
 * frames of a test, so checks look for texts that differ between frames or start at a remembered
 * position. The last test covers checkPersistedSettings() without a session.
 */
#include "renderer/core/RenderSession.h"

#include "base/common/Exception.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/renderElements/RenderElementData.h"
#include "renderer/renderElements/RenderElementFactory.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/stats/Stats.h"
#include "tests/renderer/raytracing/CoreFixtures.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

// GoogleTest takes ownership of the environment, so it comes from new. Being a namespace variable,
// it is registered before the tests run.
auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// The std::string is built before the temporary from toNative() dies, so the result does not point
// into it.
std::string native(String const& text) {
    return String::toNative(text).cStr();
}

class RenderSessionTest : public ::testing::Test {
protected:
    RenderSessionTest() : scheduler("session", Scheduler::WORKER_PRIORITY_NORMAL), frameBuffer(&stats, false) {
        settings.setValue<SettingId::ImageWidth>(8);
        settings.setValue<SettingId::ImageHeight>(6);
        settings.setValue<SettingId::ProgressivePassLimit>(1);
        settings.setValue<SettingId::ShadingPrimarySolver>(0);
        settings.setValue<SettingId::AdaptivityEnable>(true);
        // The frame buffer is set up from the settings, so the image size has to be stored before
        // this call. A test that changes the filter type or wants render elements calls initFb()
        // again before begin().
        frameBuffer.initFb(&settings, Stack<SharedPtr<IRenderElement>>());
    }

    // Kept out of the constructor so that a test can still change settings and scene before the
    // session is made.
    void begin() {
        ICore::AdditionalInfo info;
        info.frame = "frame 3";
        session = beginRenderSession(&scene, &settings, &frameBuffer, &logger, info, &stats, &scheduler);
    }

    GeometryGroup& addTriangle() {
        // The counter runs downwards and is stepped here, so two calls ask for two different ids.
        auto& group = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--));
        group.vertices.push(Pos(0.f, 0.f, -5.f));
        group.vertices.push(Pos(1.f, 0.f, -5.f));
        group.vertices.push(Pos(0.f, 1.f, -5.f));
        group.normals.push(Dir(0.f, 0.f, 1.f));
        TriangleData data;
        data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
        // All three corners share normal 0, the only one pushed above.
        data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
        group.addPrimitive(data);
        // Each group gets exactly one instance, placed by the identity. The census test relies on
        // this when it expects as many instanced primitives as unique ones.
        group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), &group, nullptr);
        return group;
    }

    // The order of these members matters. The frame buffer is given the address of stats and so
    // comes after it. The session holds on to what begin() passes, so it comes last and is
    // destroyed first.
    Stats stats;
    Testing::MapSettings settings;
    Scene scene;
    Testing::RecordingLogger logger;
    Scheduler scheduler;
    FrameBuffer frameBuffer;
    AutoPtr<InternalInterface> session;
};

TEST_F(RenderSessionTest, BeginLogsTheStartAndCopiesTheTexts) {
    unsigned const before = _mm_getcsr();
    // Clears bits 15 and 6 of the SSE control register, flush-to-zero and denormals-are-zero, so
    // that finding them set afterwards proves that begin() set them.
    _mm_setcsr(before & ~0x8040u);
    begin();
    unsigned const after = _mm_getcsr();
    // The old mode is put back before the first assertion, since a failing ASSERT leaves the test
    // at once and the mode would stay changed for later tests on this thread.
    _mm_setcsr(before);
    EXPECT_EQ(after & 0x8040u, 0x8040u);
    std::vector<std::string> const lines = logger.lines();
    // Guards the reads of lines[0] and lines[1] below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "====RENDER STARTED====");
    EXPECT_EQ(logger.types()[0], LogMessage::Type::Notice);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the varying timestamp open.
    EXPECT_EQ(lines[1].rfind("Core build timestamp: ", 0), 0u);
    // The info passed in was a local of begin() and is gone by now, so these two checks read what
    // the statistics and the session keep themselves.
    EXPECT_EQ(native(stats.additionalInfo().frame), "frame 3");
    EXPECT_EQ(native(session->additionalInfo.frame), "frame 3");
    EXPECT_EQ(session->runState.load(), RunState::RUNNING);
}

TEST_F(RenderSessionTest, AFrameOfAnEmptySceneReportsItsCensusAndRendersBlack) {
    begin();
    renderSessionFrame(*session);
    std::vector<std::string> const texts = logger.lines();
    auto const census = std::find(texts.begin(), texts.end(), "REPORT: unchanged: 0, Prim: 0, Inst: 0, Mtl: 0, Env: 1");
    ASSERT_NE(census, texts.end());
    // Each search starts at the previous match, so finding the last text proves the order of all
    // of them. If one is missing, its search yields the end and so do the later ones, which is why
    // only the last iterator is checked.
    auto const before = std::find(census, texts.end(), "TessraCore::renderFrame before core->onFrame");
    auto const after = std::find(before, texts.end(), "TessraCore::renderFrame after core->onFrame");
    auto const materials = std::find(after, texts.end(), "TessraCore::renderFrame after unique materials");
    auto const exiting = std::find(materials, texts.end(), "TessraCore::exiting renderFrame");
    EXPECT_NE(exiting, texts.end());
    EXPECT_EQ(texts.back(), "TessraCore::exiting renderFrame");

    EXPECT_EQ(stats.getRenderPhase(), RenderPhase::NONE);
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 1u);
    EXPECT_EQ(stats.getStatistic(Statistic::GEOMETRY_GROUPS), 0u);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            Rgb const& pixel = FilmProbe::channel(frameBuffer, 0)(x, y);
            EXPECT_EQ(pixel.r + pixel.g + pixel.b, 0.f) << x << ", " << y;
        }
    }
    // The session's per-frame components were made.
    EXPECT_NE(session->camera, nullptr);
    EXPECT_NE(session->randomSampler, nullptr);
}

// Three frames of one session: two new groups count as changed primitives, then both count as
// unchanged, then one of them as a material change. The second frame proves that the first cleared
// the marks, since the test resets nothing in between. has() looks through the whole log, which
// works because the three reports differ.
TEST_F(RenderSessionTest, CensusSortsGroupsByWhatChangedAndClearsTheMarks) {
    addTriangle();
    addTriangle();
    begin();
    renderSessionFrame(*session);
    EXPECT_TRUE(logger.has("REPORT: unchanged: 0, Prim: 2, Inst: 0, Mtl: 0, Env: 1"));
    EXPECT_EQ(stats.getStatistic(Statistic::GEOMETRY_GROUPS), 2u);
    // Summed from the groups themselves, so the check does not depend on how many primitives a
    // triangle becomes.
    std::uint64_t primitives = 0;
    for (GeometryGroup const* const group : scene.geometryGroups) {
        primitives += std::uint64_t(group->numPrimitives());
    }
    EXPECT_EQ(stats.getStatistic(Statistic::PRIMITIVES_UNIQUE), primitives);
    EXPECT_EQ(stats.getStatistic(Statistic::PRIMITIVES_INSTANCED), primitives);
    EXPECT_EQ(stats.getStatistic(Statistic::INSTANCES), 2u);

    renderSessionFrame(*session);
    EXPECT_TRUE(logger.has("REPORT: unchanged: 2, Prim: 0, Inst: 0, Mtl: 0, Env: 0"));

    GeometryGroup* const first = *scene.geometryGroups.begin();
    // Marks one of the two groups, so one stays unchanged. The environment count also goes from 0
    // back to 1, although only a material was marked.
    first->materialsChanged = true;
    renderSessionFrame(*session);
    EXPECT_TRUE(logger.has("REPORT: unchanged: 1, Prim: 0, Inst: 0, Mtl: 1, Env: 1"));
}

TEST_F(RenderSessionTest, AStoppedSessionSkipsTheRenderButWritesTheReport) {
    Testing::TemporaryFolder const folder("tessra-session-report");
    std::filesystem::path const path = folder.path() / "report.xml";
    // The path is wrapped in a blank, a tab and a newline, while the file is expected at the bare
    // path. The test therefore also covers trimming of the setting.
    settings.setProperty(
        SettingId::SystemSceneReportFile,
        Abstract::Settings::Property::makeStr(String(" \t") + String::fromUtf8(path.string().c_str()) + String("\n ")));
    begin();
    // Has to follow begin(), which leaves the state at RUNNING. The pass limit of 1 would
    // otherwise give one pass instead of the 0 expected below.
    session->runState = RunState::STOPPED;
    renderSessionFrame(*session);
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 0u);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(logger.has("TessraCore::exiting renderFrame"));
}

TEST_F(RenderSessionTest, SceneExportFailsClearlyAndLeavesPhaseZero) {
    // A folder below a device file cannot be made: the export fails naming it, and nothing renders.
    settings.setValue<SettingId::SystemSceneExportPath>(String("/dev/null/out/scene.scn"));
    begin();
    EXPECT_NE(Testing::messageOf([this] { renderSessionFrame(*session); }).find("/dev/null/out"), std::string::npos);
    // The frame was left by an exception, yet the phase must be back at NONE, or the statistics
    // would go on showing a phase that is over.
    EXPECT_EQ(stats.getRenderPhase(), RenderPhase::NONE);
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 0u);
}

// One session per filter type: the fireflies filter and the full denoiser.
class RenderSessionDenoiserTest : public RenderSessionTest, public ::testing::WithParamInterface<DenoisingMode> {};

// The fixture's limit of one pass is below the two that the denoiser needs, so the frame must end
// with a warning and without a denoised image, whichever filter is chosen.
TEST_P(RenderSessionDenoiserTest, OnePassIsTooFewForTheDenoiser) {
    settings.setValue<SettingId::DenoiseFilterType>(GetParam());
    // The constructor set up the frame buffer before the filter type was known, so it is set up
    // again with the type in place.
    frameBuffer.initFb(&settings, Stack<SharedPtr<IRenderElement>>());
    begin();
    renderSessionFrame(*session);
    std::vector<LogMessage> const messages = logger.messages();
    auto const warning = std::find_if(messages.begin(), messages.end(), [](LogMessage const& message) {
        return message.type() == LogMessage::Type::Warning;
    });
    ASSERT_NE(warning, messages.end());
    EXPECT_EQ(warning->id(), LogMessage::ID_TOO_FEW_PASSES_FOR_DENOISER);
    EXPECT_EQ(native(warning->text()), "You need to render at least 2 passes to use the denoiser.");
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::DENOISING), 0);
    EXPECT_FALSE(frameBuffer.hasDenoised());
}

INSTANTIATE_TEST_SUITE_P(FilterTypes, RenderSessionDenoiserTest,
                         ::testing::Values(DenoisingMode::Fireflies, DenoisingMode::Full));

// An engine that fills no render elements says once that the user's elements stay black and, in
// place of denoising after the end, once that the image is not denoised.
TEST_F(RenderSessionTest, EngineWithoutElementsSkipsTheDenoiserAndSaysSo) {
    settings.setValue<SettingId::ShadingRenderEngine>(RenderEngineType::SimplePT);
    settings.setValue<SettingId::DenoiseFilterType>(DenoisingMode::Fireflies);
    // Three passes satisfy the denoiser's minimum of two, so that the engine is the only reason
    // left for skipping it and the warning about too few passes stays out of the list.
    settings.setValue<SettingId::ProgressivePassLimit>(3);
    RenderElementData data;
    data.typeName = "Alpha";
    data.name = "alpha";
    Stack<SharedPtr<IRenderElement>> elements;
    elements.push(createRenderElement(data));
    frameBuffer.initFb(&settings, elements);
    begin();
    renderSessionFrame(*session);
    std::vector<std::string> warnings;
    std::vector<LogMessage::Type> const types = logger.types();
    std::vector<std::string> const lines = logger.lines();
    // Entry i of types and entry i of lines belong to the same message, which lets the type pick
    // out the text.
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] == LogMessage::Type::Warning) {
            warnings.push_back(lines[i]);
        }
    }
    // Comparing the whole list also fails on a repeated or additional warning, so it proves that
    // each is given once over the three passes.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "The render engine does not fill render elements: they stay black",
                            "The render engine does not fill the denoiser's inputs: the image is not denoised"}));
    EXPECT_EQ(stats.getStatistic(Statistic::PASSES), 3u);
    EXPECT_FALSE(frameBuffer.hasDenoised());
    EXPECT_EQ(stats.getRenderPhaseTime(RenderPhase::DENOISING), 0);
}

// Engines other than the progressive one say once per frame that they ignore a noise target; the
// progressive engine, and any engine without a target, says nothing of it.
TEST_F(RenderSessionTest, OtherEnginesIgnoreTheNoiseTargetAndSaySo) {
    std::string const notice = "The render engine ignores the noise target \"adaptivity.targetError\": only the "
                               "progressive engine stops at it";
    struct Case {
        RenderEngineType engine;
        float target;
        bool said;
    };
    Case const cases[] = {
        {RenderEngineType::SimplePT, 5.f, true},     {RenderEngineType::VPL, 5.f, true},
        {RenderEngineType::PPM, 5.f, true},          {RenderEngineType::VPL, 0.f, false},
        {RenderEngineType::Progressive, 5.f, false},
    };
    settings.setValue<SettingId::ProgressivePassLimit>(1);
    // One session serves all five cases. The engine and the target change between its frames, so
    // each frame has to follow the settings as they are when it starts.
    begin();
    for (Case const& c : cases) {
        settings.setValue<SettingId::ShadingRenderEngine>(c.engine);
        settings.setValue<SettingId::AdaptivityTargetError>(c.target);
        // Remembers where this frame's messages begin. Without it, the notice of an earlier case
        // would be counted again for a later one.
        std::size_t const before = logger.messages().size();
        renderSessionFrame(*session);
        std::vector<std::string> const lines = logger.lines();
        long const count = std::count(lines.begin() + long(before), lines.end(), notice);
        EXPECT_EQ(count, c.said ? 1 : 0) << int(c.engine) << ", " << c.target;
    }
}

TEST_F(RenderSessionTest, EndRestartsGroupIdsAndLogsTheStatistics) {
    begin();
    scene.addGeomGroup(-1);
    scene.addGeomGroup(-1);
    // Makes sure that adding groups has moved the counter away from -2. Otherwise the check after
    // endRenderSession() would hold without any restart.
    EXPECT_NE(scene.nextGroupId, -2);
    renderSessionFrame(*session);
    std::size_t const before = logger.messages().size();
    endRenderSession(*session);
    EXPECT_EQ(scene.nextGroupId, -2);
    EXPECT_GT(logger.messages().size(), before);
    EXPECT_EQ(logger.types().back(), LogMessage::Type::Info);
}

// Settings that hold none of the registered settings.
class EmptySettings : public Abstract::Settings {
public:
    // Counts the call before throwing, so that failed reads are counted too.
    Property get(int) const override {
        ++reads;
        throw Exception(String("no such setting"));
    }
    void set(int, Property const&) override {}

    // Mutable because get() is const and still has to count.
    mutable int reads = 0;
};

// With no setting present, the first read throws. The exception must not leave
// checkPersistedSettings(), and the count of 1 shows that no second setting was tried. With
// complete settings the test only asks that the call returns without throwing.
TEST(CheckPersistedSettingsTest, StopsQuietlyAtTheFirstMissingSetting) {
    EmptySettings empty;
    checkPersistedSettings(&empty);
    EXPECT_EQ(empty.reads, 1);
    Testing::MapSettings complete;
    checkPersistedSettings(&complete);
}

} // namespace
} // namespace Tessra
