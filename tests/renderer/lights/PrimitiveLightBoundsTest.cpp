/*
 * Pins what a light built from a primitive and an emission profile answers without drawing
 * samples: its radiance estimate, its boxes of positions, normals and IES centre, and its culling
 * plane. The cases build a light through makeLight from a triangle or sphere and a diffuse,
 * power-cosine or goniometric profile, then compare the answers with numbers worked out by hand.
 * Shutter time runs from 0 to 1, and a time of -1 asks for an answer that holds over the whole
 * interval. FLOOR has area 2 and faces +z, and the expected estimates rest on that.
 */
#include "renderer/lights/PrimitiveLightUniform.h"

#include "tests/support/ExceptionMessage.h"
#include "LightTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Tessra {
namespace {

using namespace LightTesting;

WorldTriangle const FLOOR = flatTriangle(Pos(-1.f, -1.f, 0.f), Pos(1.f, -1.f, 0.f), Pos(0.f, 1.f, 0.f));
WideRGB const WHITE(1.f, 1.f, 1.f);

template <typename P, typename S>
std::unique_ptr<PrimitiveLightUniform<P, S>> makeLight(P const& primitive, S const& profile,
                                                       AnimatedType<Pos> const& iesCenter = AnimatedType<Pos>()) {
    return std::make_unique<PrimitiveLightUniform<P, S>>(&primitive, profile, WHITE, iesCenter, false);
}

CosineDirSampler diffuse(bool const twoSided) {
    CosineDirSampler profile;
    profile.twoSided = twoSided;
    return profile;
}

PowerCosSampler powerCos(float const exponent) {
    PowerCosSampler profile;
    profile.exponent = exponent;
    return profile;
}

// The frame that turns the profile's +z to world +x.
Matrix33 const TURN(Float4(0.f, 0.f, 1.f, 0.f), Float4(0.f, 1.f, 0.f, 0.f), Float4(-1.f, 0.f, 0.f, 0.f));

// The profile still emits 0.2 behind its own z plane, so whether light counts as leaving backwards
// depends on the culling normal alone: +z when culled, the zero vector otherwise.
GonioSampler spotWithFrame(AnimatedType<Matrix33> const& frame, bool const culled = true) {
    FunctionDistribution const spot([](Dir const& d) { return d.z > 0.f ? 1.f + d.z : 0.2f; }, Pixel(16, 16),
                                    culled ? Dir(0.f, 0.f, 1.f) : Dir());
    return GonioSampler(spot, frame, false);
}

void expectBox(BoundingBox<Pos> const& box, Pos const& minimum, Pos const& maximum, float const tolerance = 1e-6f) {
    EXPECT_NEAR(box.minimum.x, minimum.x, tolerance);
    EXPECT_NEAR(box.minimum.y, minimum.y, tolerance);
    EXPECT_NEAR(box.minimum.z, minimum.z, tolerance);
    EXPECT_NEAR(box.maximum.x, maximum.x, tolerance);
    EXPECT_NEAR(box.maximum.y, maximum.y, tolerance);
    EXPECT_NEAR(box.maximum.z, maximum.z, tolerance);
}

// The estimate treats the light as if it sat at its centroid: receiver cosine times light cosine
// times emission times area over squared distance. That is why the receivers stand straight above
// or below that point.
TEST(PrimitiveLightBoundsTest, EstimateFollowsDistanceAndSides) {
    TransformedTriangle const triangle = transformed(FLOOR);
    Pos const centroid = makeLight(triangle, diffuse(false))->centroid;
    Pos const above = centroid + Dir(0.f, 0.f, 2.f);
    Dir const down(0.f, 0.f, -1.f);
    // cos 1 * receiver 1 * emission 1 * area 2 / r^2 4, to the approximate square roots' precision.
    float const facing = makeLight(triangle, diffuse(false))->radianceEstimate(0.f, above, down);
    EXPECT_NEAR(facing, 0.5f, 0.5f * 1e-3f);
    EXPECT_NEAR(makeLight(triangle, diffuse(false))->radianceEstimate(0.f, centroid + Dir(0.f, 0.f, 4.f), down),
                0.125f, 0.125f * 1e-3f);
    // A receiver facing away keeps 0.2 of it (the facing one sees the approximate cosine).
    EXPECT_NEAR(makeLight(triangle, diffuse(false))->radianceEstimate(0.f, above, -down), 0.2f * facing, 1e-3f * facing);
    // Behind a one-sided light nothing; two-sided the same as in front.
    Pos const below = centroid - Dir(0.f, 0.f, 2.f);
    EXPECT_EQ(makeLight(triangle, diffuse(false))->radianceEstimate(0.f, below, -down), 0.f);
    EXPECT_NEAR(makeLight(triangle, diffuse(true))->radianceEstimate(0.f, below, -down), facing, 1e-6f);
    // A goniometric profile without a culling plane counts both sides.
    AnimatedType<Matrix33> const identity(Matrix33::IDENTITY);
    EXPECT_EQ(makeLight(triangle, spotWithFrame(identity, true))->radianceEstimate(0.f, below, -down), 0.f);
    EXPECT_GT(makeLight(triangle, spotWithFrame(identity, false))->radianceEstimate(0.f, below, -down), 0.f);
}

// In these cases the exponent is replaced by the largest power of two below it: 3 becomes 2, 5
// becomes 4 and 100 becomes 64. An exact power of two drops to the next lower one, so 4 becomes 2
// and 64 becomes 32.
TEST(PrimitiveLightBoundsTest, PowerCosineEstimateUsesRepeatedSquaring) {
    TransformedTriangle const triangle = transformed(FLOOR);
    Pos const centroid = makeLight(triangle, diffuse(false))->centroid;
    // The receiver sees the light under the cosine 0.8.
    Pos const receiver = centroid + Dir(0.6f, 0.f, 0.8f) * 2.f;
    Dir const normal = normalize(centroid - receiver);
    // The diffuse estimate already holds one factor of 0.8, so dividing by it leaves the power
    // minus one: for exponent 5 the ratio is 0.8^3 = 0.512.
    float const base = makeLight(triangle, diffuse(false))->radianceEstimate(0.f, receiver, normal);
    struct Case {
        float exponent;
        float power;
    };
    Case const cases[] = {{2.f, 1.f}, {3.f, 2.f}, {4.f, 2.f}, {5.f, 4.f}, {64.f, 32.f}, {100.f, 64.f}};
    for (Case const& test : cases) {
        SCOPED_TRACE(test.exponent);
        float const estimate = makeLight(triangle, powerCos(test.exponent))->radianceEstimate(0.f, receiver, normal);
        // The tolerance is relative because 0.8^63 is below 1e-6, where an absolute one would
        // accept almost anything. It is as wide as 2 percent because a small relative error in the
        // approximate cosine is multiplied by the power.
        EXPECT_NEAR(estimate / base, std::pow(0.8f, test.power - 1.f), 2e-2f * std::pow(0.8f, test.power - 1.f));
    }
}

// The distance to the centroid is zero here, so an unguarded division by r^2 or a normalised zero
// vector would give infinity or NaN.
TEST(PrimitiveLightBoundsTest, EstimateAtTheCentroidIsFinite) {
    TransformedTriangle const triangle = transformed(FLOOR);
    auto const light = makeLight(triangle, diffuse(true));
    float const estimate = light->radianceEstimate(0.f, light->centroid, Dir(0.f, 0.f, 1.f));
    EXPECT_TRUE(std::isfinite(estimate));
    EXPECT_GE(estimate, 0.f);
    TransformedSphere const sphere = staticSphere(Pos(1.f, 1.f, 1.f), 0.5f);
    float const inside = makeLight(sphere, diffuse(false))->radianceEstimate(0.3f, Pos(1.f, 1.f, 1.f), Dir());
    EXPECT_TRUE(std::isfinite(inside));
    EXPECT_GE(inside, 0.f);
}

TEST(PrimitiveLightBoundsTest, RadianceBoundIsNotSupported) {
    auto const light = makeLight(transformed(FLOOR), diffuse(false));
    std::string const message =
        Testing::messageOf([&] { light->radianceBound(0.f, Pos(), Dir(0.f, 0.f, 1.f), FrontSide); });
    // rfind from position 0 can match just at the start, so this tests that the message begins
    // with the marker.
    EXPECT_EQ(message.rfind("STOP@", 0), 0u) << message;
    EXPECT_NE(message.find("PrimitiveLightUniformBounds.h"), std::string::npos) << message;
}

// A time of -1 gives the union over the shutter, a time in range the box at that instant. The
// sphere's centre runs from x = 0 to 10 with radius 1: the union spans -1 to 11, and at 0.5 the
// centre is at 5, giving 4 to 6.
TEST(PrimitiveLightBoundsTest, GeometryBoxes) {
    TransformedSphere const moving(sampled<Pos>({Pos(0.f, 0.f, 0.f), Pos(10.f, 0.f, 0.f)}), AnimatedType<float>(1.f));
    auto const sphere = makeLight(moving, diffuse(false));
    expectBox(sphere->getBoundingBox(-1.f, Abstract::Light::Emission), Pos(-1.f, -1.f, -1.f), Pos(11.f, 1.f, 1.f));
    expectBox(sphere->getBoundingBox(0.5f, Abstract::Light::Emission), Pos(4.f, -1.f, -1.f), Pos(6.f, 1.f, 1.f));

    auto const triangle = makeLight(transformed(FLOOR), diffuse(false));
    expectBox(triangle->getBoundingBox(-1.f, Abstract::Light::Emission), Pos(-1.f, -1.f, 0.f), Pos(1.f, 1.f, 0.f));
    WorldTriangle raised = FLOOR;
    for (Pos& corner : raised.corner) {
        corner = corner + Dir(0.f, 0.f, 4.f);
    }
    auto const lift = makeLight(animated({FLOOR, raised}), diffuse(false));
    expectBox(lift->getBoundingBox(-1.f, Abstract::Light::Surface), Pos(-1.f, -1.f, 0.f), Pos(1.f, 1.f, 4.f));
    expectBox(lift->getBoundingBox(0.25f, Abstract::Light::Surface), Pos(-1.f, -1.f, 1.f), Pos(1.f, 1.f, 1.f));
}

// A diffuse triangle reports the box of its vertex normals. Equal normals collapse it to a point;
// bending one corner to (0.6, 0, 0.8) stretches x up to 0.6 and lowers the z minimum to 0.8.
TEST(PrimitiveLightBoundsTest, NormalBoxes) {
    auto const flat = makeLight(transformed(FLOOR), diffuse(false));
    expectBox(flat->getNormalBoundingBox(-1.f, Abstract::Light::Emission), Pos(0.f, 0.f, 1.f), Pos(0.f, 0.f, 1.f));
    WorldTriangle bent = FLOOR;
    bent.normal[1] = normalize(Dir(0.6f, 0.f, 0.8f));
    expectBox(makeLight(transformed(bent), diffuse(false))->getNormalBoundingBox(-1.f, Abstract::Light::Emission),
              Pos(0.f, 0.f, 0.8f), Pos(0.6f, 0.f, 1.f));
    auto const sphere = makeLight(staticSphere(Pos(), 1.f), diffuse(false));
    // The expected half-extent is 1/sqrt(3) = 0.57735, so the corners of the box, not its faces,
    // touch the unit sphere.
    expectBox(sphere->getNormalBoundingBox(0.f, Abstract::Light::Emission), Pos(-0.57735026f, -0.57735026f, -0.57735026f),
              Pos(0.57735026f, 0.57735026f, 0.57735026f));
    // A goniometric light's emission box is its world mean direction; its surface box the normals.
    auto const gonio = makeLight(transformed(FLOOR), spotWithFrame(AnimatedType<Matrix33>(TURN)));
    expectBox(gonio->getNormalBoundingBox(-1.f, Abstract::Light::Emission), Pos(1.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f));
    expectBox(gonio->getNormalBoundingBox(-1.f, Abstract::Light::Surface), Pos(0.f, 0.f, 1.f), Pos(0.f, 0.f, 1.f));
    auto const turning =
        makeLight(transformed(FLOOR), spotWithFrame(sampled<Matrix33>({Matrix33::IDENTITY, TURN})));
    expectBox(turning->getNormalBoundingBox(-1.f, Abstract::Light::Emission), Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 1.f));
    // Halfway between +z and +x the blended frame gives (0.5, 0, 0.5), which is not unit length:
    // the direction is not renormalised.
    expectBox(turning->getNormalBoundingBox(0.5f, Abstract::Light::Emission), Pos(0.5f, 0.f, 0.5f),
              Pos(0.5f, 0.f, 0.5f));
}

