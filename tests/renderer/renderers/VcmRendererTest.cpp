#include "renderer/renderers/VcmRenderer.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// The VCM engine ("shading.renderEngine" 3) in each of its modes ("gi.vcm.mode" 0 to 5).
namespace {

constexpr RenderEngineType VCM = RenderEngineType::VCM;

bool seesEmission(int const mode) {
    return mode == 0 || mode == 4 || mode == 5;
}

// A VCM session in `mode`; batches of `photons` light paths.
struct VcmSession : EngineSession {
    VcmSession(int const mode, int const size, int const passes, int const photons)
        : EngineSession(VCM, size, size, passes) {
        setInt(SettingId::GiVcmMode, mode);
        setInt(SettingId::GiPhotonsEmitted, photons);
    }
};

std::string caseName(int const mode, bool const mis) {
    return std::string(VCM_MODE_NAMES[mode]) + (mis ? " with MIS" : " without MIS");
}

// A renderer prepared for the session's frame and one worker's buffer drawing from pixel (0, 0)'s
// sampler, for tracing light sub-paths one at a time (1000 light paths a batch).
struct LightPathRig {
    explicit LightPathRig(VcmSession& session)
        : renderer(EngineParts::of(session.session)), buffer(renderer.parts().solver, 0) {
        renderer.prepareFrame();
        renderer.planBatches(1000);
        buffer.sampler = session.session.randomSampler->getPixelSampler(0, 0);
    }

    VcmRenderer renderer;
    VcmRenderer::ThreadBuffer buffer;
};

} // namespace

// Inside a closed box whose walls emit E = 1 and reflect a diffuse albedo a = 0.5, the radiance is
// E (1 + a + a^2 + ...) = 2 everywhere. The modes that see emission (path tracing with light
// sampling, BDPT, VCM) read 2; light tracing and the photon-mapping modes never add the emission
// that the eye path reaches, which takes the first term away: they read a E / (1 - a) = 1.
TEST(VcmRendererTest, FurnaceReadsItsRadianceInEveryMode) {
    for (int mode = 0; mode <= 5; ++mode) {
        for (bool const mis : {true, false}) {
            VcmSession session(mode, 16, 32, 16 * 16 * 8);
            session.setBool(SettingId::GiVcmMis, mis);
            session.addFurnace();
            session.prepareAt(EngineSession::FURNACE_EYE);
            Bitmap<Rgb, false> const image = session.renderImage();
            double const expected = seesEmission(mode) ? 2. : 1.;
            double const tolerance = seesEmission(mode) ? 0.02 : 0.03;
            EXPECT_NEAR(blockMean(image, 0, 0, 16, 16), expected, tolerance * expected) << caseName(mode, mis);
        }
    }
}

// A convex Lambert sphere of albedo 0.5 under a uniform environment of 1 sees only the environment
// and reflects half of it in every mode. The camera sees the environment itself only in the modes
// that add the emission the eye path reaches; the others leave the background black.
TEST(VcmRendererTest, LambertSphereUnderUniformEnvironment) {
    for (int mode = 0; mode <= 5; ++mode) {
        VcmSession session(mode, 32, 64, 32 * 32 * 16);
        session.addLambertSphere(0.5f, 1.f);
        session.prepareAt(EngineSession::OUTSIDE_EYE);
        Bitmap<Rgb, false> const image = session.renderImage();
        // The sphere covers a disc of about 5.7 pixels' radius around the centre.
        EXPECT_NEAR(blockMean(image, 13, 13, 19, 19), 0.5, 0.015) << VCM_MODE_NAMES[mode];
        double const background = seesEmission(mode) ? 1. : 0.;
        EXPECT_NEAR(blockMean(image, 0, 0, 4, 4), background, 1e-5) << VCM_MODE_NAMES[mode];
        EXPECT_NEAR(blockMean(image, 28, 28, 32, 32), background, 1e-5) << VCM_MODE_NAMES[mode];
    }
}

// A batch traces about "gi.photons.emitted" light paths: whole passes over the region, rounded up.
// The merging radius shrinks after every batch by sqrt((i + alpha) / (i + 1)).
TEST(VcmRendererTest, BatchSizeAndRadiusSchedule) {
    EXPECT_EQ(VcmRenderer::iterationsPerBatch(5000000, 1000 * 1000), 5);
    EXPECT_EQ(VcmRenderer::iterationsPerBatch(2500000, 1000 * 1000), 3);
    EXPECT_EQ(VcmRenderer::iterationsPerBatch(100000000, 10 * 10), 1000000);

    float const second = VcmRenderer::reducedRadius(2.f, 0.5f, 0);
    float const third = VcmRenderer::reducedRadius(second, 0.5f, 1);
    EXPECT_NEAR(second, 1.4142f, 1e-4f);
    EXPECT_NEAR(third, 1.2247f, 1e-4f);
}

