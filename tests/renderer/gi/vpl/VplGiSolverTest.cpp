#include "renderer/gi/vpl/VplGiSolver.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/shadingContext/TextureCache.h"
#include "tests/renderer/gi/LitBox.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

constexpr int VPL = 3;

// The lit box with the VPL solver's settings.
struct VplBox : LitBox {
    VplBox(int const emitted, float const clamping = 0.f, int const width = 16, int const height = 12)
        : LitBox(width, height, VPL) {
        setInt(SettingId::GiVplEmittedCount, emitted);
        setFloat(SettingId::GiVplClamping, clamping);
    }

    // The first hit of a ray from the point in the direction, shaded (its media and BSDF metrics
    // ready).
    ShadeContext shadedPoint(Pos const& origin, Dir const& direction) {
        ShadeContext context = cameraRay(origin, direction);
        EXPECT_TRUE(raytracing.intersect(context));
        TextureCache cache;
        context.media.resolveMedia(context, &cache, nullptr, nullptr, false);
        ShadeResult result;
        shading.sContext(context, result);
        return context;
    }
};

// The bytes of the VPLs that matter for rendering: position, direction, power.
bool sameVpls(std::vector<Vpl> const& a, std::vector<Vpl> const& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i].position, &b[i].position, sizeof(Pos)) != 0 ||
            std::memcmp(&a[i].incoming, &b[i].incoming, sizeof(Dir)) != 0 ||
            std::memcmp(&a[i].power, &b[i].power, sizeof(WideRGB)) != 0 || a[i].lobeCount() != b[i].lobeCount()) {
            return false;
        }
    }
    return true;
}

// A VPL keeps its hit's BSDF state but the lobe slots, which go to the solver's lobe array:
// restored into a context that held another state, every field comes back and the lobes come from
// the array at the VPL's first lobe.
TEST(VplGiSolverTest, KeptStateRestoresEveryFieldAndTheLobesFromTheArray) {
    BsdfContext hit;
    hit.lobeCount = 2;
    std::memset(hit.lobes[0].bytes, 0x11, sizeof(BsdfContext::LobeSlot));
    std::memset(hit.lobes[1].bytes, 0x22, sizeof(BsdfContext::LobeSlot));
    hit.diffuse = WideRGB(0.1f, 0.2f, 0.3f);
    hit.translucency = WideRGB(0.4f, 0.5f, 0.6f);
    hit.reflect = WideRGB(0.7f, 0.8f, 0.9f);
    hit.refract = WideRGB(1.f, 1.1f, 1.2f);
    hit.deltaMean = 0.25f;
    hit.scatterMean = 0.5f;
    hit.deltaMax = 0.75f;
    hit.scatterMax = 1.25f;
    hit.roughAlbedo = 0.125f;
    hit.metricsValid = true;
    hit.geometryNormal = Dir(0.f, 0.f, 1.f);
    hit.shadingNormal = Dir(0.f, 0.6f, 0.8f);

    Vpl vpl;
    vpl.keepState(hit);
    EXPECT_EQ(vpl.lobeCount(), 2);
    // Three lobes of earlier VPLs lie before this one's.
    std::vector<BsdfContext::LobeSlot> lobes(3);
    vpl.firstLobe = 3;
    lobes.insert(lobes.end(), hit.lobes, hit.lobes + 2);

    BsdfContext restored;
    restored.lobeCount = 7;
    restored.diffuse = WideRGB(9.f);
    restored.roughAlbedo = 9.f;
    restored.shadingNormal = Dir(1.f, 0.f, 0.f);
    vpl.restoreState(lobes.data(), restored);
    EXPECT_EQ(restored.lobeCount, 2);
    EXPECT_EQ(std::memcmp(restored.lobes, hit.lobes, 2 * sizeof(BsdfContext::LobeSlot)), 0);
    for (auto const field : {&BsdfContext::diffuse, &BsdfContext::translucency, &BsdfContext::reflect,
                             &BsdfContext::refract}) {
        EXPECT_EQ(std::memcmp(&(restored.*field), &(hit.*field), sizeof(WideRGB)), 0);
    }
    for (auto const field : {&BsdfContext::deltaMean, &BsdfContext::scatterMean, &BsdfContext::deltaMax,
                             &BsdfContext::scatterMax, &BsdfContext::roughAlbedo}) {
        EXPECT_EQ(restored.*field, hit.*field);
    }
    EXPECT_TRUE(restored.metricsValid);
    for (auto const field : {&BsdfContext::geometryNormal, &BsdfContext::shadingNormal}) {
        EXPECT_EQ(std::memcmp(&(restored.*field), &(hit.*field), sizeof(Dir)), 0);
    }
}

