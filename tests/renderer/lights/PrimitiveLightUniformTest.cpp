/*
 * Tests how a primitive light is sampled from a receiving point. getSamples turns random pairs
 * into points on the emitter, drops those that cannot contribute and writes position, colour, pdf
 * and flags; emittedTo gives colour and pdf for a point already known. checkAcceptance ties them
 * together: both must report the same pdf, and the mean of colour over pdf must match an
 * independent quadrature of the emitted radiance. The remaining cases pin the edges: empty
 * requests, sides, grazing and coinciding points, the IES centre, flux and shading normals.
 */
#include "renderer/lights/PrimitiveLightUniform.h"

#include "LightTestSupport.h"
#include "tests/base/io/IesTestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

namespace Tessra {
namespace {

using namespace LightTesting;

WorldTriangle const UNIT_TRIANGLE = flatTriangle(Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f));
// The channels differ, so a mix-up between them changes the result.
WideRGB const EMISSION(2.f, 1.f, 0.5f);

PowerCosSampler powerCos(float const exponent, bool const twoSided) {
    PowerCosSampler profile;
    profile.exponent = exponent;
    profile.twoSided = twoSided;
    return profile;
}

template <typename P, typename S>
std::unique_ptr<PrimitiveLightUniform<P, S>> makeLight(P const& primitive, S const& profile,
                                                       WideRGB const& emission = EMISSION) {
    return std::make_unique<PrimitiveLightUniform<P, S>>(&primitive, profile, emission, AnimatedType<Pos>(), false);
}

// The irradiance-like integral of the emitted radiance over the light's solid angle at q, by the
// midpoint rule over the area-uniform parametrisation of the emitter.
template <typename Light>
WideRGB quadrature(Light const& light, float const time, Pos const& q, int const steps = 1000) {
    auto const shape = light.geometry(time);
    float area;
    // The sphere offers its area as a method and the triangle as a member, so the branch must be
    // chosen at compile time; the other one would not compile.
    if constexpr (PrimitiveKind<typename Light::Primitive>::IS_SPHERE) {
        area = shape.area();
    } else {
        area = shape.area;
    }
    double sum[3] = {0.0, 0.0, 0.0};
    for (int a = 0; a < steps; ++a) {
        for (int b = 0; b < steps; ++b) {
            // Midpoints keep the samples off the borders of the unit square: with 1000 steps the
            // first coordinate is 0.0005 and the last 0.9995.
            EmitterPoint const point = shape.pointAt(Vector2((a + 0.5f) / steps, (b + 0.5f) / steps));
            ProfileValue const value = light.profileTowards(time, point.position, point.shadingNormal, q);
            if (!(value.density > 0.f)) {
                continue;
            }
            Dir const v = q - point.position;
            double const r2 = dot(v, v);
            // The geometric normal is normalised here before use, and the absolute value lets the
            // back of a two-sided light count. Together with 1 / r^2 this turns area into solid
            // angle as seen from q; the receiver's own cosine is left out, as it is in the
            // samples.
            double const cosine = std::fabs(dot(normalize(point.geometricNormal), v)) / std::sqrt(r2);
            double const weight = value.factor * cosine / r2;
            sum[0] += light.emission.r * weight;
            sum[1] += light.emission.g * weight;
            sum[2] += light.emission.b * weight;
        }
    }
    double const scale = double(area) / (double(steps) * steps);
    return WideRGB(float(sum[0] * scale), float(sum[1] * scale), float(sum[2] * scale));
}

// The unit surface normal of the emitter at a point of it.
template <typename Light>
Dir normalAt(Light const& light, float const time, Pos const& x) {
    auto const shape = light.geometry(time);
    if constexpr (PrimitiveKind<typename Light::Primitive>::IS_SPHERE) {
        return normalize(x - shape.center);
    } else {
        return normalize(shape.normal);
    }
}

// The pdf of every written sample is the pdf emittedTo reports for its point, and the mean of
// colour / pdf over a million pairs is the integral of the emitted radiance over the light.
template <typename P, typename S>
void checkAcceptance(P const& primitive, S const& profile, Pos const& receiver, Dir const& receiverNormal,
                     float const time = 0.25f) {
    constexpr int COUNT = 1000000;
    auto const light = makeLight(primitive, profile);
    SampleBatch batch(COUNT);
    batch.context.position = receiver;
    batch.context.normal = receiverNormal;
    batch.context.pointType = FrontSide;
    batch.context.time = time;
    int const written = light->getSamples(batch.context, COUNT);
    // Demands that at least 5 percent of the proposals survive; with few or none the checks in the
    // loop would hardly test anything.
    ASSERT_GT(written, COUNT / 20);
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < written; ++i) {
        ColorPdf const& sample = batch.samples[i];
        sum[0] += sample.color.r / sample.pdf;
        sum[1] += sample.color.g / sample.pdf;
        sum[2] += sample.color.b / sample.pdf;
        ASSERT_EQ(batch.flags[i], light->sampleFlags);
        // Compares about 9900 of the million samples with emittedTo. The step of 101 spreads them
        // over the whole batch.
        if (i % 101 == 0) {
            Pos const x = batch.positions[i];
            ColorPdf const hit = light->emittedTo(time, x, normalAt(*light, time, x), receiver);
            ASSERT_NEAR(hit.pdf, sample.pdf, 1e-4f * sample.pdf) << "sample " << i;
            ASSERT_NEAR(hit.color.r, sample.color.r, 1e-4f * sample.color.r) << "sample " << i;
        }
    }
    // The quadrature knows nothing of the receiver's normal, while getSamples drops points behind
    // a FrontSide receiver. The two agree just when the whole emitter lies in front of the
    // receiver, so a new case has to be placed that way.
    WideRGB const expected = quadrature(*light, time, receiver);
    // The divisor is the number of proposals, not of written samples: a dropped proposal counts as
    // a zero. Dividing by written would overstate the integral whenever something was rejected.
    EXPECT_NEAR(sum[0] / COUNT, expected.r, 0.01 * expected.r);
    EXPECT_NEAR(sum[1] / COUNT, expected.g, 0.01 * expected.g);
    EXPECT_NEAR(sum[2] / COUNT, expected.b, 0.01 * expected.b);
}