// A pass limit of 7 with 3 passes per batch renders batches of 3, 3 and 1 passes, each announced
// by the pass it starts with, and counts 7 passes. The merging modes first trace a batch of photons
// only, which counts neither as passes nor against the limit.
TEST(VcmRendererTest, BatchesOfPassesUpToThePassLimit) {
    for (int const mode : {4, 5}) {
        // 400 pixels and 1200 photons: 3 passes a batch.
        VcmSession session(mode, 20, 7, 20 * 20 * 3);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        session.render();
        std::vector<std::string> expected = {"Pass 1/7", "Pass 4/7", "Pass 7/7"};
        if (mode == 5) {
            expected.insert(expected.begin(), "Tracing photons");
        }
        std::vector<std::string> progress;
        std::vector<LogMessage> const messages = session.logger.messages();
        for (LogMessage const& message : messages) {
            if (message.type() == LogMessage::Type::Progress) {
                progress.push_back(std::string(String::toNative(message.text()).cStr()));
            }
        }
        EXPECT_EQ(progress, expected) << VCM_MODE_NAMES[mode];
        EXPECT_EQ(session.statistic(Statistic::PASSES), 7u) << VCM_MODE_NAMES[mode];
        EXPECT_EQ(session.statistic(Statistic::SAMPLES), 7u * 400u) << VCM_MODE_NAMES[mode];
    }
}

// Full VCM with a pass limit of 1 still merges: the photon batch comes first, and the one pass
// gives a lit image.
TEST(VcmRendererTest, OnePassOfFullVcmIsLit) {
    VcmSession session(5, 16, 1, 16 * 16 * 4);
    session.addFurnace();
    session.prepareAt(EngineSession::FURNACE_EYE);
    Bitmap<Rgb, false> const image = session.renderImage();
    EXPECT_EQ(session.statistic(Statistic::PASSES), 1u);
    EXPECT_NEAR(blockMean(image, 0, 0, 16, 16), 2., 0.3);
}

// Progressive photon mapping on a 32 x 32 furnace merges with thousands of photons in reach of each
// eye vertex, of which it keeps the nearest 1000: their disc, not the nominal one, normalises the
// estimate, so the furnace still reads a E / (1 - a) = 1.
TEST(VcmRendererTest, CappedMergeKeepsTheFurnaceRight) {
    VcmSession session(2, 32, 1, 1000000);
    session.addFurnace();
    session.prepareAt(EngineSession::FURNACE_EYE);
    Bitmap<Rgb, false> const image = session.renderImage();
    EXPECT_NEAR(blockMean(image, 0, 0, 32, 32), 1., 0.04);
}

// Light tracing returns black estimates: the image comes from the camera splats, weighted by the
// image's pixel count over the samples, also when only a region is rendered.
TEST(VcmRendererTest, LightTracingImageComesFromTheSplats) {
    constexpr int PASSES = 128;
    VcmSession session(1, 16, PASSES, 1000);
    session.setRegion(4, 4, 12, 12);
    session.addFurnace();
    session.prepareAt(EngineSession::FURNACE_EYE);
    session.render();
    for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) {
            Rgb const& beauty = session.beauty(x, y);
            ASSERT_EQ(beauty.r + beauty.g + beauty.b, 0.f) << x << ", " << y;
            ASSERT_EQ(beauty.w, float(PASSES)) << x << ", " << y;
        }
    }
    EXPECT_EQ(session.frameBuffer.film().splatWeight(4), 256.f / (64.f * PASSES));
    EXPECT_NEAR(blockMean(readImage(session), 4, 4, 12, 12), 1., 0.05);
}

// Without light the engine renders nothing and says so once; an empty region returns at once.
TEST(VcmRendererTest, UnlitFrameAndEmptyRegionRenderNothing) {
    {
        VcmSession session(4, 8, 0, 1000);
        session.addLambertSphere(0.5f, 0.f);
        session.prepareAt(EngineSession::OUTSIDE_EYE);
        session.render();
        EXPECT_EQ(session.statistic(Statistic::SAMPLES), 0u);
        EXPECT_EQ(session.logger.count(LogMessage::Type::Warning), 1);
        std::vector<std::string> const lines = session.logger.lines();
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(), "The scene has no light: the VCM engine renders a black image"), 1);
    }
    {
        VcmSession session(5, 16, 0, 1000);
        session.setRegion(5, 5, 5, 9);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        session.render();
        EXPECT_EQ(session.statistic(Statistic::SAMPLES), 0u);
        EXPECT_EQ(session.session.runState.load(), RunState::RUNNING);
    }
}

