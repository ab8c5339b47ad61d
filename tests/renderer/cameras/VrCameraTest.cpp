/*
 * Covers what is particular to the VR camera: the offset of each eye from the centre, how it fades
 * near the poles, and how convergence, pivot offset and roll change the rays. The image stacks two
 * panoramas of 100 rows, so positions 100 rows apart show the same view direction for different
 * eyes. Each test changes at most one setting of vrData.
 */
#include "renderer/cameras/VrCamera.h"

#include "tests/renderer/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

using Testing::near;
using Testing::shoot;

constexpr float PI = 3.1415927f;
Pixel const IMAGE(200, 200);
Bucket const WHOLE_IMAGE(Pixel(0, 0), IMAGE);

CameraData vrData() {
    CameraData data;
    data.type = CameraType::Spherical;
    data.vrEnabled = true;
    return data;
}

TEST(VrCameraTest, EyeSeparationFadesOutTowardsThePoles) {
    VrCamera const camera(IMAGE, WHOLE_IMAGE, vrData());
    // Row 10 looks 18 degrees from straight down: cosine c = cos(pi / 10) > 0.5.
    float const c = std::cos(PI / 10.f);
    float const towardsPole = 2.f * c - 1.f;
    // With c = 0.951 the term towardsPole is 0.902, its fourth power 0.662 and the fade
    // sqrt(0.338) = 0.581, which leaves an offset of about 1.83 of the full 3.15.
    float const fade = std::sqrt(1.f - towardsPole * towardsPole * towardsPole * towardsPole);
    Testing::CameraShot const nearPole = shoot(camera, {100.f, 10.f});
    EXPECT_NEAR(nearPole.ray.origin.x, 3.15f * fade, 3.15f * 1e-3f);
    EXPECT_NEAR(nearPole.ray.origin.y, 0.f, 1e-6f);
    // Within 30 degrees of the horizon the separation is full.
    EXPECT_NEAR(shoot(camera, {100.f, 60.f}).ray.origin.x, 3.15f, 1e-5f);
}

TEST(VrCameraTest, ConvergenceTurnsBothEyesTowardsThePointAtThatDistance) {
    CameraData data = vrData();
    data.vrConvergenceDistance = 100.f;
    VrCamera const camera(IMAGE, WHOLE_IMAGE, data);
    // One position per eye: the rays start at x = 3.15 and x = -3.15 and have to turn in opposite
    // directions to meet.
    for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(100.f, 150.f)}) {
        LimitedRay const ray = shoot(camera, position).ray;
        Pos const target(0.f, 100.f, 0.f);
        EXPECT_TRUE(near(ray.direction, normalize(target - ray.origin), 1e-6f));
        EXPECT_NEAR(length(ray.direction), 1.f, 1e-6f);
    }
}

TEST(VrCameraTest, PivotOffsetMovesTheEyesForward) {
    CameraData data = vrData();
    data.vrPivotOffset = 10.f;
    VrCamera const camera(IMAGE, WHOLE_IMAGE, data);
    EXPECT_TRUE(near(shoot(camera, {100.f, 50.f}).ray.origin, Pos(3.15f, 10.f, 0.f), 1e-5f));
    EXPECT_TRUE(near(shoot(camera, {100.f, 150.f}).ray.origin, Pos(-3.15f, 10.f, 0.f), 1e-5f));
    // Looking to the right, "forward" is to the right.
    EXPECT_TRUE(near(shoot(camera, {150.f, 50.f}).ray.origin, Pos(10.f, -3.15f, 0.f), 1e-5f));
}

TEST(VrCameraTest, RollVectorOfAnyLengthGivesTheSameRays) {
    CameraData data = vrData();
    // Just the direction of the roll vector may count; its length of 5 must not leak into the eye
    // offset or the ray direction.
    data.sphericalRoll.setStatic(Dir(0.f, 0.f, 5.f));
    VrCamera const longRoll(IMAGE, WHOLE_IMAGE, data);
    VrCamera const unitRoll(IMAGE, WHOLE_IMAGE, vrData());
    for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(30.f, 10.f), Vector2(170.f, 130.f)}) {
        EXPECT_TRUE(near(shoot(longRoll, position).ray.origin, shoot(unitRoll, position).ray.origin, 1e-5f));
        EXPECT_TRUE(near(shoot(longRoll, position).ray.direction, shoot(unitRoll, position).ray.direction, 1e-6f));
    }
}

TEST(VrCameraTest, UnprojectGivesThePositionInTheFirstPanorama) {
    VrCamera const camera(IMAGE, WHOLE_IMAGE, vrData());
    // Seen from an eye 3.15 off the centre, a point at distance 1000 would shift by about 0.1
    // pixel. The tolerance of 0.001 therefore requires the direction to be measured from the
    // centre between the eyes.
    EXPECT_TRUE(near(camera.unproject(0.f, Pos(0.f, 1000.f, 0.f), {}), Vector2(100.f, 50.f), 1e-3f));
    EXPECT_TRUE(near(camera.unproject(0.f, Pos(1000.f, 0.f, 0.f), {}), Vector2(150.f, 50.f), 1e-3f));
    EXPECT_TRUE(near(camera.unproject(0.f, Pos(0.f, 0.f, 1000.f), {}), Vector2(100.f, 100.f), 1e-3f));
}

} // namespace
} // namespace Tessra