// A plane is offered when one plane bounds the emission for the whole time asked about, and the
// returned flag says whether point and normal may be used. For the flat one-sided triangle they
// are its first corner and its face normal.
TEST(PrimitiveLightBoundsTest, CullingPlanes) {
    Pos point;
    Dir normal;
    EXPECT_TRUE(makeLight(transformed(FLOOR), diffuse(false))->getCullingPlane(-1.f, point, normal));
    EXPECT_EQ(point, Pos(-1.f, -1.f, 0.f));
    EXPECT_EQ(normal, Dir(0.f, 0.f, 1.f));
    EXPECT_FALSE(makeLight(transformed(FLOOR), diffuse(true))->getCullingPlane(-1.f, point, normal));
    EXPECT_FALSE(makeLight(staticSphere(Pos(), 1.f), powerCos(3.f))->getCullingPlane(-1.f, point, normal));

    // A triangle that turns by about 1.1 degrees during the shutter has no plane for the interval.
    WorldTriangle tilted = FLOOR;
    tilted.corner[2].z = 0.04f;
    Dir const n = normalize(cross(tilted.corner[1] - tilted.corner[0], tilted.corner[2] - tilted.corner[0]));
    for (Dir& vertex : tilted.normal) {
        vertex = n;
    }
    auto const turning = makeLight(animated({FLOOR, tilted}), diffuse(false));
    EXPECT_FALSE(turning->getCullingPlane(-1.f, point, normal));
    EXPECT_TRUE(turning->getCullingPlane(1.f, point, normal));
    EXPECT_NEAR(dot(normal, n), 1.f, 1e-6f);

    // A goniometric profile without a culling plane gives none.
    AnimatedType<Matrix33> const identity(Matrix33::IDENTITY);
    EXPECT_FALSE(makeLight(transformed(FLOOR), spotWithFrame(identity, false))->getCullingPlane(-1.f, point, normal));
}

