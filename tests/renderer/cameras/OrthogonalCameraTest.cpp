/*
 * Checks the orthographic camera with parallel rays that start on an image plane. The tests go
 * from image positions to rays, back from world points to positions with unproject and
 * sensorResponse, and through box culling, pixel footprints and animation. With the default data
 * and the 100 x 50 image, one pixel is one world unit, x runs to the right, z runs up and the view
 * goes along +Y, so most expected numbers can be read straight off the pixel coordinates. The
 * infinite mode changes where rays start and which boxes count as visible.
 */
#include "renderer/cameras/OrthogonalCamera.h"

#include "tests/renderer/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Tessra {
namespace {

using Testing::allChannels;
using Testing::near;
using Testing::shoot;

// Expected both as the far end of unlimited rays and as the image position of a point that has
// none.
constexpr float INF = std::numeric_limits<float>::infinity();
Pixel const IMAGE(100, 50);
Bucket const WHOLE_IMAGE(Pixel(0, 0), IMAGE);

CameraData orthoData() {
    CameraData data;
    data.type = CameraType::Orthographic;
    return data;
}

// A position maps to (x - 50, 0, y - 25), so (10.5, 40) starts at (-39.5, 0, 15). The time and the
// off-centre lens sample are given odd values because neither may affect a static view without a
// lens.
TEST(OrthogonalCameraTest, DefaultViewMapsPixelsToUnitStepsAroundTheOrigin) {
    CameraData data = orthoData();
    data.minT = 2.f;
    data.maxT = 300.f;
    OrthogonalCamera const camera(IMAGE, WHOLE_IMAGE, data, nullptr);
    struct Case {
        Vector2 position;
        Pos origin;
    };
    for (Case const& c : {Case{{50.f, 25.f}, {0.f, 0.f, 0.f}}, Case{{0.f, 0.f}, {-50.f, 0.f, -25.f}},
                          Case{{100.f, 50.f}, {50.f, 0.f, 25.f}}, Case{{10.5f, 40.f}, {-39.5f, 0.f, 15.f}}}) {
        Testing::CameraShot const shot = shoot(camera, c.position, 0.3f, Vector2(0.9f, 0.1f));
        EXPECT_TRUE(near(shot.ray.origin, c.origin, 1e-5f)) << c.position.x << ", " << c.position.y;
        EXPECT_TRUE(near(shot.ray.direction, Dir(0.f, 1.f, 0.f), 0.f));
        // A finite view passes its near and far limits on to the ray unchanged.
        EXPECT_EQ(shot.ray.tNear, 2.f);
        EXPECT_EQ(shot.ray.tFar, 300.f);
        EXPECT_TRUE(allChannels(shot.weight, 1.f));
    }
    EXPECT_FALSE(camera.isPerspective());
}

// The region from 0.5 to 1 on both axes is the upper right quarter of the view, stretched over all
// 100 x 50 pixels. A pixel step is then half a unit, so position (2, 2) starts at (1, 0, 1).
TEST(OrthogonalCameraTest, RegionShowsItsPartOfTheViewOnTheWholeImage) {
    CameraData data = orthoData();
    data.regionStart = Vector2(0.5f, 0.5f);
    data.regionEnd = Vector2(1.f, 1.f);
    OrthogonalCamera const camera(IMAGE, WHOLE_IMAGE, data, nullptr);
    EXPECT_TRUE(near(shoot(camera, {0.f, 0.f}).ray.origin, Pos(0.f, 0.f, 0.f), 1e-6f));
    EXPECT_TRUE(near(shoot(camera, {2.f, 2.f}).ray.origin, Pos(1.f, 0.f, 1.f), 1e-6f));
    EXPECT_TRUE(near(shoot(camera, {100.f, 50.f}).ray.origin, Pos(50.f, 0.f, 25.f), 1e-5f));
    // Each pixel covers a quarter of the area, so the image plane has a quarter of the full one.
    Ray ray;
    Vector2 position;
    // Importance is one over the area of the visible image plane. The full plane has 100 * 50 =
    // 5000 square units and the region keeps a quarter, 1250.
    EXPECT_FLOAT_EQ(camera.sensorResponse(0.f, Pos(1.f, 7.f, 1.f), {}, ray, position).r, 1.f / 1250.f);
    EXPECT_TRUE(near(position, Vector2(2.f, 2.f), 1e-5f));
}

TEST(OrthogonalCameraTest, InfiniteViewStartsBehindTheSceneBoxOnlyWhenOneIsGiven) {
    CameraData data = orthoData();
    data.orthoInfinite = true;
    data.minT = 1.f;
    data.maxT = 50.f;
    BoundingBox<Pos> const box{Pos(0.f, 0.f, 0.f), Pos(0.f, 6.f, 8.f)}; // diagonal 10
    OrthogonalCamera const withBox(IMAGE, WHOLE_IMAGE, data, &box);
    Testing::CameraShot const pulled = shoot(withBox, {50.f, 25.f});
    // The start moves back against the view by the full box diagonal, sqrt(6 * 6 + 8 * 8) = 10.
    // The limits 1 and 50 in the data are replaced by 0 and infinity, so nothing in the scene is
    // cut off.
    EXPECT_TRUE(near(pulled.ray.origin, Pos(0.f, -10.f, 0.f), 1e-6f));
    EXPECT_EQ(pulled.ray.tNear, 0.f);
    EXPECT_EQ(pulled.ray.tFar, INF);

    // Without a box there is no distance to move back by, so the start stays on the image plane
    // and the limits from the data apply even though orthoInfinite is set.
    OrthogonalCamera const withoutBox(IMAGE, WHOLE_IMAGE, data, nullptr);
    Testing::CameraShot const plain = shoot(withoutBox, {50.f, 25.f});
    EXPECT_TRUE(near(plain.ray.origin, Pos(0.f, 0.f, 0.f), 0.f));
    EXPECT_EQ(plain.ray.tNear, 1.f);
    EXPECT_EQ(plain.ray.tFar, 50.f);

    // An empty scene has no extent to start behind.
    OrthogonalCamera const emptyScene(IMAGE, WHOLE_IMAGE, data, &(static_cast<BoundingBox<Pos> const&>(BoundingBox<Pos>::empty())));
    EXPECT_TRUE(near(shoot(emptyScene, {50.f, 25.f}).ray.origin, Pos(0.f, 0.f, 0.f), 0.f));
}

// The view covers x from -50 to 50 and z from -25 to 25. The infinite camera must accept a box
// behind the image plane, while the side limits stay in force for both cameras.
TEST(OrthogonalCameraTest, FrustumDropsTheImagePlaneForAnInfiniteView) {
    BoundingBox<Pos> const inFront{Pos(-1.f, 5.f, -1.f), Pos(1.f, 7.f, 1.f)};
    BoundingBox<Pos> const behind{Pos(-1.f, -7.f, -1.f), Pos(1.f, -5.f, 1.f)};
    BoundingBox<Pos> const straddlingPlane{Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
    // This box ends one unit outside the left limit of -50, whereas overLeftEdge reaches one unit
    // inside it and has to be kept.
    BoundingBox<Pos> const leftOfView{Pos(-60.f, 5.f, -1.f), Pos(-51.f, 7.f, 1.f)};
    BoundingBox<Pos> const aboveView{Pos(-1.f, 5.f, 26.f), Pos(1.f, 7.f, 30.f)};
    BoundingBox<Pos> const overLeftEdge{Pos(-60.f, 5.f, -1.f), Pos(-49.f, 7.f, 1.f)};

    CameraData data = orthoData();
    // The finite camera is built before orthoInfinite is set on the shared data, so the order of
    // these lines decides which mode each one gets.
    OrthogonalCamera const finite(IMAGE, WHOLE_IMAGE, data, nullptr);
    data.orthoInfinite = true;
    OrthogonalCamera const infinite(IMAGE, WHOLE_IMAGE, data, nullptr);
    struct Case {
        BoundingBox<Pos> box;
        bool finiteSees;
        bool infiniteSees;
    };
    for (Case const& c : {Case{inFront, true, true}, Case{behind, false, true}, Case{straddlingPlane, true, true},
                          Case{leftOfView, false, false}, Case{aboveView, false, false},
                          Case{overLeftEdge, true, true}}) {
        EXPECT_EQ(finite.intersectsFrustum(0.5f, c.box), c.finiteSees) << c.box.minimum.x << " " << c.box.minimum.y;
        EXPECT_EQ(infinite.intersectsFrustum(0.5f, c.box), c.infiniteSees) << c.box.minimum.x << " " << c.box.minimum.y;
    }
}

// Views in several orientations, including one whose steps have no usable pair of components on the
// first axes found (a view along (1, 1, 0) with the up vector (1, -1, 1)).
TEST(OrthogonalCameraTest, UnprojectInvertsTheRaysAtAnyDistanceAlongThem) {
    struct View {
        Pos origin;
        Pos target;
        Dir roll;
    };
    // The third view looks straight down, so its up vector is +Y; +Z would be parallel to the view
    // and leave the image without an orientation.
    for (View const& view : {View{{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}},
                             View{{1.f, 2.f, 3.f}, {2.f, 3.f, 3.f}, {1.f, -1.f, 1.f}},
                             View{{0.f, 0.f, 10.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
                             View{{-4.f, 1.f, 0.5f}, {3.f, -2.f, 7.f}, {0.2f, 0.3f, 1.f}}}) {
        CameraData data = orthoData();
        data.origin.setStatic(view.origin);
        data.target.setStatic(view.target);
        data.orthoRoll.setStatic(view.roll);
        // Together with the region this gives pixels of 20 * 0.6 / 100 = 0.12 by 10 * 0.7 / 50 =
        // 0.14 units, so swapped or wrongly scaled axes do not cancel out.
        data.width.setStatic(20.f);
        data.regionStart = Vector2(0.1f, 0.2f);
        data.regionEnd = Vector2(0.7f, 0.9f);
        OrthogonalCamera const camera(IMAGE, WHOLE_IMAGE, data, nullptr);
        for (Vector2 const position : {Vector2(0.f, 0.f), Vector2(50.f, 25.f), Vector2(3.25f, 47.5f), Vector2(99.f, 1.f)}) {
            LimitedRay const ray = shoot(camera, position).ray;
            // Points along one ray share one image position. The distance -30 lies behind the
            // image plane and must still project there, because unproject does not test
            // visibility.
            for (float const distance : {-30.f, 0.f, 0.5f, 1000.f}) {
                Vector2 const seen = camera.unproject(0.f, ray.at(distance), Vector2(0.3f, 0.7f));
                EXPECT_TRUE(near(seen, position, 2e-3f)) << view.target.x << " at distance " << distance;
            }
        }
    }
}

// With width 0 the whole image collapses to one point and the mapping cannot be inverted. Infinity
// marks the missing position and the importance is 0, so no division by the zero area may leak out
// as NaN.
TEST(OrthogonalCameraTest, ViewWithoutWidthHasNoImagePositionsAndNoImportance) {
    CameraData data = orthoData();
    data.width.setStatic(0.f);
    OrthogonalCamera const camera(IMAGE, WHOLE_IMAGE, data, nullptr);
    Vector2 const seen = camera.unproject(0.f, Pos(1.f, 5.f, 2.f), {});
    EXPECT_EQ(seen.x, INF);
    EXPECT_EQ(seen.y, INF);
    Ray ray;
    Vector2 position;
    EXPECT_TRUE(allChannels(camera.sensorResponse(0.f, Pos(1.f, 5.f, 2.f), {}, ray, position), 0.f));
    EXPECT_EQ(position.x, INF);
}

// The point (-10, 42, 5) drops along the view onto (-10, 0, 5), which is pixel (50 - 10, 25 + 5) =
// (40, 30). The ray starts at that foot and runs towards the point, and the importance is 1 / (100
// * 50).
TEST(OrthogonalCameraTest, SensorResponseStartsAtTheFootOfThePointOnTheImagePlane) {
    OrthogonalCamera const camera(IMAGE, WHOLE_IMAGE, orthoData(), nullptr);
    Ray ray;
    Vector2 position;
    WideRGB const importance = camera.sensorResponse(0.f, Pos(-10.f, 42.f, 5.f), Vector2(0.2f, 0.2f), ray, position);
    EXPECT_TRUE(near(position, Vector2(40.f, 30.f), 1e-5f));
    EXPECT_TRUE(near(ray.origin, Pos(-10.f, 0.f, 5.f), 1e-5f));
    EXPECT_TRUE(near(ray.direction, Dir(0.f, 1.f, 0.f), 0.f));
    EXPECT_TRUE(allChannels(importance, 1.f / 5000.f));
}

// The footprint is the pixel width divided by the absolute cosine between normal and view. For
// sixtyDegrees the cosine is 0.5, which gives 2; grazing has cosine 0 and is held at 5. Passing no
// normal counts as facing the camera.
TEST(OrthogonalCameraTest, PixelFootprintGrowsOnObliqueSurfacesUpToFiveTimes) {
    OrthogonalCamera const camera(IMAGE, WHOLE_IMAGE, orthoData(), nullptr);
    Pos const point(3.f, 40.f, 1.f);
    Dir const facing(0.f, -1.f, 0.f);
    // This normal points along the view and facing points against it, so the two also show that
    // the sign of the cosine does not matter.
    Dir const sixtyDegrees(0.f, 0.5f, std::sqrt(0.75f));
    Dir const grazing(1.f, 0.f, 0.f);
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, nullptr, 7.f), 1.f, 1e-3f);
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &facing, 7.f), 1.f, 1e-3f);
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &sixtyDegrees, 7.f), 2.f, 2e-3f);
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, point, &grazing, 7.f), 5.f, 5e-3f);
}

