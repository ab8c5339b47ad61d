/*
 * Checks a camera that maps the image to the whole sphere, with columns as longitude and rows as
 * latitude. Known directions fix the mapping from position to ray, including positions outside the
 * image that fold over a pole. Rays from the same camera then supply the points for unproject and
 * sensorResponse, which must lead back to the starting position. Most tests use a static camera;
 * the last one gives the origin and target two samples each and reads the camera between and at
 * them.
 */
#include "renderer/components/cameras/SphericalCamera.h"

#include "tests/renderer/components/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

using Testing::near;
using Testing::shoot;

constexpr float PI = 3.1415927f;
Pixel const IMAGE(200, 100);
Bucket const WHOLE_IMAGE(Pixel(0, 0), IMAGE);

CameraData sphericalData() {
    CameraData data;
    data.type = CameraType::Spherical;
    return data;
}

// A camera away from the origin, looking somewhere oblique, with a tilted roll and a region.
CameraData obliqueData() {
    CameraData data = sphericalData();
    data.origin.setStatic(Pos(1.f, -2.f, 3.f));
    data.target.setStatic(Pos(4.f, 2.f, 2.f));
    data.sphericalRoll.setStatic(Dir(0.3f, 0.1f, 1.f));
    // The region takes half of the panorama in each axis, from 0.25 to 0.75 and from 0.1 to 0.6,
    // so a camera that ignored it would miss the pixel solid angles expected below.
    data.regionStart = Vector2(0.25f, 0.1f);
    data.regionEnd = Vector2(0.75f, 0.6f);
    return data;
}

TEST(SphericalCamera, directionsCoverTheSphereFromBehindAroundAndFromBelowToAbove) {
    CameraData data = sphericalData();
    data.minT = 0.5f;
    data.maxT = 40.f;
    SphericalCamera const camera(IMAGE, WHOLE_IMAGE, data);
    struct Case {
        Vector2 position;
        Dir direction;
    };
    // Latitude is PI * (row / 100 - 0.5), so row 25 looks 45 degrees down. Columns 0 and 200 are
    // the same meridian behind the camera and must give the same ray.
    for (Case const& c : {Case{{100.f, 50.f}, {0.f, 1.f, 0.f}}, Case{{150.f, 50.f}, {1.f, 0.f, 0.f}},
                          Case{{0.f, 50.f}, {0.f, -1.f, 0.f}}, Case{{200.f, 50.f}, {0.f, -1.f, 0.f}},
                          Case{{50.f, 50.f}, {-1.f, 0.f, 0.f}}, Case{{100.f, 0.f}, {0.f, 0.f, -1.f}},
                          Case{{100.f, 100.f}, {0.f, 0.f, 1.f}},
                          Case{{100.f, 25.f}, {0.f, std::sqrt(0.5f), -std::sqrt(0.5f)}}}) {
        Testing::CameraShot const shot = shoot(camera, c.position, 0.7f);
        EXPECT_TRUE(near(shot.ray.direction, c.direction, 1e-6f)) << c.position.x << ", " << c.position.y;
        EXPECT_TRUE(near(shot.ray.origin, Pos(0.f, 0.f, 0.f), 0.f));
        EXPECT_EQ(shot.ray.tNear, 0.5f);
        EXPECT_EQ(shot.ray.tFar, 40.f);
        EXPECT_TRUE(Testing::allChannels(shot.weight, 1.f));
    }
    EXPECT_TRUE(camera.isPerspective());
    // This box lies behind the camera and would be culled by an ordinary view frustum.
    EXPECT_TRUE(camera.intersectsFrustum(0.f, BoundingBox<Pos>{Pos(5.f, -9.f, 5.f), Pos(6.f, -8.f, 6.f)}));
}

TEST(SphericalCamera, positionsBeyondAPoleFoldOverIt) {
    SphericalCamera const camera(IMAGE, WHOLE_IMAGE, sphericalData());
    struct Case {
        Vector2 beyond;
        Vector2 same;
    };
    // Crossing a pole mirrors the row and moves the column by half a turn, 100 columns. For (20,
    // 104) the row becomes 200 - 104 = 96 and the column 20 + 100 = 120.
    for (Case const& c : {Case{{100.f, -10.f}, {0.f, 10.f}}, Case{{130.f, -3.f}, {30.f, 3.f}},
                          Case{{100.f, 110.f}, {0.f, 90.f}}, Case{{20.f, 104.f}, {120.f, 96.f}}}) {
        EXPECT_TRUE(near(shoot(camera, c.beyond).ray.direction, shoot(camera, c.same).ray.direction, 1e-6f))
            << c.beyond.x << ", " << c.beyond.y;
    }
}

TEST(SphericalCamera, unprojectFindsThePixelOfEveryPointAlongARay) {
    for (CameraData const& data : {sphericalData(), obliqueData()}) {
        SphericalCamera const camera(IMAGE, WHOLE_IMAGE, data);
        for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(3.5f, 1.25f), Vector2(199.f, 99.f),
                                       Vector2(61.f, 17.f), Vector2(140.f, 80.5f)}) {
            LimitedRay const ray = shoot(camera, position).ray;
            for (float const distance : {0.01f, 1.f, 250.f}) {
                EXPECT_TRUE(near(camera.unproject(0.f, ray.at(distance), {}), position, 2e-3f))
                    << position.x << ", " << position.y << " at " << distance;
            }
        }
    }
}

