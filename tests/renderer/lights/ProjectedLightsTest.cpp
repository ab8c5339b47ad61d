/*
 * Checks that lights which sample a triangle or sphere by solid angle give the right average and
 * report densities that agree with their own emittedTo. Several triangle tests compare two
 * independent values for the light reaching a receiver: quadrature sums over a fine grid on the
 * emitter, while estimate averages colour over pdf from getSamples and spot-checks emittedTo on
 * the way. Other tests cover the limits, where a light has to reject samples or fall back to the
 * samples of the plain area-sampling light. SampleBatch carries the receiver in through its
 * context and holds the positions, colours and densities that come back.
 */
#include "renderer/lights/SphereLightProjection.h"
#include "renderer/lights/TriangleLightProjectionBidir.h"

#include "LightTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Tessra {
namespace {

using namespace LightTesting;

// The corners run counter-clockwise seen from +z: the edges (2, 0, 0) and (1, 2, 0) have the cross
// product (0, 0, 4), so the area is 2 and the front faces up.
WorldTriangle const TRIANGLE = flatTriangle(Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f));
WideRGB const EMISSION(2.f, 1.f, 0.5f);
// The standard error shrinks with the square root of the count. At a million pairs it is a
// thousandth of the spread of colour / pdf, so a 1% tolerance is ten standard errors wide when
// that spread equals the mean.
constexpr int COUNT = 1000000;

// L is named by the caller, while P and S are deduced. The primitive goes in by address, so it has
// to be a fixture member or a local declared before the light, not a temporary.
template <typename L, typename P, typename S>
std::unique_ptr<L> makeLight(P const& primitive, S const& profile) {
    return std::make_unique<L>(&primitive, profile, EMISSION, AnimatedType<Pos>(), false);
}

CosineDirSampler diffuse(bool const twoSided = false) {
    CosineDirSampler profile;
    profile.twoSided = twoSided;
    return profile;
}

PowerCosSampler powerCos(float const exponent, bool const twoSided = false) {
    PowerCosSampler profile;
    profile.twoSided = twoSided;
    profile.exponent = exponent;
    return profile;
}

// The integral of the emitted radiance (first channel) over the solid angle of the light at q, by
// the midpoint rule over the area-uniform parametrisation of the triangle.
template <typename Light>
double quadrature(Light const& light, float const time, Pos const& q, int const steps = 1000) {
    // Taken at the requested time, so that a moving triangle is integrated where it stands then.
    TriangleGeometry const shape = light.geometry(time);
    double sum = 0.0;
    for (int a = 0; a < steps; ++a) {
        for (int b = 0; b < steps; ++b) {
            // The half-cell offset samples the middle of a cell, from 0.0005 to 0.9995 for 1000
            // steps, so no point falls on the border of the unit square.
            EmitterPoint const point = shape.pointAt(Vector2((a + 0.5f) / steps, (b + 0.5f) / steps));
            ProfileValue const value = light.profileTowards(time, point.position, point.shadingNormal, q);
            // Written as a negated comparison so that a NaN density is skipped along with zero and
            // negative ones.
            if (!(value.density > 0.f)) {
                continue;
            }
            // Left unnormalised: the squared length supplies the 1 / r^2 falloff, and its root
            // turns the dot product below into a cosine.
            Dir const v = q - point.position;
            double const r2 = dot(v, v);
            // The density test above has already decided whether the light emits this way, so the
            // sign is dropped and a two-sided light counts from behind as well.
            double const cosine = std::fabs(dot(point.geometricNormal, v)) / std::sqrt(r2);
            sum += double(light.emission.r) * value.factor * cosine / r2;
        }
    }
    // One cell stands for area / steps^2 of surface, here 2 / 10^6, because the parametrisation is
    // uniform in area.
    return sum * double(shape.area) / (double(steps) * steps);
}

struct Estimate {
    double mean = 0.0;
    int written = 0;
};

