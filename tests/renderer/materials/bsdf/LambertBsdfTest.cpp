/*
 * Tests the cosine-weighted diffuse BSDF and the BSDF that scatters nothing. Lambert sampling is
 * checked at known random numbers, by an energy average over many draws, and with geometry normals
 * tilted away from the shading normal; its metrics are checked on both sides of a surface. Output
 * buffers often start with leftover values, which shows whether a call overwrites them.
 */
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/bsdf/LambertBsdf.h"
#include "renderer/materials/bsdf/NoBsdf.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/TextureCache.h"
#include "tests/renderer/materials/bsdf/BsdfTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

using namespace BsdfTest;

// The shading normal stays on the z axis while the geometry normal can be tilted, which separates
// the effects of the two hemispheres.
BsdfContext whiteContext(Dir const& ng = UP) {
    BsdfContext ctx;
    ctx.diffuse = WideRGB(1.f);
    ctx.shadingNormal = UP;
    ctx.geometryNormal = ng;
    return ctx;
}

// A density of -1 cannot occur, so a value left unwritten stands out.
struct Draw {
    Dir dir;
    BsdfComponents value;
    float pdf = -1.f;
};

// Wraps the batch interface for a single draw. The count check is non-fatal because GoogleTest's
// fatal assertions cannot be used in a function that returns a value.
Draw drawOne(Abstract::Bsdf const& bsdf, BsdfContext const& ctx, Vector2 const& u) {
    Draw d;
    int const m = bsdf.sample(ctx, UP, Iterator<Vector2 const>(&u), 1, Iterator<Dir>(&d.dir),
                              Iterator<BsdfComponents>(&d.value), Iterator<float>(&d.pdf));
    EXPECT_EQ(m, 1);
    return d;
}

TEST(LambertBsdfTest, SamplesTheCosineLobe) {
    LambertBsdf const bsdf(nullptr);
    BsdfContext const ctx = whiteContext();
    // The first number is the squared sine of the polar angle, so 0 gives the normal itself with
    // density 1 / pi, about 0.318.
    Draw const normal = drawOne(bsdf, ctx, Vector2(0.f, 0.7f));
    EXPECT_NEAR(normal.dir.x, 0.f, 1e-6f);
    EXPECT_NEAR(normal.dir.y, 0.f, 1e-6f);
    EXPECT_NEAR(normal.dir.z, 1.f, 1e-6f);
    EXPECT_NEAR(normal.pdf, 1.f / BsdfMath::PI, 1e-6f);

    // A squared sine of 0.5 means 45 degrees, where the density is 0.7071 / pi, about 0.225. The
    // second number only turns the direction around the normal.
    Draw const tilted = drawOne(bsdf, ctx, Vector2(0.5f, 0.2f));
    EXPECT_NEAR(std::acos(dot(tilted.dir, UP)), BsdfMath::PI / 4.f, 1e-5f);
    EXPECT_NEAR(tilted.pdf, std::sqrt(0.5f) / BsdfMath::PI, 1e-6f);
    // For a white surface the value equals the density.
    EXPECT_NEAR(tilted.value.diffuse.r, std::sqrt(0.5f) / BsdfMath::PI, 1e-6f);
}

TEST(LambertBsdfTest, WhiteFurnaceAveragesOne) {
    LambertBsdf const bsdf(nullptr);
    BsdfContext const ctx = whiteContext();
    Random random(3);
    constexpr int BATCH = 64;
    // Integer division gives 1562 full batches; the extra one brings the total to 100032 draws,
    // just above 100000.
    constexpr int BATCHES = 100000 / BATCH + 1;
    double sum = 0.;
    int count = 0;
    for (int b = 0; b < BATCHES; ++b) {
        Vector2 u[BATCH];
        for (Vector2& pair : u) {
            pair = random.pair();
        }
        Dir dirs[BATCH];
        BsdfComponents values[BATCH];
        float pdfs[BATCH];
        int const m = bsdf.sample(ctx, UP, Iterator<Vector2 const>(u), BATCH, Iterator<Dir>(dirs),
                                  Iterator<BsdfComponents>(values), Iterator<float>(pdfs));
        ASSERT_EQ(m, BATCH);
        for (int i = 0; i < m; ++i) {
            if (pdfs[i] > 0.f) {
                sum += values[i].diffuse.g / pdfs[i];
            }
            // Draws without density stay in the average as zeros. Skipping them here would hide
            // lost energy.
            ++count;
        }
    }
    EXPECT_NEAR(sum / count, 1., 0.01);
}

