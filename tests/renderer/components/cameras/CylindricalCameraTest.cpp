/*
 * Checks a camera that wraps the image around an upright cylinder, with columns as angles and rows
 * as heights. Each test fills a CameraData, builds a camera from it and compares the answers with
 * values worked out by hand or measured through the probe helpers. The first test pins rays to
 * known directions; later ones send points along such rays back through unproject and
 * sensorResponse, so a mismatch between the two directions of the mapping breaks the round trip.
 * The others cover rows near the axis, the pixel footprint and culling against a bucket.
 */
#include "renderer/components/cameras/CylindricalCamera.h"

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

CameraData cylindricalData() {
    CameraData data;
    data.type = CameraType::Cylindrical;
    return data;
}

CameraData obliqueData() {
    CameraData data = cylindricalData();
    data.origin.setStatic(Pos(-3.f, 2.f, 1.f));
    data.target.setStatic(Pos(0.f, 0.f, 0.f));
    // The roll is neither of unit length nor perpendicular to the view direction (3, -2, -1):
    // their dot product is 0.6 + 0.2 - 1 = -0.2. Round trips with this data therefore also cover a
    // tilted frame.
    data.cylindricalRoll.setStatic(Dir(0.2f, -0.1f, 1.f));
    data.height = 3.f;
    data.regionStart = Vector2(0.2f, 0.3f);
    data.regionEnd = Vector2(0.6f, 0.8f);
    return data;
}

TEST(CylindricalCamera, rowsRiseWithTheImageAndColumnsTurnAroundTheAxis) {
    CameraData data = cylindricalData();
    data.minT = 0.25f;
    data.maxT = 8.f;
    CylindricalCamera const camera(IMAGE, WHOLE_IMAGE, data);
    // The first and last rows lie at heights -1 and 1 on a cylinder of radius 1, so their rays
    // leave the horizon by 45 degrees.
    float const half = std::sqrt(0.5f);
    struct Case {
        Vector2 position;
        Dir direction;
    };
    // For (0, 75) the angle is 2 * PI * (0 / 200 - 0.5) = -PI, which looks along -y, and the
    // height is 2 * (75 / 100 - 0.5) = 0.5. Normalising (0, -1, 0.5) divides by sqrt(1.25) and
    // gives the last direction.
    for (Case const& c : {Case{{100.f, 50.f}, {0.f, 1.f, 0.f}}, Case{{100.f, 100.f}, {0.f, half, half}},
                          Case{{100.f, 0.f}, {0.f, half, -half}}, Case{{150.f, 50.f}, {1.f, 0.f, 0.f}},
                          Case{{50.f, 50.f}, {-1.f, 0.f, 0.f}}, Case{{0.f, 75.f}, {0.f, -std::sqrt(0.8f), std::sqrt(0.2f)}}}) {
        Testing::CameraShot const shot = shoot(camera, c.position, 0.2f);
        EXPECT_TRUE(near(shot.ray.direction, c.direction, 1e-6f)) << c.position.x << ", " << c.position.y;
        EXPECT_TRUE(near(shot.ray.origin, Pos(0.f, 0.f, 0.f), 0.f));
        EXPECT_EQ(shot.ray.tNear, 0.25f);
        EXPECT_EQ(shot.ray.tFar, 8.f);
        EXPECT_TRUE(Testing::allChannels(shot.weight, 1.f));
    }
    EXPECT_TRUE(camera.isPerspective());
}

TEST(CylindricalCamera, unprojectFindsThePixelOfEveryPointAlongARay) {
    for (CameraData const& data : {cylindricalData(), obliqueData()}) {
        CylindricalCamera const camera(IMAGE, WHOLE_IMAGE, data);
        for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(0.5f, 99.f), Vector2(199.f, 1.f),
                                       Vector2(73.f, 12.5f), Vector2(130.f, 66.f)}) {
            LimitedRay const ray = shoot(camera, position).ray;
            for (float const distance : {0.01f, 1.f, 300.f}) {
                EXPECT_TRUE(near(camera.unproject(0.f, ray.at(distance), {}), position, 0.05f))
                    << position.x << ", " << position.y << " at " << distance;
            }
        }
    }
}

TEST(CylindricalCamera, directionsNearTheAxisProjectToABoundedRow) {
    CylindricalCamera const camera(IMAGE, WHOLE_IMAGE, cylindricalData());
    // z = 10 is the largest height a direction can reach: 50 * (10 / 2 + 0.5).
    EXPECT_NEAR(camera.unproject(0.f, Pos(0.f, 0.f, 7.f), {}).y, 550.f, 0.5f);
    // The slope here is -7 / 0.001 = -7000, but the height stops at -10, which gives row 100 *
    // (-10 / 2 + 0.5) = -450.
    EXPECT_NEAR(camera.unproject(0.f, Pos(0.f, 1e-3f, -7.f), {}).y, -450.f, 0.5f);
}

