/*
 * Checks the scattering lobes numerically, each in a context that holds a single white lobe around
 * the z axis. The first half runs a table of kinds, roughnesses and angles: a lobe's density is
 * integrated over the sphere and compared with the acceptance rate of its own sampling, and then
 * ModularBsdf's mixture density is rebuilt from its parts. The second half pins single lobes to
 * values worked out by hand, such as peak densities, mirror directions, refraction angles and
 * delta weights.
 */
#include "renderer/scene/materialModel/BsdfFlags.h"
#include "renderer/materials/bsdf/GgxSmithLobe.h"
#include "renderer/materials/bsdf/ModularBsdf.h"
#include "renderer/materials/bsdf/PhongLobe.h"
#include "renderer/materials/bsdf/PhongRefractLobe.h"
#include "tests/renderer/materials/bsdf/BsdfTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace Tessra {
namespace {

using namespace BsdfTest;

// Both members have to start at zero, because addTransport accumulates into the buffers it is
// given.
struct Evaluation {
    BsdfComponents value;
    float pdf = 0.f;
};

// The lobe's own value and density (selection weight 1) for one direction.
Evaluation evaluate(BsdfLobeBase const& lobe, Dir const& wo, Dir const& d, Dir const& ng = UP) {
    Evaluation e;
    lobe.addTransport(ng, wo, 1.f, Iterator<Dir const>(&d), 1, Iterator<BsdfComponents>(&e.value),
                      Iterator<float>(&e.pdf));
    return e;
}

// The lobes under test are white, so red stands for the three channels. Only the component that
// the lobe kind fills is read.
float channel(LobeKind const kind, BsdfComponents const& value) {
    return kind == LobeKind::Refract ? value.refract.r : value.reflect.r;
}

// The axis the lobe gathers around: the mirror direction, or the refracted one for eta = 1.
Dir lobeAxis(LobeKind const kind, Dir const& wo) {
    return kind == LobeKind::Refract ? -wo : BsdfMath::mirror(wo, UP);
}

// The integral of the lobe's density over the sphere, by a polar grid around its axis that is
// refined towards the axis (theta = pi s^3), so that sharp lobes are resolved.
double densityIntegral(LobeKind const kind, BsdfLobeBase const& lobe, Dir const& wo) {
    // One batch covers one ring of constant theta, so a call evaluates 1024 directions and the
    // buffers are reused from ring to ring.
    constexpr int S_STEPS = 1024;
    constexpr int PHI_STEPS = 1024;
    Matrix33 const frame = BsdfMath::frameAround(lobeAxis(kind, wo));
    std::vector<Dir> dirs(PHI_STEPS);
    std::vector<BsdfComponents> values(PHI_STEPS);
    std::vector<float> pdfs(PHI_STEPS);
    double sum = 0.;
    for (int i = 0; i < S_STEPS; ++i) {
        // Midpoint rule in s. Since theta = pi s^3, s = 0.5 already means pi / 8, so half of the
        // rings lie within 22.5 degrees of the axis.
        double const s = (i + 0.5) / S_STEPS;
        double const theta = M_PI * s * s * s;
        // This is the derivative 3 pi s^2 times the step 1 / S_STEPS. It has to change together
        // with the formula for theta, or the integral is wrong.
        double const dTheta = 3. * M_PI * s * s / S_STEPS;
        for (int j = 0; j < PHI_STEPS; ++j) {
            double const phi = 2. * M_PI * (j + 0.5) / PHI_STEPS;
            dirs[j] = BsdfMath::toWorld(frame, float(std::sin(theta) * std::cos(phi)),
                                        float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
            // The density is added to whatever is in the buffer, so without this reset each ring
            // would include the earlier ones. The values keep growing as well, but they are not
            // read.
            pdfs[j] = 0.f;
        }
        lobe.addTransport(UP, wo, 1.f, Iterator<Dir const>(dirs.data()), PHI_STEPS,
                          Iterator<BsdfComponents>(values.data()), Iterator<float>(pdfs.data()));
        double ring = 0.;
        for (float const p : pdfs) {
            ring += p;
        }
        // The solid angle of a grid cell is sin(theta) dTheta dPhi. It is the same for all cells
        // of a ring, so it is applied once to the ring's sum.
        sum += ring * std::sin(theta) * dTheta * (2. * M_PI / PHI_STEPS);
    }
    return sum;
}

// Both figures are divided by the number of draws requested, not by the number accepted, which
// makes the acceptance rate comparable with the integrated density.
struct SampleStatistics {
    // Fraction of draws that the lobe accepted.
    double accepted = 0.;
    // Mean of value / density over all draws (rejected ones count 0): the lobe's albedo.
    double albedo = 0.;
};

SampleStatistics drawFromLobe(LobeKind const kind, BsdfLobeBase const& lobe, Dir const& wo, int const draws) {
    // A constant seed gives each table case the same number sequence and makes failures
    // repeatable.
    Random random(17);
    SampleStatistics stats;
    for (int i = 0; i < draws; ++i) {
        Dir d;
        if (!lobe.sampleScatter(UP, wo, random.pair(), d)) {
            continue;
        }
        stats.accepted += 1.;
        Evaluation const e = evaluate(lobe, wo, d);
        // An accepted draw can still report zero density. It then adds nothing to the albedo, and
        // the division is avoided.
        if (e.pdf > 0.f) {
            stats.albedo += channel(kind, e.value) / e.pdf;
        }
    }
    stats.accepted /= draws;
    stats.albedo /= draws;
    return stats;
}

// One row of the table: degrees is the angle between the outgoing direction and the normal, and an
// anisotropy of 0.5 is the default that lobeContext uses too.
struct TableCase {
    LobeKind kind;
    float roughness;
    float degrees;
    float anisotropy;
};

// Five kinds, three roughnesses and three angles give 45 cases. The three kinds tested with a
// second anisotropy add one case per roughness at 45 degrees, which makes 54.
std::vector<TableCase> tableCases() {
    std::vector<TableCase> cases;
    for (LobeKind const kind : ALL_KINDS) {
        for (float const roughness : {0.1f, 0.5f, 1.f}) {
            for (float const degrees : {0.f, 45.f, 75.f}) {
                cases.push_back({kind, roughness, degrees, 0.5f});
            }
            if (kind == LobeKind::Ward || kind == LobeKind::Ashikhmin || kind == LobeKind::Ggx) {
                cases.push_back({kind, roughness, 45.f, 0.6f});
            }
        }
    }
    return cases;
}

std::string describe(TableCase const& c) {
    return std::string(kindName(c.kind)) + " roughness " + std::to_string(c.roughness) + " at " +
           std::to_string(c.degrees) + " degrees, anisotropy " + std::to_string(c.anisotropy);
}

// The density a lobe reports is the density its sampling draws with: integrated over the sphere it
// gives the fraction of draws the lobe accepts, never more than 1; and no lobe reflects more than it
// receives.
TEST(BsdfLobesTest, DensityMatchesSamplingAndLobesConserveEnergy) {
    for (TableCase const& c : tableCases()) {
        BsdfContext const ctx = lobeContext(c.kind, c.roughness, c.anisotropy);
        // The lobe is a reference into ctx, so the context has to outlive both measurements.
        BsdfLobeBase const& lobe = ctx.lobe(0);
        Dir const wo = incoming(c.degrees);
        double const integral = densityIntegral(c.kind, lobe, wo);
        SampleStatistics const stats = drawFromLobe(c.kind, lobe, wo, 100000);
        EXPECT_LE(integral, 1.005) << describe(c);
        // With 100000 draws the standard error of the acceptance rate is at most 0.5 /
        // sqrt(100000), about 0.0016, so 0.01 leaves room for more than six of them.
        EXPECT_NEAR(integral, stats.accepted, 0.01) << describe(c);
        EXPECT_LE(stats.albedo, 1.01) << describe(c);
        // The lower bound catches a lobe that returns nothing, which would satisfy all the checks
        // above with zeros.
        EXPECT_GT(stats.albedo, 0.05) << describe(c);
    }
}

// The modular BSDF's sample hands out the mixture density of every component and lobe, and
// transportedCos gives the same density for the same direction.
TEST(BsdfLobesTest, SampledDensityEqualsTransportedDensity) {
    ModularBsdf const bsdf(nullptr);
    for (TableCase const& c : tableCases()) {
        BsdfContext ctx = lobeContext(c.kind, c.roughness, c.anisotropy);
        // The diffuse part of 0.3 competes with the lobe of weight 1, so sampling has to mix two
        // densities instead of returning the lobe's own.
        ctx.diffuse = WideRGB(0.3f);
        Dir const wo = incoming(c.degrees);
        Random random(5);
        constexpr int N = 64;
        Vector2 u[N];
        for (Vector2& pair : u) {
            pair = random.pair();
        }
        Dir dirs[N];
        BsdfComponents values[N];
        float pdfs[N];
        // Fewer than N directions may come back. Only the first m entries are valid, and only
        // those are passed on to transportedCos.
        int const m = bsdf.sample(ctx, wo, Iterator<Vector2 const>(u), N, Iterator<Dir>(dirs),
                                  Iterator<BsdfComponents>(values), Iterator<float>(pdfs));
        ASSERT_GT(m, 0) << describe(c);
        BsdfComponents again[N];
        float againPdfs[N];
        bsdf.transportedCos(ctx, wo, Iterator<Dir const>(dirs), m, Iterator<BsdfComponents>(again),
                            Iterator<float>(againPdfs));
        float const lobeWeight = 1.f;
        // The selection weights are normalised by their sum 1.3: diffuse takes 0.3 / 1.3, about
        // 0.23, and the lobe takes the remaining 0.77.
        float const total = 0.3f + lobeWeight;
        for (int i = 0; i < m; ++i) {
            EXPECT_NEAR(pdfs[i], againPdfs[i], 1e-4f * againPdfs[i]) << describe(c);
            float const cosN = dot(dirs[i], UP);
            // This already carries the weight 0.3, so it is only divided by the total below. Along
            // the normal it is 0.3 / pi, about 0.095; terms of 0.000001 or less count as zero, as
            // do directions below the surface.
            float const diffusePdf = cosN > 0.f && 0.3f * cosN / BsdfMath::PI > 0.000001f ? 0.3f * cosN / BsdfMath::PI : 0.f;
            float const expected = (diffusePdf + evaluate(ctx.lobe(0), wo, dirs[i]).pdf) / total;
            EXPECT_NEAR(pdfs[i], expected, 1e-4f * expected) << describe(c) << ", direction " << i;
            EXPECT_GT(pdfs[i], 0.f) << describe(c);
        }
    }
}

TEST(BsdfLobesTest, PhongDrawsTheMirrorDirectionAtItsPeakDensity) {
    BsdfContext const ctx = lobeContext(LobeKind::Phong, 1.f);
    BsdfLobeBase const& lobe = ctx.lobe(0);
    EXPECT_FLOAT_EQ(lobe.paramU, 3.f) << "roughness 1 gives exponent 1, plus 2";
    Dir const wo = incoming(30.f);
    Dir d;
    // With a first number of 0 the draw falls on the lobe's axis, where the second number makes no
    // difference.
    ASSERT_TRUE(lobe.sampleScatter(UP, wo, Vector2(0.f, 0.3f), d));
    Dir const mirror = BsdfMath::mirror(wo, UP);
    EXPECT_NEAR(d.x, mirror.x, 1e-6f);
    EXPECT_NEAR(d.y, mirror.y, 1e-6f);
    EXPECT_NEAR(d.z, mirror.z, 1e-6f);
    // cos^n integrates to 2 pi / (n + 1) over a hemisphere, so 5 / (2 pi), about 0.796, is the
    // peak of a normalised cos^4 lobe.
    EXPECT_NEAR(evaluate(lobe, wo, mirror).pdf, 5.f / (2.f * BsdfMath::PI), 1e-5f);
}

TEST(BsdfLobesTest, WardAtGrazingIncidenceContributesNothing) {
    BsdfContext const ctx = lobeContext(LobeKind::Ward, 0.5f);
    // The cosine to the normal is only 0.0000005. The expected result is exactly zero rather than
    // a huge quotient, hence EXPECT_EQ below.
    Dir const grazing(1.f, 0.f, 0.0000005f);
    Evaluation const e = evaluate(ctx.lobe(0), grazing, Dir(-0.6f, 0.f, 0.8f));
    EXPECT_EQ(e.pdf, 0.f);
    EXPECT_EQ(e.value.reflect, WideRGB(0.f));
}

TEST(BsdfLobesTest, AshikhminFloorFollowsRoughness) {
    Dir const wo = incoming(60.f);
    // Directions with the same half vector stay on the mirror; compare the value over the density,
    // which is d.N / max(floor, d.N).
    Dir const d = BsdfMath::mirror(wo, UP);
    struct Case {
        float roughness;
        float expectedRatio;
    };
    float const cosWo = dot(wo, UP);
    // At 60 degrees both cosines at the mirror are 0.5, so the second ratio is 0.5 / 0.5 and comes
    // to 1 as well.
    for (Case const c : {Case{0.1f, 1.f}, Case{1.f, dot(d, UP) / std::fmax(cosWo, dot(d, UP))}}) {
        BsdfContext const ctx = lobeContext(LobeKind::Ashikhmin, c.roughness);
        Evaluation const e = evaluate(ctx.lobe(0), wo, d);
        ASSERT_GT(e.pdf, 0.f);
        EXPECT_NEAR(e.value.reflect.r / e.pdf, c.expectedRatio, 1e-5f) << c.roughness;
    }
    // Roughness 1 divides by max(N.wo, N.d): a direction steeper than wo is not damped.
    BsdfContext const rough = lobeContext(LobeKind::Ashikhmin, 1.f);
    // The cosine of this direction is about 0.98 against 0.5 for wo, so the larger of the two is
    // its own cosine and the ratio is 1.
    Dir const steep = normalize(Dir(-0.2f, 0.f, 1.f));
    Evaluation const e = evaluate(rough.lobe(0), wo, steep);
    EXPECT_NEAR(e.value.reflect.r / e.pdf, 1.f, 1e-5f);
}

TEST(BsdfLobesTest, GgxAtNormalIncidenceUsesTheIsotropicSlopes) {
    BsdfContext const ctx = lobeContext(LobeKind::Ggx, 0.5f);
    BsdfLobeBase const& lobe = ctx.lobe(0);
    // Taken from the lobe, so the test does not depend on how roughness is mapped to the slope
    // width.
    float const alpha = lobe.paramU;
    Vector2 const u(0.3f, 0.0f);
    Dir d;
    ASSERT_TRUE(lobe.sampleScatter(UP, UP, u, d));
    // Slope rho along +x, so the half vector leans to -x and the reflection to -x twice as far.
    float const rho = std::sqrt(0.3f / 0.7f) * alpha;
    Dir const h = normalize(Dir(-rho, 0.f, 1.f));
    Dir const expected = BsdfMath::mirror(UP, h);
    EXPECT_NEAR(d.x, expected.x, 1e-5f);
    EXPECT_NEAR(d.y, expected.y, 1e-5f);
    EXPECT_NEAR(d.z, expected.z, 1e-5f);
}

TEST(BsdfLobesTest, GgxMicrofacetFresnelKeepsTheValueAtTheMirror) {
    BsdfContext plain = lobeContext(LobeKind::Ggx, 0.4f);
    BsdfContext withFresnel = plain;
    BsdfLobeBase& lobe = withFresnel.lobe(0);
    // The fourth lane of the frame's last row carries option bits in a float's storage. The bit
    // cast stores the integer pattern 1; writing 1.f would set quite different bits.
    lobe.frame[2] = withLane3(lobe.frame[2], Float4(std::bit_cast<float>(std::uint32_t(1))));
    Dir const wo = incoming(50.f);
    Dir const mirror = BsdfMath::mirror(wo, UP);
    Evaluation const a = evaluate(plain.lobe(0), wo, mirror);
    Evaluation const b = evaluate(lobe, wo, mirror);
    ASSERT_GT(a.value.reflect.r, 0.f);
    // At the mirror the half vector is the normal, so the microfacet and macro angles are equal
    // and the factor cancels.
    EXPECT_NEAR(b.value.reflect.r, a.value.reflect.r, 1e-5f * a.value.reflect.r);
    // Away from the mirror the microfacet Fresnel factor differs from the macro one.
    Dir const off = normalize(Dir(-0.2f, 0.3f, 0.9f));
    EXPECT_NE(evaluate(lobe, wo, off).value.reflect.r, evaluate(plain.lobe(0), wo, off).value.reflect.r);
}

TEST(BsdfLobesTest, RefractionAxisAndDeltaWeights) {
    Dir const wo = incoming(40.f);
    {
        // With eta = 1 nothing bends, so the delta direction is simply -wo.
        BsdfContext const ctx = lobeContext(LobeKind::Refract, 0.5f, 0.5f, 1.f);
        WideRGB w;
        Dir const t = ctx.lobe(0).sampleDelta(UP, wo, 0.5f, w);
        EXPECT_NEAR(t.x, -wo.x, 1e-6f);
        EXPECT_NEAR(t.z, -wo.z, 1e-6f);
    }
    struct Case {
        char const* name;
        Dir wo;
        float eta;
        float expectedWeight;
        bool mirrored;
    };
    Dir const steep = incoming(80.f);
    // Entering glass scales the weight by 1 / 1.5^2 = 0.4444. In the other case sin(80 degrees) /
    // 0.5 is about 1.97; no refracted direction exists above 1, so the mirror takes the full
    // weight.
    for (Case const& c : {Case{"into glass", wo, 1.5f, 0.44444445f, false},
                          Case{"total internal reflection", steep, 0.5f, 1.f, true}}) {
        BsdfContext ctx;
        LobeSetup::addRefractionLobe(ctx, true, 0.f, c.eta, WideRGB(1.f), BsdfMath::frameAround(UP),
                                     Flags<BsdfFlags>(0));
        WideRGB w;
        Dir const t = ctx.lobe(0).sampleDelta(UP, c.wo, 0.f, w);
        EXPECT_FLOAT_EQ(w.g, c.expectedWeight) << c.name;
        if (c.mirrored) {
            Dir const m = BsdfMath::mirror(c.wo, UP);
            EXPECT_NEAR(t.x, m.x, 1e-6f) << c.name;
            EXPECT_NEAR(t.z, m.z, 1e-6f) << c.name;
        } else {
            // Snell: sin(t) = sin(wo) / eta on the far side.
            EXPECT_LT(t.z, 0.f) << c.name;
            // sin(40 degrees) / 1.5 is about 0.4285.
            EXPECT_NEAR(std::sqrt(t.x * t.x + t.y * t.y), std::sin(40.f * 3.1415927f / 180.f) / c.eta, 1e-5f);
        }
    }
}

TEST(BsdfLobesTest, DefaultDeltaIsZeroBelowTheGeometryNormal) {
    BsdfContext const ctx = lobeContext(LobeKind::Ggx, 0.f);
    Dir const wo = incoming(60.f);
    WideRGB w;
    ctx.lobe(0).sampleDelta(UP, wo, 0.f, w);
    EXPECT_EQ(w, WideRGB(1.f));
    Dir const tiltedNg = normalize(Dir(1.f, 0.f, 0.3f));
    Dir const r = ctx.lobe(0).sampleDelta(tiltedNg, wo, 0.f, w);
    // Confirms the setup: the mirror direction (-0.87, 0, 0.5) lies behind the tilted normal, with
    // a dot product of about -0.69. A direction is still returned there, but its weight is zero.
    ASSERT_LT(dot(r, tiltedNg), 0.f);
    EXPECT_EQ(w, WideRGB(0.f));
}

} // namespace
} // namespace Tessra