TEST(LambertBsdfTest, DirectionsBelowAGeometryNormalKeepTheirDensityButNoValue) {
    LambertBsdf const bsdf(nullptr);
    // A geometry normal tilted so that half of the shading hemisphere lies below it.
    BsdfContext const ctx = whiteContext(normalize(Dir(1.f, 0.f, 0.2f)));
    Random random(9);
    constexpr int N = 64;
    Vector2 u[N];
    for (Vector2& pair : u) {
        pair = random.pair();
    }
    Dir dirs[N];
    BsdfComponents values[N];
    float pdfs[N];
    // The full count is expected: directions below the geometry normal are not removed from the
    // batch, they only lose their value.
    ASSERT_EQ(bsdf.sample(ctx, UP, Iterator<Vector2 const>(u), N, Iterator<Dir>(dirs),
                          Iterator<BsdfComponents>(values), Iterator<float>(pdfs)),
              N);
    int below = 0;
    for (int i = 0; i < N; ++i) {
        EXPECT_GT(pdfs[i], 0.f);
        if (dot(dirs[i], ctx.geometryNormal) <= 0.f) {
            ++below;
            EXPECT_EQ(values[i].diffuse, WideRGB(0.f));
        } else {
            EXPECT_GT(values[i].diffuse.r, 0.f);
        }
    }
    // Makes sure that the branch for hidden directions ran at least once.
    EXPECT_GT(below, 0);
}

TEST(LambertBsdfTest, TransportedCosOfDirectionsOutsideBothHemispheres) {
    LambertBsdf const bsdf(nullptr);
    BsdfContext ctx = whiteContext(normalize(Dir(1.f, 0.f, 1.f)));
    ctx.diffuse = WideRGB(0.5f, 0.25f, 0.f);
    struct Case {
        char const* name;
        Dir d;
        float expectedPdf;
    };
    Dir const up45 = normalize(Dir(1.f, 0.f, 1.f));
    // The second direction is above the geometry normal but below the shading normal, and the
    // third is the reverse. Here both get zero density, unlike sample, which keeps the density of
    // a direction below the geometry normal.
    for (Case const& c : {Case{"above both", up45, dot(up45, UP) / BsdfMath::PI},
                          Case{"below the shading normal", normalize(Dir(1.f, 0.f, -0.1f)), 0.f},
                          Case{"below the geometry normal", normalize(Dir(-1.f, 0.f, 0.5f)), 0.f}}) {
        BsdfComponents value;
        // Leftovers in reflect and pdf show that transportedCos replaces the old contents instead
        // of adding to them.
        value.reflect = WideRGB(9.f);
        float pdf = -1.f;
        bsdf.transportedCos(ctx, UP, Iterator<Dir const>(&c.d), 1, Iterator<BsdfComponents>(&value),
                            Iterator<float>(&pdf));
        EXPECT_NEAR(pdf, c.expectedPdf, 1e-6f) << c.name;
        EXPECT_NEAR(value.diffuse.r, 0.5f * c.expectedPdf, 1e-6f) << c.name;
        EXPECT_NEAR(value.diffuse.g, 0.25f * c.expectedPdf, 1e-6f) << c.name;
        EXPECT_EQ(value.reflect, WideRGB(0.f)) << c.name;
    }
}