// In progressive mode a run is 100 x the batch light paths, at least 10,000, and a pass keeps the
// batch; VPLs are made until a run's worth exist. Outside it one run of the emitted count.
TEST(VplGiSolverTest, RunsAndBatchesFollowTheSettings) {
    for (int const batch : {150, 50}) {
        VplBox box(1000);
        box.setInt(SettingId::GiVplProgressiveBatch, batch);
        box.prepareBox();
        VplGiSolver solver(box.solverParts(), true);
        int const run = batch == 150 ? 15000 : 10000;
        EXPECT_EQ(solver.emittedCount(), run);
        solver.precompute();
        EXPECT_EQ(int(solver.vpls().size()), batch);
        EXPECT_EQ(solver.pathsTraced() % run, 0);
        EXPECT_GT(solver.pathsTraced(), 0);
        EXPECT_GT(solver.vplScale(), 0.f);
    }
    VplBox box(20000);
    box.prepareBox();
    VplGiSolver solver(box.solverParts(), false);
    // The used count (150) scales with the path weight; a faint path still gathers one VPL.
    EXPECT_EQ(solver.gatherCount(1.f), 150);
    EXPECT_EQ(solver.gatherCount(0.5f), 75);
    EXPECT_EQ(solver.gatherCount(0.001f), 1);
    solver.precompute();
    EXPECT_EQ(solver.pathsTraced(), 20000);
    EXPECT_NEAR(solver.vplScale(), float(solver.vpls().size()) / 20000.f, 1e-6f);
    EXPECT_GT(solver.vpls().size(), 20000u);
}

// The VPLs, their order and so the rendered image depend on the frame's seed only, not on how many
// workers traced and rendered them.
TEST(VplGiSolverTest, VplsAndImageDoNotDependOnTheWorkers) {
    auto const render = [](VplBox& box) {
        box.setInt(SettingId::ProgressivePassLimit, 2);
        box.prepareBox();
        box.shading.precompute();
        box.render();
    };
    VplBox all(25000);
    render(all);
    VplBox one(25000);
    {
        WorkerLimit const single(1);
        render(one);
    }
    EXPECT_TRUE(sameVpls(all.solver<VplGiSolver>().vpls(), one.solver<VplGiSolver>().vpls()));
    int differing = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            Rgb const a = all.beauty(x, y);
            Rgb const b = one.beauty(x, y);
            differing += std::memcmp(&a, &b, sizeof(Rgb)) != 0;
        }
    }
    EXPECT_EQ(differing, 0);
}

// A VPL whose mean contribution is four times the clamping is scaled by 0.25; one at the shading
// point itself adds nothing.
TEST(VplGiSolverTest, ClampingScalesAVplDownToItsLimit) {
    VplBox unclamped(2000);
    unclamped.prepareBox();
    VplGiSolver free(unclamped.solverParts(), false);
    free.precompute();
    ShadeContext const point = unclamped.shadedPoint(Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, -1.f));
    int strongest = 0;
    float mean = 0.f;
    for (int i = 0; i < int(free.vpls().size()); ++i) {
        WideRGB const c = free.renderVpl(i, point);
        float const m = (c.r + c.g + c.b) / 3.f;
        if (m > mean && m < 3000.f) {
            mean = m;
            strongest = i;
        }
    }
    ASSERT_GT(mean, 0.f);
    VplBox clamped(2000, mean / 4.f);
    clamped.prepareBox();
    VplGiSolver limited(clamped.solverParts(), false);
    limited.precompute();
    ASSERT_TRUE(sameVpls(free.vpls(), limited.vpls()));
    WideRGB const full = free.renderVpl(strongest, point);
    WideRGB const scaled = limited.renderVpl(strongest, point);
    EXPECT_NEAR(scaled.g, full.g * 0.25f, 1e-4f * full.g);
    EXPECT_NEAR((scaled.r + scaled.g + scaled.b) / 3.f, mean / 4.f, 1e-4f * mean);
}