class AcceptanceTest : public ::testing::Test {
protected:
    TransformedTriangle const triangle = transformed(UNIT_TRIANGLE);
    TransformedSphere const sphere = staticSphere(Pos(0.f, 0.f, 0.f), 0.5f);
    Pos const above{0.3f, 0.2f, 1.5f};
    Dir const down{0.f, 0.f, -1.f};
    Pos const beside{1.6f, 0.3f, 0.9f};
    Dir const towardsSphere = normalize(Dir(-1.6f, -0.3f, -0.9f));

    // A pure shift, so area and normal stay constant while the position changes: at time 0.6 the
    // triangle has moved by (0.24, 0, 0.12).
    static TransformedAnimatedTriangle movingTriangle() {
        WorldTriangle moved = UNIT_TRIANGLE;
        for (Pos& corner : moved.corner) {
            corner = corner + Dir(0.4f, 0.f, 0.2f);
        }
        return animated({UNIT_TRIANGLE, moved});
    }

    static CosineDirSampler diffuse(bool const twoSided) {
        CosineDirSampler profile;
        profile.twoSided = twoSided;
        return profile;
    }
};

TEST_F(AcceptanceTest, Diffuse) {
    checkAcceptance(triangle, diffuse(false), above, down);
    checkAcceptance(triangle, diffuse(true), Pos(0.3f, 0.2f, -1.5f), Dir(0.f, 0.f, 1.f));
    checkAcceptance(movingTriangle(), diffuse(false), above, down, 0.6f);
    checkAcceptance(sphere, diffuse(false), beside, towardsSphere);
}

TEST_F(AcceptanceTest, PowerCosine) {
    checkAcceptance(triangle, powerCos(3.f, false), above, down);
    // A fractional exponent with the receiver behind the light covers the back lobe of a two-sided
    // profile.
    checkAcceptance(triangle, powerCos(1.5f, true), Pos(-0.5f, 0.4f, -1.2f), Dir(0.f, 0.f, 1.f));
    checkAcceptance(sphere, powerCos(2.f, false), beside, towardsSphere);
}