// The weights without MIS are uniform over the techniques of a path: mode 4 weighs light sampling
// at eye vertex 2 (a path of 2 + 3 vertices with camera and light point) by 1/5 and an emission hit
// there by 1/4; mode 0 counts an emitter that the camera ray hits by 1.
TEST(VcmRendererTest, UniformAndDirectWeights) {
    VcmSession session(4, 8, 1, 1000);
    session.setBool(SettingId::GiVcmMis, false);
    session.addFurnace();
    session.prepareAt(EngineSession::FURNACE_EYE);
    VcmRenderer renderer(EngineParts::of(session.session));
    renderer.prepareFrame();
    VcmRenderer::ThreadBuffer const buffer(renderer.parts().solver, 0);
    VcmRenderer::EmitInfo emit;
    emit.pdfA = 0.3f;
    emit.pdfW = 0.2f;
    EXPECT_EQ(renderer.connectionWeight(buffer, 2, -1, 0.7f, 0.4f, Dir(0.f, 0.f, 1.f), emit), 1.f / 5.f);
    EXPECT_EQ(renderer.emissionWeight(buffer, 2, 0.3f, 0.2f), 1.f / 4.f);
    session.setInt(SettingId::GiVcmMode, int(VcmMode::PathTracing));
    renderer.prepareFrame();
    EXPECT_EQ(renderer.emissionWeight(buffer, 0, 0.3f, 0.2f), 1.f);
    EXPECT_EQ(renderer.connectionWeight(buffer, 2, -1, 0.7f, 0.6f, Dir(0.f, 0.f, 1.f), emit), 1.f / (2.f + 1.f));
}

// The partial sums after a delta vertex: the vertex that follows cannot be reached by a
// connection, so its dVCM is exactly 0, while dVC and dVM carry on through the delta step.
TEST(VcmRendererTest, DeltaVertexZeroesTheNextConnectionSum) {
    VcmSession session(5, 8, 1, 1000);
    session.addFurnace();
    session.prepareAt(EngineSession::FURNACE_EYE);
    VcmRenderer renderer(EngineParts::of(session.session));
    renderer.prepareFrame();
    VcmRenderer::ThreadBuffer buffer(renderer.parts().solver, 0);
    VcmHandler& path = buffer.eyePath;
    path.restartPath().hit.setShadingNormal(Dir(0.f, 0.f, 1.f));
    path.pushVertex().ray.direction = Dir(0.f, 0.f, 1.f);
    path.length = 2;
    path.record(0).scatter = VcmScatter::DELTA;
    path.record(0).forwardPdf = 1.f;
    renderer.finalizePath(path, 0.5f, 2.f, 3.f);
    EXPECT_EQ(path.record(1).dVCM, 0.f);
    EXPECT_GT(path.record(1).dVC, 0.f);
    EXPECT_GT(path.record(1).dVM, 0.f);
}

