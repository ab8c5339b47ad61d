#include "renderer/renderers/VcmRenderer.h"
#include "tests/renderer/gi/LitBox.h"
#include "tests/renderer/gi/radianceCache/BoxReference.h"
#include "tests/renderer/renderers/EngineFixtures.h"
#include "tests/renderer/renderers/LitBoxBlocks.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

// The VCM engine ("shading.renderEngine" 3) on the shared scenes: the lit box against its
// independent reference, convergence, the worker count and the time limit.
namespace {

constexpr RenderEngineType VCM = RenderEngineType::VCM;

Bitmap<Rgb, false> furnaceImage(int const mode, int const workers) {
    WorkerLimit const limit(workers);
    EngineSession session(VCM, 16, 16, 4);
    session.setInt(SettingId::GiVcmMode, mode);
    session.setInt(SettingId::GiPhotonsEmitted, 16 * 16 * 4);
    session.setInt(SettingId::SystemRandomSampler, 3);
    session.setInt(SettingId::SystemRandomSeed, 1234);
    session.addFurnace();
    session.prepareAt(EngineSession::FURNACE_EYE);
    return session.renderImage();
}

int allWorkers() {
    return TestScheduler::instance()->parallelWorkerThreadsCount();
}

// The lit box's glass sphere: it focuses the light onto the floor beside and under it.
constexpr Pos GLASS_CENTRE{0.35f, 0.3f, -0.6f};
constexpr float GLASS_RADIUS = 0.4f;

} // namespace

// Every pixel's samples run in sample order and the photons reach the tree in sample order, so the
// modes without camera splats give the same image bit for bit with one worker and with all; the
// splats of the other modes are added in the workers' order, which only rounds differently.
TEST(VcmScenesTest, ImageDoesNotDependOnTheWorkerCount) {
    ASSERT_GT(allWorkers(), 1);
    for (int mode = 0; mode <= 5; ++mode) {
        Bitmap<Rgb, false> const one = furnaceImage(mode, 1);
        Bitmap<Rgb, false> const all = furnaceImage(mode, allWorkers());
        bool const splats = mode == 1 || mode == 4 || mode == 5;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                Rgb const& a = one(x, y);
                Rgb const& b = all(x, y);
                if (splats) {
                    double const scale = std::max(1e-6, double(std::abs(a.g)));
                    ASSERT_LE(std::abs(double(a.r) - double(b.r)), 1e-4 * scale)
                        << VCM_MODE_NAMES[mode] << " " << x << ", " << y;
                    ASSERT_LE(std::abs(double(a.g) - double(b.g)), 1e-4 * scale)
                        << VCM_MODE_NAMES[mode] << " " << x << ", " << y;
                    ASSERT_LE(std::abs(double(a.b) - double(b.b)), 1e-4 * scale)
                        << VCM_MODE_NAMES[mode] << " " << x << ", " << y;
                } else {
                    ASSERT_EQ(a.r, b.r) << VCM_MODE_NAMES[mode] << " " << x << ", " << y;
                    ASSERT_EQ(a.g, b.g) << VCM_MODE_NAMES[mode] << " " << x << ", " << y;
                    ASSERT_EQ(a.b, b.b) << VCM_MODE_NAMES[mode] << " " << x << ", " << y;
                }
            }
        }
    }
}

// With independent random numbers ("system.randomSampler" 7) the furnace's RMS error against its
// radiance of 2 falls as one over the square root of the passes: by 2 from P to 4P passes.
TEST(VcmScenesTest, FurnaceErrorFallsWithTheSquareRootOfThePasses) {
    double errors[2] = {};
    for (int const k : {0, 1}) {
        EngineSession session(VCM, 16, 16, k == 0 ? 4 : 16);
        session.setInt(SettingId::GiVcmMode, 4);
        session.setInt(SettingId::GiPhotonsEmitted, 16 * 16 * 4);
        session.setInt(SettingId::SystemRandomSampler, 7);
        session.addFurnace();
        session.prepareAt(EngineSession::FURNACE_EYE);
        errors[k] = rmsError(session.renderImage(), 2.);
    }
    double const ratio = errors[0] / errors[1];
    EXPECT_GE(ratio, 1.7);
    EXPECT_LE(ratio, 2.4);
}

// A time limit is tested before every chunk of samples, also during the photon batch that full VCM
// traces before its first pass: a limit that passes while the batch's first chunks run cuts it, so
// that the render ends stopped and keeps none of its photons. A render that ignored its limit there
// would trace the batch's 5,000,000 photons and keep them for the first pass.
TEST(VcmScenesTest, TimeLimitEndsTheRenderWithinAChunk) {
    constexpr int ONE_MILLISECOND = 1;
    EngineSession session(VCM, 64, 64, 0);
    session.setInt(SettingId::GiVcmMode, 5);
    session.setInt(SettingId::ProgressiveTimeLimit, ONE_MILLISECOND);
    session.addFurnace();
    session.prepareAt(EngineSession::FURNACE_EYE);
    AutoPtr<Abstract::Renderer> const renderer = ComponentsFactory::getRenderer(EngineParts::of(session.session));
    renderer->render();
    EXPECT_EQ(session.session.runState.load(), RunState::STOPPED);
    EXPECT_TRUE(dynamic_cast<VcmRenderer const&>(*renderer).photons().empty());
    EXPECT_EQ(session.statistic(Statistic::SAMPLES), 0u);
}

