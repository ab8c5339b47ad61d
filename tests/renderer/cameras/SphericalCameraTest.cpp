/*
 * Covers what the spherical camera does beyond the shared panorama cases: image rows past a pole,
 * and an origin and frame that change over the shutter. Cameras are built from sphericalData,
 * sometimes with animated samples, and their rays are read through shoot.
 */
#include "renderer/cameras/SphericalCamera.h"

#include "tests/renderer/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

using Testing::near;
using Testing::shoot;

Pixel const IMAGE(200, 100);
Bucket const WHOLE_IMAGE(Pixel(0, 0), IMAGE);

CameraData sphericalData() {
    CameraData data;
    data.type = CameraType::Spherical;
    return data;
}

TEST(SphericalCameraTest, PositionsBeyondAPoleFoldOverIt) {
    SphericalCamera const camera(IMAGE, WHOLE_IMAGE, sphericalData());
    struct Case {
        Vector2 beyond;
        Vector2 same;
    };
    // Crossing a pole mirrors the row at the image border and shifts the column by half the width
    // of 200: (130, -3) becomes (30, 3), and (20, 104) becomes (120, 96).
    for (Case const& c : {Case{{100.f, -10.f}, {0.f, 10.f}}, Case{{130.f, -3.f}, {30.f, 3.f}},
                          Case{{100.f, 110.f}, {0.f, 90.f}}, Case{{20.f, 104.f}, {120.f, 96.f}}}) {
        EXPECT_TRUE(near(shoot(camera, c.beyond).ray.direction, shoot(camera, c.same).ray.direction, 1e-6f))
            << c.beyond.x << ", " << c.beyond.y;
    }
}

TEST(SphericalCameraTest, AnimatedCameraInterpolatesPositionAndFrame) {
    CameraData data = sphericalData();
    data.origin.samples() = {Pos(0.f, 0.f, 0.f), Pos(0.f, 0.f, 4.f)};
    data.target.samples() = {Pos(0.f, 1.f, 0.f), Pos(1.f, 0.f, 4.f)};
    SphericalCamera const camera(IMAGE, WHOLE_IMAGE, data);
    EXPECT_TRUE(near(shoot(camera, {100.f, 50.f}, 0.f).ray.direction, Dir(0.f, 1.f, 0.f), 1e-6f));
    EXPECT_TRUE(near(shoot(camera, {100.f, 50.f}, 1.f).ray.direction, Dir(1.f, 0.f, 0.f), 1e-6f));
    Testing::CameraShot const middle = shoot(camera, {100.f, 50.f}, 0.5f);
    EXPECT_TRUE(near(middle.ray.origin, Pos(0.f, 0.f, 2.f), 1e-6f));
    // The frame's rows are blended, not re-orthonormalised.
    EXPECT_TRUE(near(middle.ray.direction, Dir(0.5f, 0.5f, 0.f), 1e-6f));
    // At time 1 the camera looks along +X, so a point towards +Y is a quarter turn to the left:
    // column 100 - 200 / 4 = 50.
    EXPECT_TRUE(near(camera.unproject(1.f, Pos(0.f, 3.f, 4.f), {}), Vector2(50.f, 50.f), 1e-3f));
}

} // namespace
} // namespace Tessra
