/*
 * Checks the perspective camera without depth of field against values worked out by hand: rays,
 * projections, importance, culling and pixel footprints. Each case fills a CameraData, builds a
 * PerspectiveCamera<NoDof> from it and either shoots through rayThrough or queries the camera
 * directly. Where a size in the image matters, the expected value rests on PIXEL, which holds only
 * for the default field of view, a focus distance of 100 and an image 100 pixels wide. Cases with
 * a moving camera take their keyframes from keys.
 */
#include "renderer/cameras/PerspectiveCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Tessra {
namespace {

// Both coordinates of an image position take this value when a point has no projection, so the
// tests can compare with it exactly.
constexpr float INF = std::numeric_limits<float>::infinity();
Pixel const IMAGE(100, 50);
Bucket const WHOLE_IMAGE(Pixel(0, 0), IMAGE);

// The tolerance is absolute for each component, which suits unit directions but would be too
// strict for long vectors.
void expectNear(Dir const& actual, Dir const& expected, float const tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// getRays works on batches through iterators, so this passes a batch of one whose iterators point
// at the by-value parameters and at two local arrays. They have to live only until the call
// returns. The weight is copied out only if the caller passes a pointer; the default lens sample
// is the middle of the sample square.
template <typename Dof>
LimitedRay rayThrough(PerspectiveCamera<Dof> const& camera, Vector2 const position, float const time = 0.f,
                      Vector2 const lensSample = Vector2(0.5f, 0.5f), WideRGB* weight = nullptr) {
    WideRGB weights[1];
    LimitedRay rays[1];
    camera.getRays(Iterator<float const>(&time), Iterator<Vector2 const>(&position),
                   Iterator<Vector2 const>(&lensSample), 1, Iterator<WideRGB>(weights), Iterator<LimitedRay>(rays));
    if (weight) {
        *weight = weights[0];
    }
    return rays[0];
}

// Replaces the samples of a default-constructed value, one key per list element in the given
// order. The animated values that describe one camera are given equally many keys here, so that
// key i of each belongs to the same moment.
template <typename T>
AnimatedType<T> keys(std::initializer_list<T> values) {
    AnimatedType<T> animated;
    animated.samples() = Array<T>(values);
    return animated;
}

// The width of one pixel on the plane in focus of the default description at 100 pixels.
float const PIXEL = 2.f * std::tan(0.7853982f * 0.5f) * 100.f / 100.f;

TEST(PerspectiveCameraTest, DefaultCameraLooksAlongY) {
    CameraData data;
    data.minT = 2.f;
    data.maxT = 50.f;
    PerspectiveCamera<NoDof> const camera(IMAGE, WHOLE_IMAGE, data);
    EXPECT_TRUE(camera.isPerspective());

    WideRGB weight;
    LimitedRay const centre = rayThrough(camera, Vector2(50.f, 25.f), 0.f, Vector2(0.5f, 0.5f), &weight);
    expectNear(centre.direction, Dir(0.f, 1.f, 0.f));
    EXPECT_EQ(centre.origin, Pos(0.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(centre.tNear, 2.f);
    EXPECT_FLOAT_EQ(centre.tFar, 50.f);
    EXPECT_EQ(weight.r, 1.f);
    EXPECT_EQ(weight.w, 1.f);

    // Image position (0, 0) is the lower left corner: x grows along +X, y towards +Z.
    LimitedRay const corner = rayThrough(camera, Vector2(0.f, 0.f));
    Dir const expected = normalize(Dir(-PIXEL * 50.f, 100.f, -PIXEL * 25.f));
    expectNear(corner.direction, expected);
    // The ray limits are depths along the view axis, so an off-axis ray has to stretch them by the
    // inverse of its cosine. The corner direction is (-41.4, 100, -20.7) with length 110.2, which
    // makes the cosine 0.907 and the limits about 2.204 and 55.1.
    EXPECT_NEAR(corner.tNear, 2.f / expected.y, 1e-3f);
    EXPECT_NEAR(corner.tFar, 50.f / expected.y, 1e-2f);
}

TEST(PerspectiveCameraTest, UnprojectInvertsTheRays) {
    CameraData data;
    data.origin.setStatic(Pos(1.f, -2.f, 3.f));
    data.target.setStatic(Pos(4.f, 5.f, 1.f));
    data.createPerspective(data.origin, data.target, AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)), AnimatedType<float>(1.1f));
    // A camera that moves without turning.
    AnimatedType<Pos> const moving = keys({Pos(1.f, -2.f, 3.f), Pos(2.f, -2.f, 3.f), Pos(2.f, -1.f, 4.f)});
    // Each target key is the matching origin key plus (3, 7, -2), which keeps the view direction
    // constant between the keys as well.
    AnimatedType<Pos> const looking = keys({Pos(4.f, 5.f, 1.f), Pos(5.f, 5.f, 1.f), Pos(5.f, 6.f, 2.f)});
    CameraData animated = data;
    animated.createPerspective(moving, looking, AnimatedType<Dir>(Dir(0.f, 0.f, 1.f)), AnimatedType<float>(1.1f));

    for (CameraData const* description : {&data, &animated}) {
        PerspectiveCamera<NoDof> const camera(IMAGE, WHOLE_IMAGE, *description);
        // (-20, 70) lies outside the 100 x 50 image: unproject must extrapolate there and not
        // clamp to the border.
        for (Vector2 const position : {Vector2(50.f, 25.f), Vector2(0.f, 0.f), Vector2(99.5f, 3.25f),
                                       Vector2(-20.f, 70.f), Vector2(12.75f, 49.f)}) {
            for (float const time : {0.f, 0.3f, 1.f}) {
                for (float const distance : {0.5f, 10.f, 700.f}) {
                    // The ray and the projection below use different lens samples on purpose. The
                    // round trip can only succeed if a camera with NoDof ignores them.
                    LimitedRay const ray = rayThrough(camera, position, time, Vector2(0.1f, 0.9f));
                    Vector2 const back = camera.unproject(time, ray.at(distance), Vector2(0.7f, 0.2f));
                    EXPECT_NEAR(back.x, position.x, 1e-3f) << time << " " << distance;
                    EXPECT_NEAR(back.y, position.y, 1e-3f) << time << " " << distance;
                }
            }
        }
    }
}

TEST(PerspectiveCameraTest, PointsBehindTheCameraHaveNoImagePosition) {
    CameraData const data;
    PerspectiveCamera<NoDof> const camera(IMAGE, WHOLE_IMAGE, data);
    // The second point has depth 0: it lies beside the camera in its own plane, where dividing by
    // the depth would fail, and counts as behind.
    for (Pos const point : {Pos(0.f, -5.f, 0.f), Pos(3.f, 0.f, 1.f)}) {
        Vector2 const position = camera.unproject(0.f, point, Vector2(0.5f, 0.5f));
        EXPECT_EQ(position, Vector2(INF, INF));
        Ray ray;
        Vector2 imagePosition;
        WideRGB const response = camera.sensorResponse(0.f, point, Vector2(0.5f, 0.5f), ray, imagePosition);
        EXPECT_EQ(imagePosition, Vector2(INF, INF));
        EXPECT_EQ(response.r, 0.f);
        EXPECT_EQ(response.w, 0.f);
        // The ray towards the point is filled in even though the importance is zero. The camera
        // sits at the origin, so the direction is that of the point itself.
        expectNear(ray.direction, normalize(point - Pos()));
        Vector2 lensPosition;
        Pos lensPoint;
        EXPECT_EQ(camera.unproj(0.f, point, Vector2(0.5f, 0.5f), lensPosition, lensPoint), 0.f);
    }
}

TEST(PerspectiveCameraTest, SensorResponseOfThePixelInFrontIsItsInverseArea) {
    CameraData const data;
    PerspectiveCamera<NoDof> const camera(IMAGE, WHOLE_IMAGE, data);
    Ray ray;
    Vector2 position;
    WideRGB const response = camera.sensorResponse(0.f, Pos(0.f, 20.f, 0.f), Vector2(0.5f, 0.5f), ray, position);
    EXPECT_NEAR(position.x, 50.f, 1e-4f);
    EXPECT_NEAR(position.y, 25.f, 1e-4f);
    // The plane in focus at distance 100 seen straight on: 100^2 / (pixel count * pixel area).
    float const expected = 100.f * 100.f / (5000.f * PIXEL * PIXEL);
    // The point's own distance of 20 does not enter the expected value, which is 10000 / (5000 x
    // 0.686), about 2.91.
    EXPECT_NEAR(response.r, expected, expected * 1e-5f);
    EXPECT_NEAR(response.w, expected, expected * 1e-5f);
}

TEST(PerspectiveCameraTest, RegionShowsPartOfTheFrameAtFullResolution) {
    CameraData full;
    CameraData zoomed;
    zoomed.regionStart = Vector2(0.25f, 0.25f);
    zoomed.regionEnd = Vector2(0.75f, 0.75f);
    PerspectiveCamera<NoDof> const wide(IMAGE, WHOLE_IMAGE, full);
    PerspectiveCamera<NoDof> const narrow(IMAGE, WHOLE_IMAGE, zoomed);
    for (Vector2 const position : {Vector2(0.f, 0.f), Vector2(100.f, 50.f), Vector2(30.f, 10.f)}) {
        // The region starts at a quarter of the frame and spans half of it, so a pixel step in the
        // zoomed image is half a step in the full one: (30, 10) becomes (40, 17.5).
        Vector2 const inFullFrame(25.f + position.x * 0.5f, 12.5f + position.y * 0.5f);
        expectNear(rayThrough(narrow, position).direction, rayThrough(wide, inFullFrame).direction);
    }
}

TEST(PerspectiveCameraTest, FrustumCullsBoxesOutsideTheView) {
    CameraData const data;
    PerspectiveCamera<NoDof> const camera(IMAGE, WHOLE_IMAGE, data);
    struct Case {
        char const* name;
        BoundingBox<Pos> box;
        bool visible;
    };
    // At depth 60 the view reaches 60 x 0.414 = 24.9 to either side and half of that up and down,
    // so the boxes ending at x = -400 and starting at z = 100 are clearly outside. The box around
    // the camera is partly behind it and must still be kept.
    Case const cases[] = {
        {"behind", {Pos(-1.f, -10.f, -1.f), Pos(1.f, -5.f, 1.f)}, false},
        {"around the camera", {Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)}, true},
        {"in front", {Pos(-1.f, 50.f, -1.f), Pos(1.f, 60.f, 1.f)}, true},
        {"far to the left", {Pos(-500.f, 50.f, -1.f), Pos(-400.f, 60.f, 1.f)}, false},
        {"high above", {Pos(-1.f, 50.f, 100.f), Pos(1.f, 60.f, 200.f)}, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(camera.intersectsFrustum(0.5f, c.box), c.visible) << c.name;
    }

    // A camera that moves from x = 0 to x = 1000 sees a box at x = 1000 only late in the shutter.
    CameraData moving;
    moving.origin = keys({Pos(0.f, 0.f, 0.f), Pos(500.f, 0.f, 0.f), Pos(1000.f, 0.f, 0.f)});
    moving.target = keys({Pos(0.f, 1.f, 0.f), Pos(500.f, 1.f, 0.f), Pos(1000.f, 1.f, 0.f)});
    // The axes are set directly instead of through createPerspective. They are the same at each
    // key, so the camera slides sideways without turning.
    moving.xVect = keys({Dir(1.f, 0.f, 0.f), Dir(1.f, 0.f, 0.f), Dir(1.f, 0.f, 0.f)});
    moving.yVect = keys({Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f), Dir(0.f, 0.f, 1.f)});
    PerspectiveCamera<NoDof> const tracking(IMAGE, WHOLE_IMAGE, moving);
    // With a reach of about 25 at the far side of the box, the camera has to be almost at x = 1000
    // before the box comes into view.
    BoundingBox<Pos> const box{Pos(999.f, 50.f, -1.f), Pos(1001.f, 60.f, 1.f)};
    EXPECT_FALSE(tracking.intersectsFrustum(0.f, box));
    EXPECT_FALSE(tracking.intersectsFrustum(0.5f, box));
    EXPECT_TRUE(tracking.intersectsFrustum(1.f, box));
}

TEST(PerspectiveCameraTest, MinimumCosineIsThatOfTheCornerRays) {
    CameraData data;
    data.fov.setStatic(1.5707964f);
    PerspectiveCamera<NoDof> const square(Pixel(64, 64), Bucket(), data);
    // At 90 degrees the half extents of a square view are both tan(45 degrees) = 1, so a corner
    // ray runs along (1, 1, 1) with cosine 0.577.
    EXPECT_NEAR(square.getMinCosine(), 1.f / std::sqrt(3.f), 1e-5f);
    data.fov.setStatic(3.1f);
    PerspectiveCamera<NoDof> const veryWide(Pixel(64, 64), Bucket(), data);
    // The true corner cosine would be about 0.015 here, as tan(1.55) is about 48. The result is
    // held at a lower bound of 0.2, hence the exact comparison.
    EXPECT_EQ(veryWide.getMinCosine(), 0.2f);
}

TEST(PerspectiveCameraTest, PixelFootprintOnThePlaneInFocus) {
    CameraData const data;
    // The bucket covers just the middle 20 x 10 pixels, yet the footprint must be that of a pixel
    // of the whole image.
    PerspectiveCamera<NoDof> const camera(IMAGE, Bucket(Pixel(40, 20), Pixel(60, 30)), data);
    float const onAxis = camera.pixelToWorldRatio(0.f, Pos(0.f, 100.f, 0.f), nullptr, 1.f);
    EXPECT_NEAR(onAxis, PIXEL, PIXEL * 2e-3f);
    // Half as far, half as large.
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, Pos(0.f, 50.f, 0.f), nullptr, 1.f), PIXEL * 0.5f, PIXEL * 2e-3f);
    // A surface seen at 60 degrees: divided by the square root of the cosine.
    Dir const oblique(0.f, -0.5f, std::sqrt(0.75f));
    EXPECT_NEAR(camera.pixelToWorldRatio(0.f, Pos(0.f, 100.f, 0.f), &oblique, 1.f), PIXEL / std::sqrt(0.5f),
                PIXEL * 2e-3f);
    // Behind the camera the fallback replaces the cosine in the distance to the focus plane.
    float const behind = camera.pixelToWorldRatio(0.f, Pos(0.f, -100.f, 0.f), nullptr, 0.5f);
    // With 0.5 as the cosine the focus plane counts as 100 / 0.5 = 200 away, so a point at
    // distance 100 gets half of PIXEL, about 0.414.
    EXPECT_NEAR(behind, 100.f * PIXEL / 200.f, PIXEL * 2e-3f);
}

TEST(PerspectiveCameraTest, EmptyBucketStandsForTheWholeImage) {
    CameraData const data;
    PerspectiveCamera<NoDof> const camera(IMAGE, Bucket(), data);
    EXPECT_EQ(camera.getBucket(), WHOLE_IMAGE);
    // The view is 2 tan(pi / 8) 50 = 41.4 wide at distance 50.
    EXPECT_TRUE(camera.intersectsFrustum(0.f, {Pos(-20.f, 50.f, -1.f), Pos(-19.f, 51.f, 1.f)}));
    // Half the width is 20.7 at depth 50 and 21.1 at depth 51, so a box ending at x = -22 just
    // misses the view while the one above lies inside it.
    EXPECT_FALSE(camera.intersectsFrustum(0.f, {Pos(-23.f, 50.f, -1.f), Pos(-22.f, 51.f, 1.f)}));
}

} // namespace
} // namespace Tessra