// The lit box of the radiance-cache tests against its independent path tracer, block by block:
// runs of different seeds give each block's mean and standard error. The unbiased modes (path
// tracing with light sampling, light tracing, BDPT, VCM) lie within 3 standard errors (of both)
// plus 2%, the photon-mapping modes, biased by their merging radius, within 5% plus that.
TEST(VcmScenesTest, LitBoxAgreesWithTheIndependentReference) {
    constexpr int WIDTH = 36;
    constexpr int HEIGHT = 24;
    constexpr int BLOCKS_X = 4;
    constexpr int BLOCKS_Y = 3;
    constexpr int RUNS = 4;
    constexpr int EVERY_BOUNCE = 1000;
    BoxReference::Blocks const reference = BoxReference::render(WIDTH, HEIGHT, BLOCKS_X, BLOCKS_Y, 2048, EVERY_BOUNCE);
    for (int mode = 0; mode <= 5; ++mode) {
        BlockStatistics const rendered = litBoxBlocks(WIDTH, HEIGHT, BLOCKS_X, BLOCKS_Y, RUNS, [mode](LitBox& box) {
            box.setInt(SettingId::ShadingRenderEngine, int(VCM));
            box.setInt(SettingId::GiVcmMode, mode);
            box.setInt(SettingId::GiPhotonsEmitted, WIDTH * HEIGHT * 16);
            box.setInt(SettingId::ProgressivePassLimit, 16);
        });
        bool const merging = mode == 2 || mode == 3;
        for (int b = 0; b < BLOCKS_X * BLOCKS_Y; ++b) {
            double const mean = rendered.means[b];
            double const error = std::hypot(rendered.errors[b], reference.errors[b]);
            double const expected = reference.means[b];
            double const allowance = merging ? 3. * error + 0.05 * expected : 3. * error + 0.02 * expected;
            EXPECT_NEAR(mean, expected, allowance) << VCM_MODE_NAMES[mode] << ", block " << b % BLOCKS_X << ", "
                                                   << b / BLOCKS_X << ", error " << error / expected;
        }
    }
}

// A glass sphere off the centre of the lit box focuses the light onto the floor beside and under
// it; the camera sees that caustic directly and through the sphere. BDPT reaches the light seen
// through the glass only by eye paths that hit it, full VCM also merges photons under the sphere:
// at equal sample counts every quarter of the image agrees within 5%.
//
// Merging estimates the light with a kernel of the merging radius, and the caustic's focus under
// the sphere is much smaller than a disc of the default 2 pixels: the sphere magnifies the floor
// it shows, so that disc covers several times its radius on the image there. The quarter with the
// sphere then reads 25% low in full VCM at 32 x 32 (1 pixel: 9%, 0.5 pixels: 2%); a radius of a
// quarter pixel keeps that blur below 1%. 256 passes keep BDPT's noise of the light seen through
// the glass (its eye paths must hit the light) at about 2% in that quarter. Photons kept on the
// glass itself would add about 10% there: the floor within the radius would merge light that the
// glass passes on to the floor as well.
TEST(VcmScenesTest, CausticAgreesBetweenBdptAndFullVcm) {
    constexpr int SIZE = 32;
    constexpr int PASSES = 256;
    constexpr float MERGING_RADIUS = 0.25f;
    double quarters[2][4] = {};
    for (int const k : {0, 1}) {
        int const mode = k == 0 ? 4 : 5;
        LitBox box(SIZE, SIZE, 0);
        box.nodes.push_back(std::make_unique<int>(0));
        addSphere(box.addGroup(), GLASS_CENTRE, GLASS_RADIUS, clearGlass(), box.nodes.back().get());
        box.setInt(SettingId::ShadingRenderEngine, int(VCM));
        box.setInt(SettingId::GiVcmMode, mode);
        box.setInt(SettingId::GiPhotonsEmitted, SIZE * SIZE * 16);
        box.setInt(SettingId::ProgressivePassLimit, PASSES);
        box.settings.setProperty(SettingId::GiPpmInitialRadius,
                                 Abstract::Settings::Property::makeFloat(MERGING_RADIUS));
        box.prepareBox();
        usePerspectiveCamera(box, Pos(0.f, 0.f, 0.9f));
        box.render();
        Bitmap<Rgb, false> const image = readImage(box);
        for (int q = 0; q < 4; ++q) {
            int const x0 = q % 2 * SIZE / 2;
            int const y0 = q / 2 * SIZE / 2;
            quarters[k][q] = blockMean(image, x0, y0, x0 + SIZE / 2, y0 + SIZE / 2);
        }
    }
    for (int q = 0; q < 4; ++q) {
        EXPECT_NEAR(quarters[1][q] / quarters[0][q], 1., 0.05) << "quarter " << q % 2 << ", " << q / 2;
    }
}
