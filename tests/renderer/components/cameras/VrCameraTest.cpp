/*
 * Checks a stereo panorama camera whose image stacks two full panoramas, one for each eye, rows 0
 * to 100 and 100 to 200. The eyes sit to either side of the camera centre, at right angles to the
 * direction of each column, so the ray origin changes with the position as well as the direction.
 * Separate tests change one setting at a time: convergence distance, pivot offset, roll length and
 * eye separation. The way back, unproject and sensorResponse, answers with positions in the first
 * panorama, so round trips start from there.
 */
#include "renderer/components/cameras/VrCamera.h"

#include "tests/renderer/components/cameras/CameraProbe.h"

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

TEST(VrCamera, eachHalfOfTheImageIsOneEyesPanorama) {
    CameraData data = vrData();
    data.minT = 1.f;
    data.maxT = 90.f;
    VrCamera const camera(IMAGE, WHOLE_IMAGE, data);
    struct Case {
        Vector2 position;
        Pos origin;
        Dir direction;
    };
    // Looking along +y the eyes are at x = 3.15 and x = -3.15; looking along +x the first eye's
    // offset turns with the view to y = -3.15. Row 100 borders both panoramas and counts as the
    // top of the first: it looks up, while the bottom of the second would look down. At the poles
    // the offset is 0.
    for (Case const& c : {Case{{100.f, 50.f}, {3.15f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
                          Case{{100.f, 150.f}, {-3.15f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
                          Case{{150.f, 50.f}, {0.f, -3.15f, 0.f}, {1.f, 0.f, 0.f}},
                          Case{{0.f, 150.f}, {3.15f, 0.f, 0.f}, {0.f, -1.f, 0.f}},
                          Case{{100.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, -1.f}},
                          Case{{100.f, 100.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}},
                          Case{{100.f, 200.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}}}) {
        Testing::CameraShot const shot = shoot(camera, c.position, 0.4f);
        EXPECT_TRUE(near(shot.ray.origin, c.origin, 1e-5f)) << c.position.x << ", " << c.position.y;
        EXPECT_TRUE(near(shot.ray.direction, c.direction, 1e-6f)) << c.position.x << ", " << c.position.y;
        EXPECT_EQ(shot.ray.tNear, 1.f);
        EXPECT_EQ(shot.ray.tFar, 90.f);
        EXPECT_TRUE(Testing::allChannels(shot.weight, 1.f));
    }
    EXPECT_TRUE(camera.isPerspective());
    EXPECT_TRUE(camera.intersectsFrustum(0.f, BoundingBox<Pos>{Pos(5.f, -9.f, 5.f), Pos(6.f, -8.f, 6.f)}));
}

TEST(VrCamera, eyeSeparationFadesOutTowardsThePoles) {
    VrCamera const camera(IMAGE, WHOLE_IMAGE, vrData());
    // Row 10 looks 18 degrees from straight down: cosine c = cos(pi / 10) > 0.5.
    float const c = std::cos(PI / 10.f);
    // This runs from 0 at 30 degrees from the horizon, where c is 0.5, to 1 at the pole. For row
    // 10, c is about 0.951 and this about 0.902, so the fade is sqrt(1 - 0.662), about 0.58, and
    // the eye moves in to x = 1.83.
    float const towardsPole = 2.f * c - 1.f;
    float const fade = std::sqrt(1.f - towardsPole * towardsPole * towardsPole * towardsPole);
    Testing::CameraShot const nearPole = shoot(camera, {100.f, 10.f});
    EXPECT_NEAR(nearPole.ray.origin.x, 3.15f * fade, 3.15f * 1e-3f);
    EXPECT_NEAR(nearPole.ray.origin.y, 0.f, 1e-6f);
    // Within 30 degrees of the horizon the separation is full.
    EXPECT_NEAR(shoot(camera, {100.f, 60.f}).ray.origin.x, 3.15f, 1e-5f);
}

TEST(VrCamera, convergenceTurnsBothEyesTowardsThePointAtThatDistance) {
    CameraData data = vrData();
    data.vrConvergenceDistance = 100.f;
    VrCamera const camera(IMAGE, WHOLE_IMAGE, data);
    for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(100.f, 150.f)}) {
        LimitedRay const ray = shoot(camera, position).ray;
        Pos const target(0.f, 100.f, 0.f);
        // The expected direction starts from the ray's own origin, so each eye must aim at the
        // shared point from its own side: the first eye's ray leans towards -x, the second's
        // towards +x.
        EXPECT_TRUE(near(ray.direction, normalize(target - ray.origin), 1e-6f));
        EXPECT_NEAR(length(ray.direction), 1.f, 1e-6f);
    }
}

TEST(VrCamera, pivotOffsetMovesTheEyesForward) {
    CameraData data = vrData();
    data.vrPivotOffset = 10.f;
    VrCamera const camera(IMAGE, WHOLE_IMAGE, data);
    EXPECT_TRUE(near(shoot(camera, {100.f, 50.f}).ray.origin, Pos(3.15f, 10.f, 0.f), 1e-5f));
    EXPECT_TRUE(near(shoot(camera, {100.f, 150.f}).ray.origin, Pos(-3.15f, 10.f, 0.f), 1e-5f));
    // Looking to the right, "forward" is to the right.
    EXPECT_TRUE(near(shoot(camera, {150.f, 50.f}).ray.origin, Pos(10.f, -3.15f, 0.f), 1e-5f));
}

TEST(VrCamera, rollVectorOfAnyLengthGivesTheSameRays) {
    CameraData data = vrData();
    data.sphericalRoll.setStatic(Dir(0.f, 0.f, 5.f));
    VrCamera const longRoll(IMAGE, WHOLE_IMAGE, data);
    VrCamera const unitRoll(IMAGE, WHOLE_IMAGE, vrData());
    for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(30.f, 10.f), Vector2(170.f, 130.f)}) {
        // The origins are compared as well as the directions, because a roll length that leaked
        // into the frame could stretch the eye offset and leave the directions alone.
        EXPECT_TRUE(near(shoot(longRoll, position).ray.origin, shoot(unitRoll, position).ray.origin, 1e-5f));
        EXPECT_TRUE(near(shoot(longRoll, position).ray.direction, shoot(unitRoll, position).ray.direction, 1e-6f));
    }
}

