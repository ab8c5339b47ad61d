#include "renderer/cameras/CylindricalCamera.h"

#include "tests/renderer/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

Pixel const IMAGE(200, 100);
Bucket const WHOLE_IMAGE(Pixel(0, 0), IMAGE);

CameraData cylindricalData() {
    CameraData data;
    data.type = CameraType::Cylindrical;
    return data;
}

TEST(CylindricalCameraTest, DirectionsNearTheAxisProjectToABoundedRow) {
    CylindricalCamera const camera(IMAGE, WHOLE_IMAGE, cylindricalData());
    // z = 10 is the largest height a direction can reach: 50 * (10 / 2 + 0.5).
    EXPECT_NEAR(camera.unproject(0.f, Pos(0.f, 0.f, 7.f), {}).y, 550.f, 0.5f);
    EXPECT_NEAR(camera.unproject(0.f, Pos(0.f, 1e-3f, -7.f), {}).y, -450.f, 0.5f);
}

TEST(CylindricalCameraTest, SensorResponseOnTheHorizonIsOneOverFourPi) {
    CylindricalCamera const plain(IMAGE, WHOLE_IMAGE, cylindricalData());
    Ray ray;
    Vector2 seen;
    // On the horizon of the default cylinder of height 2 that is 1 / (4 pi).
    EXPECT_NEAR(plain.sensorResponse(0.f, Pos(0.f, 9.f, 0.f), {}, ray, seen).r, 0.07957747f, 1e-4f);
}

TEST(CylindricalCameraTest, FrustumKeepsBoxesThatReachIntoTheBucket) {
    // The bucket is the left half of the image: from behind the camera over its left to straight ahead.
    CylindricalCamera const camera(IMAGE, Bucket(Pixel(0, 0), Pixel(100, 100)), cylindricalData());
    struct Case {
        BoundingBox<Pos> box;
        bool seen;
    };
    for (Case const& c : {Case{{Pos(-6.f, 1.f, -1.f), Pos(-5.f, 2.f, 1.f)}, true},  // left
                          Case{{Pos(-1.f, 5.f, -1.f), Pos(1.f, 6.f, 1.f)}, true},   // straddling straight ahead
                          Case{{Pos(5.f, -1.f, -1.f), Pos(6.f, 1.f, 1.f)}, false},  // right
                          Case{{Pos(1.f, 5.f, -1.f), Pos(2.f, 6.f, 1.f)}, false},   // a little right of ahead
                          Case{{Pos(-1.f, 5.f, 30.f), Pos(1.f, 6.f, 31.f)}, false}, // above the image
                          Case{{Pos(-1.f, -6.f, -1.f), Pos(1.f, -5.f, 1.f)}, true}}) { // behind, over the seam
        EXPECT_EQ(camera.intersectsFrustum(0.f, c.box), c.seen) << c.box.minimum.x << ", " << c.box.minimum.y;
    }
    EXPECT_TRUE(camera.intersectsFrustum(0.f, BoundingBox<Pos>{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)}));
}

} // namespace
} // namespace Tessra