TEST(SphericalCamera, sensorResponseIsTheInverseOfPixelCountTimesPixelSolidAngle) {
    for (CameraData const& data : {sphericalData(), obliqueData()}) {
        SphericalCamera const camera(IMAGE, WHOLE_IMAGE, data);
        for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(10.f, 10.f), Vector2(170.f, 85.f)}) {
            LimitedRay const ray = shoot(camera, position).ray;
            Pos const point = ray.at(12.f);
            Ray toCamera;
            Vector2 seen;
            WideRGB const importance = camera.sensorResponse(0.f, point, {}, toCamera, seen);
            EXPECT_TRUE(near(seen, position, 2e-3f));
            EXPECT_TRUE(near(toCamera.origin, ray.origin, 0.f));
            // Whatever its name suggests, this ray starts at the camera and points to the shaded
            // point, just as the camera ray does.
            EXPECT_TRUE(near(toCamera.direction, ray.direction, 1e-5f));
            float const expected = 1.f / (float(IMAGE.x * IMAGE.y) * Testing::pixelSolidAngle(camera, position));
            EXPECT_NEAR(importance.r, expected, expected * 2e-3f) << position.x << ", " << position.y;
            EXPECT_TRUE(Testing::allChannels(importance, importance.r));
        }
    }
}

TEST(SphericalCamera, sensorResponseAtThePolesIsClamped) {
    SphericalCamera const camera(IMAGE, WHOLE_IMAGE, sphericalData());
    for (Pos const pole : {Pos(0.f, 0.f, -5.f), Pos(0.f, 0.f, 5.f)}) {
        Ray ray;
        Vector2 seen;
        // At a pole the cosine of the latitude is 0 and the response would be infinite. The
        // expected value is 1 / (1e-6 * 2 * PI * PI), where 2 * PI by PI is the extent of the
        // panorama in angles and 1e-6 stands in for the cosine.
        EXPECT_FLOAT_EQ(camera.sensorResponse(0.f, pole, {}, ray, seen).r, 50660.59f);
        // The column is left out, since all columns meet at a pole.
        EXPECT_NEAR(seen.y, pole.z < 0.f ? 0.f : 100.f, 1e-4f);
    }
}

TEST(SphericalCamera, pixelFootprintIsTheDistanceTimesThePixelAngle) {
    SphericalCamera const camera(IMAGE, WHOLE_IMAGE, sphericalData());
    Pos const point(0.f, 10.f, 0.f);
    Dir const facing(0.f, -1.f, 0.f);
    Dir const quarterCosine(0.f, 0.25f, std::sqrt(1.f - 0.0625f));
    Dir const grazing(0.f, 0.f, 1.f);
    // Pixels are square in angle at the horizon: 2 * PI / 200 across equals PI / 100 up.
    float const pixelAngle = PI / 100.f;
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, nullptr, 3.f), 10.f * pixelAngle, 1e-3f);
    // The cosine with this normal is -1, yet the result equals the one without a normal, so the
    // sign does not matter.
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &facing, 3.f), 10.f * pixelAngle, 1e-3f);
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &quarterCosine, 3.f), 20.f * pixelAngle, 2e-3f);
    // The cosine is 0 here, and the growth 1 / sqrt(cosine) stops at 5 instead of becoming
    // infinite.
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &grazing, 3.f), 50.f * pixelAngle, 5e-3f);
}

TEST(SphericalCamera, animatedCameraInterpolatesPositionAndFrame) {
    CameraData data = sphericalData();
    // The two samples belong to times 0 and 1. The view direction, target minus origin, turns from
    // +y to +x while the origin rises by 4.
    data.origin.samples() = {Pos(0.f, 0.f, 0.f), Pos(0.f, 0.f, 4.f)};
    data.target.samples() = {Pos(0.f, 1.f, 0.f), Pos(1.f, 0.f, 4.f)};
    SphericalCamera const camera(IMAGE, WHOLE_IMAGE, data);
    EXPECT_TRUE(near(shoot(camera, {100.f, 50.f}, 0.f).ray.direction, Dir(0.f, 1.f, 0.f), 1e-6f));
    EXPECT_TRUE(near(shoot(camera, {100.f, 50.f}, 1.f).ray.direction, Dir(1.f, 0.f, 0.f), 1e-6f));
    Testing::CameraShot const middle = shoot(camera, {100.f, 50.f}, 0.5f);
    EXPECT_TRUE(near(middle.ray.origin, Pos(0.f, 0.f, 2.f), 1e-6f));
    // The frame's rows are blended, not re-orthonormalised.
    EXPECT_TRUE(near(middle.ray.direction, Dir(0.5f, 0.5f, 0.f), 1e-6f));
    // At time 1 the camera sits at (0, 0, 4) and looks along +x, so the point lies 3 units to its
    // left, a quarter turn from the centre: column 100 - 50 = 50.
    EXPECT_TRUE(near(camera.unproject(1.f, Pos(0.f, 3.f, 4.f), {}), Vector2(50.f, 50.f), 1e-3f));
}

} // namespace
} // namespace Tessra