TEST(OrthogonalCameraTest, AnimatedViewInterpolatesAndRenormalisesItsDirection) {
    CameraData data = orthoData();
    // Two samples per field stand for times 0 and 1. The view turns from +Y to +X, since (11, 0,
    // 0) - (10, 0, 0) = (1, 0, 0), while the width shrinks from 100 to 50.
    data.origin.samples() = {Pos(0.f, 0.f, 0.f), Pos(10.f, 0.f, 0.f)};
    data.target.samples() = {Pos(0.f, 1.f, 0.f), Pos(11.f, 0.f, 0.f)};
    data.width.samples() = {100.f, 50.f};
    data.orthoRoll.samples() = {Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f)};
    OrthogonalCamera const camera(IMAGE, WHOLE_IMAGE, data, nullptr);

    Testing::CameraShot const start = shoot(camera, {50.f, 25.f}, 0.f);
    EXPECT_TRUE(near(start.ray.direction, Dir(0.f, 1.f, 0.f), 1e-6f));
    Testing::CameraShot const end = shoot(camera, {100.f, 50.f}, 1.f);
    EXPECT_TRUE(near(end.ray.direction, Dir(1.f, 0.f, 0.f), 1e-6f));
    // Looking along +X with z up, the right side of the image is -Y. The corner is half the width,
    // 25, to the right and half the height, 12.5, up from (10, 0, 0).
    EXPECT_TRUE(near(end.ray.origin, Pos(10.f, -25.f, 12.5f), 1e-5f));

    Testing::CameraShot const middle = shoot(camera, {50.f, 25.f}, 0.5f);
    // Halfway between the two directions lies (0.5, 0.5, 0), whose length is only 0.707. Rays need
    // a unit direction, so both components must come out as sqrt(0.5).
    float const half = std::sqrt(0.5f);
    EXPECT_TRUE(near(middle.ray.origin, Pos(5.f, 0.f, 0.f), 1e-5f));
    EXPECT_TRUE(near(middle.ray.direction, Dir(half, half, 0.f), 1e-6f));
    // The same box is ahead of the camera at time 1 but beyond the right limit of x = 50 at time
    // 0, so culling has to use the view at the requested time.
    EXPECT_TRUE(camera.intersectsFrustum(1.f, BoundingBox<Pos>{Pos(60.f, -1.f, -1.f), Pos(61.f, 1.f, 1.f)}));
    EXPECT_FALSE(camera.intersectsFrustum(0.f, BoundingBox<Pos>{Pos(60.f, -1.f, -1.f), Pos(61.f, 1.f, 1.f)}));
}

} // namespace
} // namespace Tessra