// The mean of colour / pdf over COUNT pairs (rejected pairs count 0); every 97th written sample's
// pdf is checked against emittedTo for its point, seen with the triangle's own normal.
Estimate estimate(Abstract::Light const& light, Pos const& receiver, Dir const& normal, float const time,
                  std::uint32_t const seed = 7) {
    SampleBatch batch(COUNT, seed);
    batch.context.position = receiver;
    batch.context.time = time;
    // With AllDirections the receiver's own orientation rejects nothing, so the result depends on
    // the light alone.
    batch.context.normal = Dir();
    batch.context.pointType = AllDirections;
    Estimate result;
    result.written = light.getSamples(batch.context, COUNT);
    for (int i = 0; i < result.written; ++i) {
        ColorPdf const& sample = batch.samples[i];
        result.mean += double(sample.color.r) / double(sample.pdf);
        // The stride limits the check to about 10,300 of a million samples. The sampled position
        // goes back in as a hit point, so colour and density have to be recovered from the
        // geometry alone.
        if (i % 97 == 0) {
            ColorPdf const hit = light.emittedTo(time, batch.positions[i], normal, receiver);
            EXPECT_NEAR(hit.pdf, sample.pdf, 1e-4f * sample.pdf) << "sample " << i;
            EXPECT_NEAR(hit.color.r, sample.color.r, 1e-4f * sample.color.r) << "sample " << i;
        }
    }
    // Divides by the pairs requested, not by those written. If a tenth were rejected, dividing by
    // written would overstate the integral by 1 / 0.9, about 11%.
    result.mean /= COUNT;
    return result;
}

// GoogleTest builds a new fixture for each test, so the triangle outlives the lights that a test
// body makes from it.
class ProjectedTriangleTest : public ::testing::Test {
protected:
    TransformedTriangle const triangle = transformed(TRIANGLE);
    // The triangle's front normal, passed to emittedTo for receivers above the plane.
    Dir const up{0.f, 0.f, 1.f};
    // Close enough that the projected area is large: the bidirectional light draws from the light
    // side for focused profiles.
    Pos const near{0.2f, -0.1f, 0.35f};
    // Outside the triangle's outline, which at y = 0.6 ends at x = 0.2, so the light is seen at a
    // slant.
    Pos const oblique{1.4f, 0.6f, 0.8f};
};

// The diffuse profile tests the sampled density almost by itself. Exponent 6 adds radiance that
// varies with direction, which has to show in the colour without upsetting the density.
TEST_F(ProjectedTriangleTest, ProjectedPdfsMatchEmittedToAndIntegrate) {
    auto const cosine = makeLight<TriangleLightProjection<TransformedTriangle, CosineDirSampler>>(triangle, diffuse());
    auto const focused = makeLight<TriangleLightProjection<TransformedTriangle, PowerCosSampler>>(triangle, powerCos(6.f));
    for (Pos const& q : {near, oblique}) {
        double const expected = quadrature(*cosine, 0.5f, q);
        EXPECT_NEAR(estimate(*cosine, q, up, 0.5f).mean, expected, 0.01 * expected);
        double const expectedFocused = quadrature(*focused, 0.5f, q);
        EXPECT_NEAR(estimate(*focused, q, up, 0.5f).mean, expectedFocused, 0.01 * expectedFocused);
    }
}

// A hit point doesn't tell whether the receiver side or the light side produced it. The pdf
// therefore has to describe the mixture of both, or estimate's comparison with emittedTo fails.
TEST_F(ProjectedTriangleTest, BidirectionalPdfsMatchEmittedToAndIntegrate) {
    auto const broad =
        makeLight<TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>>(triangle, powerCos(2.f));
    for (Pos const& q : {near, oblique}) {
        double const expected = quadrature(*broad, 0.5f, q);
        EXPECT_NEAR(estimate(*broad, q, up, 0.5f).mean, expected, 0.01 * expected);
    }
    // Exponent 60 takes the light side for about half the pairs at the near receiver.
    auto const focused =
        makeLight<TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>>(triangle, powerCos(60.f));
    double const expectedFocused = quadrature(*focused, 0.5f, near);
    EXPECT_NEAR(estimate(*focused, near, up, 0.5f).mean, expectedFocused, 0.01 * expectedFocused);
    auto const twoSided =
        makeLight<TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>>(triangle, powerCos(60.f, true));
    // Under the plane, so the light arrives from the back of the two-sided triangle. The normal of
    // the side seen from here is -up, which is what estimate is given.
    Pos const below(0.1f, -0.2f, -0.3f);
    double const expected = quadrature(*twoSided, 0.5f, below);
    EXPECT_NEAR(estimate(*twoSided, below, -up, 0.5f).mean, expected, 0.01 * expected);
}

// Averages by hand instead of through estimate, so the integral alone is compared. Context fields
// other than position and time keep the values SampleBatch gives them.
TEST_F(ProjectedTriangleTest, GoniometricBidirectionalIntegrates) {
    auto const light = makeLight<TriangleLightProjectionBidir<TransformedTriangle, GonioSampler>>(triangle, spotProfile());
    SampleBatch batch(COUNT);
    batch.context.position = near;
    batch.context.time = 0.5f;
    int const written = light->getSamples(batch.context, COUNT);
    double mean = 0.0;
    for (int i = 0; i < written; ++i) {
        mean += double(batch.samples[i].color.r) / double(batch.samples[i].pdf);
    }
    double const expected = quadrature(*light, 0.5f, near);
    EXPECT_NEAR(mean / COUNT, expected, 0.01 * expected);
}