// A native mirror (reflection only, glossiness 1: one delta lobe and no rough albedo) keeps no VPL
// and gathers none: it takes its light through its delta continuation only, which here sees the
// lit room. A glossy version of it (glossiness 0.5) gathers VPL light through its rough lobe.
TEST(VplGiSolverTest, DeltaOnlyMaterialTakesItsDeltaContinuationOnly) {
    for (float const glossiness : {1.f, 0.5f}) {
        VplBox box(20000);
        NativeMtlData data;
        data.diffuse = ColorOrMap(Rgb(0.f));
        data.reflectColor = ColorOrMap(Rgb(0.9f));
        data.reflectGlossiness = ColorOrMap(Rgb(glossiness));
        // A reflection index this high makes the Fresnel factor all but 1 at every angle.
        data.reflectIor = ColorOrMap(Rgb(1000.f));
        GeometryGroup& pane = box.addGroup();
        RenderSession::addSquare(pane, -0.5f, 0.3f);
        box.addInstance(pane, makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary));
        box.prepareBox();
        VplGiSolver solver(box.solverParts(), false);
        solver.precompute();
        ASSERT_GT(solver.vpls().size(), 0u);
        ShadeContext const point = box.shadedPoint(Pos(0.1f, 0.05f, 0.f), Dir(0.f, 0.f, -1.f));
        ASSERT_NEAR(point.getPosition().z, -0.5f, 1e-5f);
        ShadeResult result;
        solver.getGi(point, result);
        int onPane = 0;
        for (Vpl const& vpl : solver.vpls()) {
            onPane += std::abs(vpl.position.z + 0.5f) < 1e-4f && std::abs(vpl.position.x) < 0.3f &&
                      std::abs(vpl.position.y) < 0.3f;
        }
        bool const mirror = glossiness == 1.f;
        if (mirror) {
            EXPECT_EQ(point.bsdf.roughAlbedo, 0.f);
            EXPECT_GT(point.bsdf.deltaMax, 0.8f);
            EXPECT_EQ(onPane, 0);
            // No VPL light; the continuation meets the ceiling light (12 x about 0.9).
            EXPECT_EQ(result.indirect[ShadeResult::DIFFUSE].g, 0.f);
            EXPECT_GT(result.direct[ShadeResult::REFLECT].g, 5.f);
        } else {
            EXPECT_GT(point.bsdf.roughAlbedo, 0.f);
            EXPECT_GT(onPane, 0);
            EXPECT_GT(result.indirect[ShadeResult::DIFFUSE].g, 0.f);
        }
    }
}

// A closed box whose walls emit 1 and reflect 0.5 has radiance 2 everywhere: emission 1, direct
// light 0.5 through the light samples and the VPLs' 0.5 of the light the walls reflect. The same
// holds inside a sphere emitting on both sides, where light leaves, arrives and is kept by VPLs on
// the back of the surface (and the light samples' receivers lie on the emitter itself).
TEST(VplGiSolverTest, FurnaceRendersTwo) {
    for (bool const sphere : {false, true}) {
        RenderSession furnace(32, 24);
        furnace.setInt(SettingId::ShadingPrimarySolver, VPL);
        furnace.setInt(SettingId::ProgressivePassLimit, 16);
        furnace.setInt(SettingId::GiVplEmittedCount, 20000);
        furnace.setFloat(SettingId::GiVplClamping, 0.f);
        if (sphere) {
            furnace.addSphereFurnace(1.f, 0.5f);
        } else {
            furnace.addFurnace(1.f, 0.5f);
        }
        furnace.prepare(Pos(0.f, 0.f, 0.f));
        furnace.shading.precompute();
        furnace.render();
        EXPECT_NEAR(furnace.meanBeauty(), 2.0, 0.04) << (sphere ? "sphere" : "box");
    }
}

// The lit box through the VPLs (no clamping: unbiased) against the same box path-traced by the
// renderer's own kernels, block by block within 3%. The VPLs and the image do not depend on the
// workers (above), so neither does the outcome.
TEST(VplGiSolverTest, BoxAgreesWithPathTracingBlockByBlock) {
    constexpr int WIDTH = 36;
    constexpr int HEIGHT = 24;
    std::vector<double> const expected = LitBox::pathTracedBlocks(WIDTH, HEIGHT, 64);
    VplBox lit(50000, 0.f, WIDTH, HEIGHT);
    lit.setInt(SettingId::ProgressivePassLimit, 16);
    lit.prepareBox();
    lit.shading.precompute();
    lit.render();
    lit.expectBlocksNear(expected, 0.03, 0.05);

}

} // namespace