// The culling point of a goniometric emitter is its rearmost vertex along the world culling normal,
// so that no receiver that the light reaches lies behind the plane.
TEST(PrimitiveLightBoundsTest, GoniometricCullingPointIsTheRearmostVertex) {
    // This face normal has a negative x part while the world culling normal is +x, so the point
    // must be chosen along the profile's direction and not along the face normal.
    WorldTriangle const upright = flatTriangle(Pos(0.f, 0.f, 0.f), Pos(-3.f, 0.f, 1.f), Pos(-1.f, 1.f, 0.f));
    auto const light = makeLight(transformed(upright), spotWithFrame(AnimatedType<Matrix33>(TURN)));
    Pos point;
    Dir normal;
    ASSERT_TRUE(light->getCullingPlane(-1.f, point, normal));
    EXPECT_NEAR(normal.x, 1.f, 1e-6f);
    // Both edges point backwards along x; the corner p0 + e1 lies furthest back.
    EXPECT_EQ(point, Pos(-3.f, 0.f, 1.f));
    // Along +x the corners lie 3, 0 and 2 ahead of the chosen point, so none is behind the plane.
    for (Pos const corner : upright.corner) {
        EXPECT_GE(dot(normal, corner - point), 0.f);
    }
    auto const sphere = makeLight(staticSphere(Pos(1.f, 2.f, 3.f), 0.5f), spotWithFrame(AnimatedType<Matrix33>(TURN)));
    ASSERT_TRUE(sphere->getCullingPlane(0.2f, point, normal));
    // The rearmost point is the centre moved back by the radius along the normal: 1 - 0.5 = 0.5.
    EXPECT_EQ(point, Pos(0.5f, 2.f, 3.f));
    // A frame that turns the culling normal during the shutter gives no plane for the interval.
    auto const turning =
        makeLight(transformed(FLOOR), spotWithFrame(sampled<Matrix33>({Matrix33::IDENTITY, TURN})));
    EXPECT_FALSE(turning->getCullingPlane(-1.f, point, normal));
    EXPECT_TRUE(turning->getCullingPlane(0.f, point, normal));
}

// The centre moves from x = 0 to 2, so time 0.5 gives a box of zero size at x = 1 and time -1 the
// whole path. The query answers although the light reports that it does not use the centre.
TEST(PrimitiveLightBoundsTest, IesCentreBox) {
    AnimatedType<Pos> const centre = sampled<Pos>({Pos(0.f, 0.f, 0.f), Pos(2.f, 0.f, 0.f)});
    auto const light = makeLight(transformed(FLOOR), diffuse(false), centre);
    expectBox(light->getIesCenterBoundingBox(0.5f), Pos(1.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f));
    expectBox(light->getIesCenterBoundingBox(-1.f), Pos(0.f, 0.f, 0.f), Pos(2.f, 0.f, 0.f));
    EXPECT_FALSE(light->usesIesCenter());
}

} // namespace
} // namespace Tessra