TEST(VrCamera, unprojectGivesThePositionInTheFirstPanorama) {
    VrCamera const camera(IMAGE, WHOLE_IMAGE, vrData());
    // The projection is taken from the camera centre. Seen from an eye 3.15 to the side, this
    // point would shift by about 0.00315 radians, or 0.1 columns, far more than the tolerance.
    EXPECT_TRUE(near(camera.unproject(0.f, Pos(0.f, 1000.f, 0.f), {}), Vector2(100.f, 50.f), 1e-3f));
    EXPECT_TRUE(near(camera.unproject(0.f, Pos(1000.f, 0.f, 0.f), {}), Vector2(150.f, 50.f), 1e-3f));
    EXPECT_TRUE(near(camera.unproject(0.f, Pos(0.f, 0.f, 1000.f), {}), Vector2(100.f, 100.f), 1e-3f));
}

// Points along the first eye's rays come back to their pixel, with the importance of that pixel: at
// any distance without eye separation, and far away (where the eye offset no longer matters) with it.
TEST(VrCamera, pointsAlongRaysReturnTheirPixelAndItsSolidAngle) {
    CameraData centred = vrData();
    centred.vrEyeSeparation = 0.f;
    centred.origin.setStatic(Pos(2.f, 1.f, -1.f));
    centred.target.setStatic(Pos(5.f, 3.f, 0.f));
    centred.sphericalRoll.setStatic(Dir(0.1f, 0.f, 1.f));
    centred.regionStart = Vector2(0.1f, 0.05f);
    centred.regionEnd = Vector2(0.8f, 0.9f);
    struct Case {
        CameraData const* data;
        float distance;
    };
    // The cases below keep a pointer to this data, so it has to be a named object that outlives
    // the loop.
    CameraData const separated = vrData();
    // At a distance of 1e6 the eye offset turns the direction by about 3e-6 radians, or 1e-4
    // columns, well within the tolerance of 2e-3.
    for (Case const& c : {Case{&centred, 0.05f}, Case{&centred, 40.f}, Case{&separated, 1e6f}}) {
        VrCamera const camera(IMAGE, WHOLE_IMAGE, *c.data);
        for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(10.f, 20.f), Vector2(160.f, 85.f), Vector2(55.f, 4.f)}) {
            LimitedRay const ray = shoot(camera, position).ray;
            Ray toCamera;
            Vector2 seen;
            WideRGB const importance = camera.sensorResponse(0.f, ray.at(c.distance), {}, toCamera, seen);
            EXPECT_TRUE(near(camera.unproject(0.f, ray.at(c.distance), {}), position, 2e-3f))
                << position.x << ", " << position.y << " at " << c.distance;
            EXPECT_TRUE(near(seen, position, 2e-3f));
            // The pixel count is that of the whole image, 40000, with both panoramas included.
            float const expected = 1.f / (float(IMAGE.x * IMAGE.y) * Testing::pixelSolidAngle(camera, position));
            EXPECT_NEAR(importance.r, expected, expected * 3e-3f) << position.x << ", " << position.y;
            EXPECT_TRUE(Testing::allChannels(importance, importance.r));
        }
    }
}

TEST(VrCamera, sensorResponseAtThePolesIsClamped) {
    VrCamera const camera(IMAGE, WHOLE_IMAGE, vrData());
    Ray ray;
    Vector2 seen;
    // The two panoramas together cover 2 * (2 * PI) * PI = 4 * PI * PI, and 1e-6 takes the place
    // of the cosine, which is 0 at the pole. The result, about 25330, is half of what a single
    // panorama gives.
    float const clamped = 1.f / (1e-6f * 4.f * PI * PI);
    EXPECT_NEAR(camera.sensorResponse(0.f, Pos(0.f, 0.f, -3.f), {}, ray, seen).r, clamped, clamped * 1e-5f);
    // Comparing seen.x with itself leaves the column free, so this checks the row alone.
    EXPECT_TRUE(near(seen, Vector2(seen.x, 0.f), 1e-4f));
    EXPECT_TRUE(near(ray.direction, Dir(0.f, 0.f, -1.f), 0.f));
}

TEST(VrCamera, pixelFootprintIsTheDistanceTimesThePixelAngle) {
    VrCamera const camera(IMAGE, WHOLE_IMAGE, vrData());
    Pos const point(0.f, 0.f, 10.f);
    Dir const grazing(1.f, 0.f, 0.f);
    // This is 2 * PI / 282.8, about 0.0222, so the ratio expected at distance 10 is about 0.222.
    // The grazing normal raises it by the limit of 5 to about 1.11.
    float const pixelAngle = 2.f * PI / std::sqrt(2.f * 200.f * 200.f);
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, nullptr, 4.f), 10.f * pixelAngle, 1e-5f);
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &grazing, 4.f), 50.f * pixelAngle, 1e-4f);
}

} // namespace
} // namespace Tessra