TEST(LambertBsdfTest, MetricsComeFromTheDiffuseInputOnTheFrontOnly) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(Rgb(0.5f, 0.4f, 0.3f));
    NativeMtl material(data, ShadowCatcherMode::Ordinary);
    // The BSDF is given a pointer to the material, so the material is declared first and outlives
    // it.
    LambertBsdf const bsdf(&material);
    TextureCache cache;
    WideRGB const d = data.diffuse.wideAlbedo;
    struct Case {
        char const* name;
        Dir rayDirection;
        bool front;
    };
    // The normal points along +z, so a ray travelling towards -z meets the front and one
    // travelling towards +z meets the back.
    for (Case const& c : {Case{"front", Dir(0.f, 0.f, -1.f), true}, Case{"back", Dir(0.f, 0.f, 1.f), false}}) {
        ShadeContext context(ShadingParts(), 0);
        context.hit.setGeometryNormal(UP);
        context.hit.setShadingNormal(UP);
        context.ray.direction = c.rayDirection;
        // A leftover that getMetrics has to clear, because this BSDF has no reflection.
        context.bsdf.reflect = WideRGB(3.f);
        bsdf.getMetrics(context, cache);
        BsdfContext const& ctx = context.bsdf;
        WideRGB const expected = c.front ? d : WideRGB(0.f);
        EXPECT_EQ(ctx.diffuse, expected) << c.name;
        EXPECT_EQ(ctx.reflect, WideRGB(0.f)) << c.name;
        // Diffuse scattering is the only contribution, so the scatter mean and the rough albedo
        // agree. On the back all of these are zero.
        EXPECT_FLOAT_EQ(ctx.scatterMean, BsdfMath::mean(expected)) << c.name;
        EXPECT_FLOAT_EQ(ctx.scatterMax, expected.maxComponent()) << c.name;
        EXPECT_FLOAT_EQ(ctx.roughAlbedo, BsdfMath::mean(expected)) << c.name;
        EXPECT_EQ(ctx.deltaMean, 0.f) << c.name;
        EXPECT_EQ(ctx.lobeCount, 0) << c.name;
    }
}

TEST(NoBsdfTest, ScattersNothing) {
    NoBsdf const bsdf;
    ShadeContext context(ShadingParts(), 0);
    // Non-zero inputs make it visible that getMetrics resets them.
    context.bsdf = whiteContext();
    context.bsdf.deltaMean = 0.5f;
    context.bsdf.scatterMean = 0.5f;
    TextureCache cache;
    bsdf.getMetrics(context, cache);
    EXPECT_EQ(context.bsdf.diffuse, WideRGB(0.f));
    EXPECT_EQ(context.bsdf.scatterMean + context.bsdf.deltaMean, 0.f);

    Vector2 u[4] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
    Dir dirs[4] = {UP, UP, UP, UP};
    BsdfComponents values[4];
    values[2].diffuse = WideRGB(5.f);
    float pdfs[4] = {1.f, 1.f, 1.f, 1.f};
    EXPECT_EQ(bsdf.sample(context.bsdf, UP, Iterator<Vector2 const>(u), 4, Iterator<Dir>(dirs),
                          Iterator<BsdfComponents>(values), Iterator<float>(pdfs)),
              0);
    // This call returns no count, so it has to write zeros for all four directions, including the
    // density and the diffuse value left in the buffers.
    bsdf.transportedCos(context.bsdf, UP, Iterator<Dir const>(dirs), 4, Iterator<BsdfComponents>(values),
                        Iterator<float>(pdfs));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pdfs[i], 0.f);
        EXPECT_EQ(values[i].diffuse, WideRGB(0.f));
    }
    float const numbers[1] = {0.5f};
    WideRGB weights[1];
    EXPECT_EQ(bsdf.deltaSample(context.bsdf, UP, Iterator<float const>(numbers), 1, Iterator<Dir>(dirs),
                               Iterator<WideRGB>(weights)),
              0);
}

} // namespace
} // namespace Tessra