TEST_F(AcceptanceTest, Goniometric) {
    checkAcceptance(triangle, spotProfile(), above, down);
    checkAcceptance(triangle, spotProfile(), Pos(1.5f, -0.8f, 0.7f), normalize(Dir(-1.f, 0.5f, -0.5f)));
    checkAcceptance(movingTriangle(), spotProfile(), above, down, 0.3f);
    checkAcceptance(sphere, spotProfile(), beside, towardsSphere);
}

TEST_F(AcceptanceTest, ParsedPhotometricFile) {
    // A downlight: five vertical angles from straight down to horizontal, two horizontal angles.
    Testing::IesText file;
    file.lamp = "1 1000 1 5 2\n";
    file.vertical = "0 22.5 45 67.5 90\n";
    file.candela = "100 90 60 20 0\n100 70 40 10 0\n";
    IesLight const ies = Testing::parseIes(file.str());
    // The next statement dereferences the distribution, so the test must stop here if parsing gave
    // none.
    ASSERT_TRUE(ies.distribution);
    GonioSampler const profile(*ies.distribution, AnimatedType<Matrix33>(Matrix33::IDENTITY), false);
    // The corners run the other way round than in UNIT_TRIANGLE, which makes the face normal -z
    // and puts the receivers below on the lit side.
    TransformedTriangle const ceiling =
        transformed(flatTriangle(Pos(-1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f), Pos(1.f, -1.f, 0.f)));
    checkAcceptance(ceiling, profile, Pos(0.4f, -0.3f, -1.5f), Dir(0.f, 0.f, 1.f));
    checkAcceptance(ceiling, profile, Pos(2.f, 0.5f, -0.6f), normalize(Dir(-1.f, 0.f, 1.f)));
}

class UniformLightTest : public ::testing::Test {
protected:
    TransformedTriangle const triangle = transformed(UNIT_TRIANGLE);

    static CosineDirSampler diffuse(bool const twoSided) {
        CosineDirSampler profile;
        profile.twoSided = twoSided;
        return profile;
    }

    // The time is left as it is in the batch, so a test that depends on it sets context.time
    // before the call.
    static int sampleFrom(Abstract::Light const& light, SampleBatch& batch, Pos const& receiver, Dir const& normal,
                          ShadingPtType const type, int const count) {
        batch.context.position = receiver;
        batch.context.normal = normal;
        batch.context.pointType = type;
        return light.getSamples(batch.context, count);
    }
};

// Zero and negative counts must both return 0 and leave the outputs alone, which shows in the
// values SampleBatch fills in beforehand.
TEST_F(UniformLightTest, CountBelowOneWritesNothing) {
    auto const light = makeLight(triangle, diffuse(false));
    for (int const count : {0, -3}) {
        SampleBatch batch(4);
        EXPECT_EQ(sampleFrom(*light, batch, Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f), FrontSide, count), 0);
        EXPECT_EQ(batch.flags[0], 0xff);
        EXPECT_EQ(batch.samples[0].pdf, 0.f);
        EXPECT_EQ(batch.positions[0], Pos());
    }
}

// The receivers stand on the z axis, so the whole triangle is either accepted or refused and the
// count is 64 or 0. The type decides how the normal is used: FrontSide drops light from behind,
// BothSides and AllDirections accept it. In the triangle's own plane the cosines are zero, and
// even a two-sided light gives nothing.
TEST_F(UniformLightTest, SidesOfLightAndReceiver) {
    struct Case {
        char const* name;
        bool twoSided;
        Pos receiver;
        Dir normal;
        ShadingPtType type;
        bool lit;
    };
    Case const cases[] = {
        {"front, facing", false, Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, -1.f), FrontSide, true},
        {"behind one-sided", false, Pos(0.f, 0.f, -1.f), Dir(0.f, 0.f, 1.f), FrontSide, false},
        {"behind two-sided", true, Pos(0.f, 0.f, -1.f), Dir(0.f, 0.f, 1.f), FrontSide, true},
        {"receiver faces away", false, Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f), FrontSide, false},
        {"receiver faces away, both sides", false, Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f), BothSides, true},
        {"receiver faces away, no surface", false, Pos(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f), AllDirections, true},
        {"light in the receiver's plane", true, Pos(0.f, 0.f, 0.f), Dir(0.f, 0.f, 1.f), FrontSide, false},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const light = makeLight(triangle, diffuse(test.twoSided));
        SampleBatch batch(64);
        int const written = sampleFrom(*light, batch, test.receiver, test.normal, test.type, 64);
        EXPECT_EQ(written, test.lit ? 64 : 0);
        for (int i = 0; i < written; ++i) {
            // The diffuse profile has a factor of 1, so the colour equals the emission exactly;
            // distance and cosine go into the pdf instead.
            EXPECT_EQ(batch.samples[i].color, EMISSION);
        }
    }
}