TEST_F(ProjectedTriangleTest, MovingTriangleUsesTheGeometryAtTheTime) {
    WorldTriangle moved = TRIANGLE;
    // A pure translation keeps the area and the normal, so up is still the right normal to pass to
    // estimate.
    for (Pos& corner : moved.corner) {
        corner = corner + Dir(0.5f, 0.f, -0.2f);
    }
    TransformedAnimatedTriangle const moving = animated({TRIANGLE, moved});
    auto const light =
        makeLight<TriangleLightProjectionBidir<TransformedAnimatedTriangle, PowerCosSampler>>(moving, powerCos(30.f));
    // Quadrature and sampling both get time 0.7. A light that kept to the first pose, or used
    // different poses for sampling and density, would miss the integral or the emittedTo check.
    double const expected = quadrature(*light, 0.7f, near);
    EXPECT_NEAR(estimate(*light, near, up, 0.7f).mean, expected, 0.01 * expected);
}

TEST_F(ProjectedTriangleTest, UniformProjectedAndBidirectionalAgree) {
    PowerCosSampler const profile = powerCos(8.f);
    auto const uniform = makeLight<PrimitiveLightUniform<TransformedTriangle, PowerCosSampler>>(triangle, profile);
    auto const projected = makeLight<TriangleLightProjection<TransformedTriangle, PowerCosSampler>>(triangle, profile);
    auto const bidir = makeLight<TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>>(triangle, profile);
    Pos const q(0.3f, 0.1f, 0.9f);
    // Different seeds keep the noise of the three estimates independent. The uniform light is the
    // reference here in place of quadrature, which holds the sampling methods against one another.
    double const a = estimate(*uniform, q, up, 0.5f, 3).mean;
    double const b = estimate(*projected, q, up, 0.5f, 5).mean;
    double const c = estimate(*bidir, q, up, 0.5f, 9).mean;
    EXPECT_NEAR(b, a, 0.01 * a);
    EXPECT_NEAR(c, a, 0.01 * a);
}

TEST_F(ProjectedTriangleTest, DiffuseBidirectionalEqualsProjected) {
    // K = 12.2 keeps the light-side share at 0: both lights give the same samples pair for pair.
    auto const projected = makeLight<TriangleLightProjection<TransformedTriangle, CosineDirSampler>>(triangle, diffuse());
    auto const bidir = makeLight<TriangleLightProjectionBidir<TransformedTriangle, CosineDirSampler>>(triangle, diffuse());
    SampleBatch first(512);
    SampleBatch second(512);
    // Both batches use the default seed and the same receiver, so the two lights start from the
    // same random pairs.
    for (SampleBatch* batch : {&first, &second}) {
        batch->context.position = near;
    }
    int const count = projected->getSamples(first.context, 512);
    // Asserted before the loop, which reads this many entries from both batches.
    ASSERT_EQ(bidir->getSamples(second.context, 512), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(first.positions[i], second.positions[i]);
        // Positions have to be equal, while EXPECT_FLOAT_EQ lets the densities differ by up to
        // four units in the last place.
        EXPECT_FLOAT_EQ(first.samples[i].pdf, second.samples[i].pdf);
    }
}

TEST_F(ProjectedTriangleTest, DistantReceiverSamplesByArea) {
    auto const uniform = makeLight<PrimitiveLightUniform<TransformedTriangle, CosineDirSampler>>(triangle, diffuse());
    auto const projected = makeLight<TriangleLightProjection<TransformedTriangle, CosineDirSampler>>(triangle, diffuse());
    auto const bidir = makeLight<TriangleLightProjectionBidir<TransformedTriangle, CosineDirSampler>>(triangle, diffuse());
    // About 60 units away, the triangle of area 2 covers roughly 2 / 60^2, or 5.5e-4 sr. At that
    // size both lights have to repeat the uniform light's samples exactly.
    Pos const far(3.f, 5.f, 60.f);
    SampleBatch reference(64);
    reference.context.position = far;
    int const count = uniform->getSamples(reference.context, 64);
    // The casts give both elements one type. Without them the braced list would mix two unrelated
    // pointer types and its element type could not be deduced.
    for (Abstract::Light const* light : {static_cast<Abstract::Light const*>(projected.get()),
                                         static_cast<Abstract::Light const*>(bidir.get())}) {
        SampleBatch batch(64);
        batch.context.position = far;
        ASSERT_EQ(light->getSamples(batch.context, 64), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(batch.positions[i], reference.positions[i]);
            EXPECT_EQ(batch.samples[i].pdf, reference.samples[i].pdf);
        }
    }
}