TEST(CylindricalCamera, sensorResponseIsTheInverseOfPixelCountTimesPixelSolidAngle) {
    CylindricalCamera const plain(IMAGE, WHOLE_IMAGE, cylindricalData());
    Ray ray;
    Vector2 seen;
    // On the horizon of the default cylinder of height 2 that is 1 / (4 pi).
    EXPECT_NEAR(plain.sensorResponse(0.f, Pos(0.f, 9.f, 0.f), {}, ray, seen).r, 0.07957747f, 1e-4f);

    for (CameraData const& data : {cylindricalData(), obliqueData()}) {
        CylindricalCamera const camera(IMAGE, WHOLE_IMAGE, data);
        for (Vector2 const position : {Vector2(100.f, 50.f), Vector2(20.f, 95.f), Vector2(150.f, 3.f)}) {
            LimitedRay const cameraRay = shoot(camera, position).ray;
            WideRGB const importance = camera.sensorResponse(0.f, cameraRay.at(6.f), {}, ray, seen);
            EXPECT_TRUE(near(seen, position, 0.05f));
            // The tolerance below scales with this value, because the response changes with the
            // row.
            float const expected = 1.f / (float(IMAGE.x * IMAGE.y) * Testing::pixelSolidAngle(camera, position));
            EXPECT_NEAR(importance.r, expected, expected * 3e-3f) << position.x << ", " << position.y;
            EXPECT_TRUE(Testing::allChannels(importance, importance.r));
        }
    }
}

TEST(CylindricalCamera, pixelFootprintUsesTheSideOfAPixelOnTheCylinder) {
    CylindricalCamera const camera(IMAGE, WHOLE_IMAGE, cylindricalData());
    // The side is the square root of the pixel's area on the cylinder, 0.0314 wide by 0.02 high,
    // so about 0.0251.
    float const side = std::sqrt((2.f * PI / 200.f) * (2.f / 100.f));
    Pos const point(0.f, 10.f, 0.f);
    Dir const quarterCosine(0.f, 0.25f, std::sqrt(1.f - 0.0625f));
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, nullptr, 1.f), 10.f * side, 2e-3f);
    // The cosine between the normal and the view direction is 0.25, and the footprint grows by 1 /
    // sqrt(0.25) = 2.
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &quarterCosine, 1.f), 20.f * side, 4e-3f);
}

TEST(CylindricalCamera, frustumKeepsBoxesThatReachIntoTheBucket) {
    // The bucket is the left half of the image: from behind the camera over its left to straight ahead.
    CylindricalCamera const camera(IMAGE, Bucket(Pixel(0, 0), Pixel(100, 100)), cylindricalData());
    struct Case {
        BoundingBox<Pos> box;
        bool seen;
    };
    // The box a little right of ahead starts at the angle atan(1 / 6), about column 105, just past
    // the bucket's end at 100. The box above has a slope of at least 30 / sqrt(37), about 4.9,
    // while the image ends at 1. The box behind spans the seam where columns 0 and 200 meet, so
    // its angles do not form one plain interval.
    for (Case const& c : {Case{{Pos(-6.f, 1.f, -1.f), Pos(-5.f, 2.f, 1.f)}, true},  // left
                          Case{{Pos(-1.f, 5.f, -1.f), Pos(1.f, 6.f, 1.f)}, true},   // straddling straight ahead
                          Case{{Pos(5.f, -1.f, -1.f), Pos(6.f, 1.f, 1.f)}, false},  // right
                          Case{{Pos(1.f, 5.f, -1.f), Pos(2.f, 6.f, 1.f)}, false},   // a little right of ahead
                          Case{{Pos(-1.f, 5.f, 30.f), Pos(1.f, 6.f, 31.f)}, false}, // above the image
                          Case{{Pos(-1.f, -6.f, -1.f), Pos(1.f, -5.f, 1.f)}, true}}) { // behind, over the seam
        EXPECT_EQ(camera.intersectsFrustum(0.f, c.box), c.seen) << c.box.minimum.x << ", " << c.box.minimum.y;
    }
    // This box encloses the camera, so it is met in every direction and no range of angles could
    // exclude it.
    EXPECT_TRUE(camera.intersectsFrustum(0.f, BoundingBox<Pos>{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)}));
}

} // namespace
} // namespace Tessra