TEST_F(UniformLightTest, RejectedProposalsLeaveNoGap) {
    auto const light = makeLight(triangle, diffuse(false));
    SampleBatch batch(256);
    // Only points with x > 0 lie in front of this receiver.
    int const written = sampleFrom(*light, batch, Pos(0.f, 0.f, 1.f), Dir(1.f, 0.f, 0.f), FrontSide, 256);
    std::vector<Pos> expected;
    TriangleGeometry const shape = light->geometry(0.f);
    // Replays the same pairs through the light's geometry and keeps the accepted points in order.
    // An entry left empty for a rejected pair, or a changed order, would shift the comparison
    // below.
    for (Vector2 const& pair : batch.randoms) {
        Pos const x = shape.pointAt(pair).position;
        if (x.x > 0.f) {
            expected.push_back(x);
        }
    }
    ASSERT_EQ(written, int(expected.size()));
    EXPECT_GT(written, 50);
    // About half of the 256 points have x > 0. The limits 50 and 206 lie equally far from 128 and
    // show that both acceptance and rejection took place.
    EXPECT_LT(written, 206);
    for (int i = 0; i < written; ++i) {
        EXPECT_EQ(batch.positions[i], expected[i]) << i;
        EXPECT_GT(batch.samples[i].pdf, 0.f);
    }
}

TEST_F(UniformLightTest, EmittedToJudgesTheSideByTheGivenNormal) {
    auto const light = makeLight(triangle, diffuse(false));
    Pos const point(0.f, -0.5f, 0.f);
    // The receiver is above the triangle, but the normal passed in points down, so it counts as
    // behind. A caller must hand over the normal of the light's front, or a lit point reads as
    // dark.
    ColorPdf const away = light->emittedTo(0.f, point, Dir(0.f, 0.f, -1.f), Pos(0.f, 0.f, 2.f));
    EXPECT_EQ(away.color, WideRGB());
    EXPECT_EQ(away.pdf, 0.f);
    ColorPdf const facing = light->emittedTo(0.f, point, Dir(0.f, 0.f, 1.f), Pos(0.f, -0.5f, 2.f));
    EXPECT_EQ(facing.color, EMISSION);
    // r^2 / cos / A = 4 / 1 / 2
    EXPECT_FLOAT_EQ(facing.pdf, 2.f);
}

TEST_F(UniformLightTest, GrazingReceiverGetsTheFlooredCosine) {
    auto const light = makeLight(triangle, diffuse(false));
    Pos const point(0.f, -0.5f, 0.f);
    // The true cosine is 1e-7 / 5 = 2e-8, below the floor of 1e-6. With the floor the pdf is 25 /
    // 1e-6 / 2 = 1.25e7; with a cosine of exactly zero and no floor it would be infinite.
    Pos const receiver(5.f, -0.5f, 1e-7f);
    ColorPdf const hit = light->emittedTo(0.f, point, Dir(0.f, 0.f, 1.f), receiver);
    EXPECT_FLOAT_EQ(hit.pdf, 25.f / 1e-6f / 2.f);
    EXPECT_TRUE(std::isfinite(hit.pdf));
}

TEST_F(UniformLightTest, ReceiverAtTheEmissionOriginLooksAlongZ) {
    auto const light = makeLight(triangle, powerCos(2.f, false));
    Pos const point(0.f, -0.5f, 0.f);
    // With no distance there is no direction to normalise, so +z stands in for it. The squared
    // distance of zero also makes the pdf zero while the colour is not, so the pdf has to be
    // tested before dividing by it.
    ColorPdf const tilted = light->emittedTo(0.f, point, normalize(Dir(0.f, 1.f, 1.f)), point);
    // c = cos 45 degrees: factor 3 c^2 = 1.5
    EXPECT_NEAR(tilted.color.r, 1.5f * EMISSION.r, 1e-5f);
    EXPECT_EQ(tilted.pdf, 0.f);
}