// Light sub-paths of an emitter that faces empty space miss at once: they keep no vertex and store
// no photon. In a furnace the light vertices are kept, and outside full VCM their merging sum dVM
// never takes the 1 / eta term: it starts at 0 and vertex 1 gets the geometry factor G times
// eta_0 / eta_1 (merging at vertex 0 against merging at vertex 1, whose discs differ with the
// pixel footprint). In full VCM dVM weighs against merging what dVC weighs against connecting,
// so dVM = dVC / eta at every vertex however eta varies along the path; and the photons, merged by
// the next batch with its smaller disc, carry the dVM that the path has at that batch's radius.
TEST(VcmRendererTest, LightSubPathsAndTheirMergingSums) {
    {
        VcmSession session(5, 8, 1, 1000);
        session.addEmitterBehindVeil(false);
        session.prepareAt(EngineSession::OUTSIDE_EYE);
        LightPathRig rig(session);
        VcmRenderer& renderer = rig.renderer;
        VcmRenderer::ThreadBuffer& buffer = rig.buffer;
        for (int i = 0; i < 100; ++i) {
            VcmRenderer::EmitInfo const emit = renderer.prepareLightPath(buffer);
            EXPECT_GT(emit.pdfA, 0.f);
            EXPECT_EQ(buffer.lightPath.length, 0);
            buffer.sampler->nextPass();
        }
        EXPECT_TRUE(buffer.photons.empty());
    }
    for (int const mode : {3, 5}) {
        // The share of its disc's area with which the next batch merges the photons of batch 0.
        constexpr float AREA_SCALE = 0.5f;
        VcmSession session(mode, 8, 1, 1000);
        session.setFloat(SettingId::GiPpmAlpha, AREA_SCALE);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        LightPathRig rig(session);
        VcmRenderer& renderer = rig.renderer;
        VcmRenderer::ThreadBuffer& buffer = rig.buffer;
        int checked = 0;
        for (int i = 0; i < 200; ++i, buffer.sampler->nextPass()) {
            renderer.prepareLightPath(buffer);
            VcmHandler const& path = buffer.lightPath;
            if (path.length < 2 || path.record(0).scatter != VcmScatter::NON_DELTA) {
                continue;
            }
            ShadeContext const& v1 = path.vertex(1);
            float const t = v1.hit.distance();
            float const cosP = std::abs(dot(path.vertex(0).getShadingNormal(), v1.ray.direction));
            float const G = cosP / (t * t) * path.record(1).dVCM * path.record(0).eta / path.record(1).eta;
            if (mode == 3) {
                EXPECT_EQ(path.record(0).dVM, 0.f);
                EXPECT_NEAR(path.record(1).dVM, G, 1e-4f * G);
            } else {
                EXPECT_GT(path.record(0).dVM, 0.f);
                EXPECT_GT(path.record(1).dVM, G * 1.0001f);
                for (int j = 0; j < path.length; ++j) {
                    VcmVertex const& r = path.record(j);
                    EXPECT_NEAR(r.dVM, r.dVC / r.eta, 1e-4f * r.dVM) << "vertex " << j;
                }
            }
            ++checked;
        }
        EXPECT_GT(checked, 50) << VCM_MODE_NAMES[mode];
        EXPECT_GT(buffer.photons.size(), 200u) << VCM_MODE_NAMES[mode];

        // One more path, of batch 0, whose photons are merged with half the disc area.
        renderer.beginBatch(0);
        VcmHandler& path = buffer.lightPath;
        do {
            buffer.photons.clear();
            buffer.sampler->nextPass();
            renderer.prepareLightPath(buffer);
        } while (path.length < 3);
        ASSERT_EQ(buffer.photons.size(), std::size_t(path.length));
        renderer.endBatch(0);
        float const dVC0 = path.record(0).dVC;
        renderer.finalizePath(path, path.record(0).dVCM, dVC0, mode == 5 ? dVC0 / renderer.etaAt(path.vertex(0)) : 0.f);
        for (int j = 0; j < path.length; ++j) {
            float const expected = path.record(j).dVM;
            EXPECT_NEAR(buffer.photons[std::size_t(j)].position.w, expected, 1e-4f * expected)
                << VCM_MODE_NAMES[mode] << ", vertex " << j;
        }
    }
}

// Clear glass has no non-delta part: no eye vertex merges on it, so light paths keep no photon
// there, or a diffuse vertex within the radius would merge the light that the glass passes on.
// A pane of glass across the furnace: light paths cross it, their photons lie only on the walls.
TEST(VcmRendererTest, ClearGlassKeepsNoPhoton) {
    VcmSession session(2, 8, 1, 1000);
    session.addFurnace();
    session.addPanes({0.f}, clearGlass());
    session.prepareAt(EngineSession::FURNACE_EYE);
    LightPathRig rig(session);
    VcmRenderer& renderer = rig.renderer;
    VcmRenderer::ThreadBuffer& buffer = rig.buffer;
    constexpr float ON_PANE = 1e-4f;
    int glassVertices = 0;
    int keptVertices = 0;
    for (int i = 0; i < 200; ++i, buffer.sampler->nextPass()) {
        renderer.prepareLightPath(buffer);
        VcmHandler const& path = buffer.lightPath;
        for (int j = 0; j < path.length; ++j) {
            bool const onPane = std::abs(path.vertex(j).getPosition().z) < ON_PANE;
            glassVertices += onPane ? 1 : 0;
            keptVertices += onPane ? 0 : 1;
        }
    }
    EXPECT_GT(glassVertices, 50);
    EXPECT_EQ(buffer.photons.size(), std::size_t(keptVertices));
    for (VcmPhoton const& photon : buffer.photons) {
        ASSERT_GE(std::abs(photon.position.z), ON_PANE);
    }
}