TEST_F(ProjectedTriangleTest, RejectionsAndEmptyRequests) {
    auto const projected = makeLight<TriangleLightProjection<TransformedTriangle, CosineDirSampler>>(triangle, diffuse());
    auto const bidir = makeLight<TriangleLightProjectionBidir<TransformedTriangle, PowerCosSampler>>(triangle, powerCos(60.f));
    for (Abstract::Light const* light : {static_cast<Abstract::Light const*>(projected.get()),
                                         static_cast<Abstract::Light const*>(bidir.get())}) {
        SampleBatch batch(16);
        batch.context.position = near;
        EXPECT_EQ(light->getSamples(batch.context, 0), 0);
        EXPECT_EQ(light->getSamples(batch.context, -3), 0);
        // An untouched slot reads 0xff, so a sample written in spite of a zero or negative count
        // would show here.
        EXPECT_EQ(batch.flags[0], 0xff);
        // A reflecting receiver whose normal faces away from the light.
        batch.context.normal = up;
        // The light lies below the receiver, so the directions to it all have a negative z and
        // FrontSide with the normal up has to reject all 16 pairs.
        batch.context.pointType = FrontSide;
        EXPECT_EQ(light->getSamples(batch.context, 16), 0);
        // Behind a one-sided light.
        batch.context.position = Pos(0.1f, -0.2f, -0.4f);
        // AllDirections switches the receiver's own test off again, so what rejects the pairs now
        // is the emitter's side.
        batch.context.pointType = AllDirections;
        EXPECT_EQ(light->getSamples(batch.context, 16), 0);
        // The density of a hit has to agree with the sampler: where getSamples yields nothing,
        // emittedTo reports 0 too.
        EXPECT_EQ(light->emittedTo(0.5f, Pos(0.f, -0.2f, 0.f), up, batch.context.position).pdf, 0.f);
    }
}

TEST_F(ProjectedTriangleTest, ReceiverInThePlaneFallsBackToArea) {
    // A profile that emits along the surface too, so that the in-plane receiver gets light.
    FunctionDistribution const everywhere([](Dir const&) { return 1.f; }, Pixel(8, 8));
    GonioSampler const profile(everywhere, AnimatedType<Matrix33>(Matrix33::IDENTITY), false);
    auto const light = makeLight<TriangleLightProjection<TransformedTriangle, GonioSampler>>(triangle, profile);
    SampleBatch batch(64);
    // In the plane z = 0 and 0.2 beyond the bottom edge at y = -1. The triangle is seen edge-on
    // and covers no solid angle, so a density of one over that angle would be infinite.
    batch.context.position = Pos(0.f, -1.2f, 0.f);
    int const written = light->getSamples(batch.context, 64);
    EXPECT_GT(written, 0);
    for (int i = 0; i < written; ++i) {
        EXPECT_EQ(batch.positions[i].z, 0.f);
        EXPECT_TRUE(std::isfinite(batch.samples[i].pdf));
    }
}