TEST_F(UniformLightTest, IesCentreGivesOneDirectionPerReceiver) {
    GonioSampler const spot = spotProfile();
    AnimatedType<Pos> const centre = sampled<Pos>({Pos(-4.f, 0.f, -1.f), Pos(4.f, 0.f, -1.f)});
    // Built directly because makeLight passes a default centre and false for its use. The final
    // true makes the profile look from the centre to the receiver instead of from the sampled
    // point.
    PrimitiveLightUniform<TransformedTriangle, GonioSampler> const light(&triangle, spot, EMISSION, centre, true);
    EXPECT_TRUE(light.usesIesCenter());
    SampleBatch batch(32);
    batch.context.time = 0.5f;
    int const written = sampleFrom(light, batch, Pos(0.f, 0.f, 3.f), Dir(0.f, 0.f, -1.f), FrontSide, 32);
    ASSERT_EQ(written, 32);
    // At time 0.5 the centre is (0, 0, -1), straight below the receiver: the spot's peak.
    float const peak = spot.evaluate(0.f, Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f)).factor;
    // The direction is shared by the 32 samples, so they have one colour although their positions
    // differ.
    for (int i = 0; i < written; ++i) {
        EXPECT_FLOAT_EQ(batch.samples[i].color.r, EMISSION.r * peak);
    }
}

// Flux is the average emission times the area and ignores the profile and its sides: the unit
// sphere gives 4 pi = 12.566 for three different profiles. For the triangle it is (2 + 1 + 0.5) /
// 3 * 2 = 2.333.
TEST_F(UniformLightTest, FluxAndCentroid) {
    TransformedSphere const sphere = staticSphere(Pos(1.f, 2.f, 3.f), 1.f);
    WideRGB const white(1.f, 1.f, 1.f);
    EXPECT_NEAR(makeLight(sphere, diffuse(false), white)->getSceneFlux(), 12.566371f, 1e-5f);
    EXPECT_NEAR(makeLight(sphere, powerCos(20.f, true), white)->getSceneFlux(), 12.566371f, 1e-5f);
    EXPECT_NEAR(makeLight(sphere, spotProfile(), white)->getSceneFlux(), 12.566371f, 1e-5f);
    EXPECT_EQ(makeLight(sphere, diffuse(false))->getCentroid(), Pos(1.f, 2.f, 3.f));

    auto const light = makeLight(triangle, diffuse(false));
    EXPECT_FLOAT_EQ(light->getSceneFlux(), EMISSION.average() * 2.f);
    EXPECT_FLOAT_EQ(light->getPointFlux(), light->getSceneFlux());
    EXPECT_NEAR(light->getCentroid().y, -1.f / 3.f, 1e-6f);
    EXPECT_FALSE(light->isEnvironment());
    EXPECT_FALSE(light->usesIesCenter());
    EXPECT_EQ(light->lightIndex, -1);
    EXPECT_EQ(light->solverIndex, -1);
    // A freshly built light excludes nothing, so a null pointer and an arbitrary address both
    // pass.
    EXPECT_TRUE(light->excludedList.passes(nullptr));
    EXPECT_TRUE(light->excludedList.passes(&light));

    // A moving triangle's area and centroid are taken at the middle of the shutter interval.
    WorldTriangle larger = UNIT_TRIANGLE;
    for (Pos& corner : larger.corner) {
        corner = Pos(corner.x * 2.f, corner.y * 2.f, 1.f);
    }
    auto const moving = makeLight(animated({UNIT_TRIANGLE, larger}), diffuse(false));
    // The areas 2 and 8 average to 5, which is the blend of the snapshot areas and not the 4.5
    // that the blended edges would span.
    EXPECT_FLOAT_EQ(moving->getSceneFlux(), EMISSION.average() * 5.f);
    EXPECT_NEAR(moving->getCentroid().z, 0.5f, 1e-6f);
}

// The tolerance lies between the two deviations: 4e-7 in x still counts as flat, 2e-6 counts as
// bent.
TEST_F(UniformLightTest, ShadingNormalsAreDetectedBeyondTheTolerance) {
    WorldTriangle nearlyFlat = UNIT_TRIANGLE;
    nearlyFlat.normal[1] = Dir(4e-7f, 0.f, 1.f);
    EXPECT_FALSE(makeLight(transformed(nearlyFlat), diffuse(false))->hasShadingNormals);
    WorldTriangle bent = UNIT_TRIANGLE;
    bent.normal[2] = Dir(2e-6f, 0.f, 1.f);
    EXPECT_TRUE(makeLight(transformed(bent), diffuse(false))->hasShadingNormals);
    EXPECT_FALSE(makeLight(animated({UNIT_TRIANGLE, UNIT_TRIANGLE}), diffuse(false))->hasShadingNormals);
    // Only the samples before the last are compared.
    EXPECT_FALSE(makeLight(animated({UNIT_TRIANGLE, bent}), diffuse(false))->hasShadingNormals);
    // The same two snapshots in the other order are detected, since the bent one now comes before
    // the last.
    EXPECT_TRUE(makeLight(animated({bent, UNIT_TRIANGLE}), diffuse(false))->hasShadingNormals);
    EXPECT_FALSE(makeLight(staticSphere(Pos(), 1.f), diffuse(false))->hasShadingNormals);
}

TEST_F(UniformLightTest, BentShadingNormalsStillSampleConsistently) {
    WorldTriangle tilted = UNIT_TRIANGLE;
    tilted.normal[0] = normalize(Dir(0.9f, 0.f, 0.3f));
    tilted.normal[1] = normalize(Dir(-0.9f, 0.1f, 0.2f));
    using TriangleLight = PrimitiveLightUniform<TransformedTriangle, PowerCosSampler>;
    auto const light = makeLight(transformed(tilted), powerCos(4.f, false));
    ASSERT_TRUE(light->hasShadingNormals);
    SampleBatch batch(512);
    // Cone limits for the receiver, then for the light's geometry. Each sine must belong to its
    // cosine: 0.25 + 0.75 = 1 and 0.49 + 0.51 = 1.
    batch.context.receiverConeCos = 0.5f;
    batch.context.receiverBendCos = 0.5f;
    batch.context.receiverBendSin = 0.8660254f;
    batch.context.geometricConeCos = 0.7f;
    batch.context.geometricBendCos = 0.7f;
    batch.context.geometricBendSin = 0.71414284f;
    Pos const receiver(0.2f, 0.f, 1.f);
    int const written = sampleFrom(*light, batch, receiver, Dir(0.f, 0.f, -1.f), FrontSide, 512);
    ASSERT_GT(written, 100);
    for (int i = 0; i < written; ++i) {
        Pos const x = batch.positions[i];
        // The bent normal keeps at least the geometric cone, so the factor stays within the lobe.
        float const c = dot(normalize(receiver - x), Dir(0.f, 0.f, 1.f));
        EXPECT_GT(batch.samples[i].color.r, 0.f);
        // An exponent of 4 gives the factor 5 c^4, whose peak is 5 at c = 1; the extra 0.0001
        // allows for rounding.
        EXPECT_LE(batch.samples[i].color.r, EMISSION.r * 5.f * 1.0001f) << c;
        // The density is computed with the face normal and the area of 2. Bent normals change the
        // colour but must not enter the pdf, because the points are still spread evenly over the
        // flat triangle.
        float const expectedPdf = TriangleLight::areaDensity(x, receiver, Dir(0.f, 0.f, 1.f), 2.f);
        EXPECT_FLOAT_EQ(batch.samples[i].pdf, expectedPdf);
    }
}

TEST_F(UniformLightTest, WrongPrimitiveKindThrowsBadCast) {
    using SphereLight = PrimitiveLightUniform<TransformedSphere, CosineDirSampler>;
    // The constructor takes a pointer to a general primitive and checks its kind itself, so a
    // mismatch surfaces at run time. A null pointer is reported by the same exception.
    EXPECT_THROW(SphereLight(&triangle, diffuse(false), EMISSION, AnimatedType<Pos>(), false), std::bad_cast);
    EXPECT_THROW(SphereLight(nullptr, diffuse(false), EMISSION, AnimatedType<Pos>(), false), std::bad_cast);
}

} // namespace
} // namespace Tessra