TEST(SphereLightProjectionTest, ConeSamplesIntegrateAndMatchEmittedTo) {
    TransformedSphere const sphere = staticSphere(Pos(0.f, 0.f, 0.f), 0.5f);
    auto const light = makeLight<SphereLightProjection<CosineDirSampler>>(sphere, diffuse());
    Pos const q(1.6f, 0.3f, 0.9f);
    float const distance = length(q - Pos());
    // The rim of the cone touches the sphere, so its sine is radius / distance. With 0.25 / 3.46 =
    // 0.072 the cosine is 0.963, the cone covers 0.231 sr and the uniform pdf is about 4.3.
    double const cosMax = std::sqrt(1.0 - 0.25 / (double(distance) * distance));
    double const solidAngle = 2.0 * 3.14159265358979 * (1.0 - cosMax);
    SampleBatch batch(COUNT);
    batch.context.position = q;
    // Facing the centre puts the whole cone, about 16 degrees to either side, in front of the
    // receiver, so FrontSide rejects nothing.
    batch.context.normal = normalize(Pos() - q);
    batch.context.pointType = FrontSide;
    int const written = light->getSamples(batch.context, COUNT);
    // Allows at most 9 lost pairs, for rays that graze the rim.
    EXPECT_GT(written, COUNT - 10);
    double mean = 0.0;
    for (int i = 0; i < written; ++i) {
        Pos const x = batch.positions[i];
        // ASSERT ends the test at the first miss, where EXPECT could report up to a million of
        // them.
        ASSERT_NEAR(length(x - Pos()), 0.5f, 1e-4f);
        ASSERT_GE(dot(x - Pos(), q - x), -1e-4f) << "not on the visible cap";
        ASSERT_NEAR(batch.samples[i].pdf, 1.0 / solidAngle, 1e-4 / solidAngle);
        mean += batch.samples[i].color.r / batch.samples[i].pdf;
        if (i % 97 == 0) {
            ColorPdf const hit = light->emittedTo(0.f, x, normalize(x - Pos()), q);
            ASSERT_FLOAT_EQ(hit.pdf, batch.samples[i].pdf);
        }
    }
    // Radiance and pdf are both constant over the cone, so the integral is their plain ratio: 2 *
    // 0.231 = 0.46.
    EXPECT_NEAR(mean / COUNT, EMISSION.r * solidAngle, 0.01 * EMISSION.r * solidAngle);
}

TEST(SphereLightProjectionTest, InsideSurfaceAndTinyCones) {
    TransformedSphere const sphere = staticSphere(Pos(0.f, 0.f, 0.f), 1.f);
    auto const light = makeLight<SphereLightProjection<CosineDirSampler>>(sphere, diffuse(true));
    auto const uniform = makeLight<PrimitiveLightUniform<TransformedSphere, CosineDirSampler>>(sphere, diffuse(true));
    SampleBatch batch(64);
    SampleBatch reference(64);

    // Inside, a two-sided sphere lights its inside as the uniform sphere light does: the same
    // samples, and towards a point on the surface 0.8 away straight ahead the area density
    // r^2 / (|cos| area) = 0.64 / (4 pi).
    batch.context.position = reference.context.position = Pos(0.2f, 0.f, 0.f);
    // The uniform light draws from the same default random pairs, which is why its samples can be
    // compared one by one.
    int const insideCount = uniform->getSamples(reference.context, 64);
    EXPECT_GT(insideCount, 0);
    ASSERT_EQ(light->getSamples(batch.context, 64), insideCount);
    for (int i = 0; i < insideCount; ++i) {
        EXPECT_EQ(batch.samples[i].pdf, reference.samples[i].pdf);
    }
    ColorPdf const inside = light->emittedTo(0.f, Pos(1.f, 0.f, 0.f), Dir(1.f, 0.f, 0.f), batch.context.position);
    EXPECT_NEAR(inside.pdf, 0.64f / 12.566371f, 1e-6f);
    EXPECT_GT(inside.color.r, 0.f);

    // A point of the surface itself, rounded onto it or just off it, has no cone either: the
    // hemisphere it would be meets the sphere only at the point. It samples by area, as inside.
    for (Pos const onSurface : {Pos(0.f, 0.f, 1.f), Pos(0.f, 0.f, 1.00001f), Pos(0.f, 0.6f, 0.8f)}) {
        batch.context.position = reference.context.position = onSurface;
        int const surfaceCount = uniform->getSamples(reference.context, 64);
        EXPECT_GT(surfaceCount, 0);
        ASSERT_EQ(light->getSamples(batch.context, 64), surfaceCount);
        for (int i = 0; i < surfaceCount; ++i) {
            EXPECT_EQ(batch.positions[i], reference.positions[i]);
            EXPECT_EQ(batch.samples[i].pdf, reference.samples[i].pdf);
        }
        // emittedTo has to switch to the area density under the same condition as getSamples, or
        // the two would disagree for receivers at the surface.
        Pos const x = batch.positions[0];
        EXPECT_EQ(light->emittedTo(0.f, x, normalize(x - Pos()), onSurface).pdf,
                  uniform->emittedTo(0.f, x, normalize(x - Pos()), onSurface).pdf);
    }

    // A cone below 1e-5 sr samples like the uniform sphere light.
    batch.context.position = reference.context.position = Pos(2000.f, 0.f, 0.f);
    int const count = uniform->getSamples(reference.context, 64);
    ASSERT_EQ(light->getSamples(batch.context, 64), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(batch.positions[i], reference.positions[i]);
        EXPECT_EQ(batch.samples[i].pdf, reference.samples[i].pdf);
    }
}

} // namespace
} // namespace Tessra
