/*
 * Checks the thin lens of the perspective camera from its radius to the blur it causes. The first
 * tests pin down the lens radius, the frame that carries it and the mapping of lens samples onto
 * the aperture. The later ones use these in both directions: rays of one pixel must meet on the
 * plane in focus, and one world point seen through different lens samples must spread over the
 * image when it lies off that plane. Expected values assume the default view from the origin along
 * +Y unless a test sets its own.
 */
#include "renderer/cameras/PerspectiveCamera.h"
#include "tests/renderer/cameras/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

using Testing::expectNear;

Pixel const IMAGE(100, 50);

// The first index of the matrix picks the row, so a column, which is the image of one axis, has to
// be gathered across three rows.
Dir column(AffineTm const& tm, int const index) {
    return Dir(tm[0][index], tm[1][index], tm[2][index]);
}

// The radius is the focal length divided by twice the f-number. With the default f-number of 16
// that is 43.455845 / 32 = 1.3579952.
TEST(DepthOfFieldTest, DefaultLensRadiusFollowsFocalLengthAndFNumber) {
    CameraData const data;
    float const radius = CircleDof::getLensRadius(data, 0);
    EXPECT_NEAR(radius * 2.f * data.fstop, 43.455845f, 1e-4f);
    EXPECT_NEAR(radius, 1.3579952f, 1e-6f);
}

// The columns of the lens matrix are two axes across the aperture and the view direction, each
// scaled by the lens radius. The roll (0, 1, 1) is deliberately tilted. Looking straight down, its
// part across the view would be +Y, yet +X is expected first, so the frame does not simply follow
// the roll.
TEST(DepthOfFieldTest, LensFrameFollowsTheWorldUpDirection) {
    struct Case {
        char const* name;
        Pos target;
        Dir first;
        Dir second;
    };
    Case const cases[] = {
        {"looking along +Y", Pos(0.f, 1.f, 0.f), Dir(0.f, 0.f, 1.f), Dir(-1.f, 0.f, 0.f)},
        {"looking straight down", Pos(0.f, 0.f, -1.f), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CameraData data;
        data.createPerspective(data.origin, AnimatedType<Pos>(c.target), AnimatedType<Dir>(Dir(0.f, 1.f, 1.f)),
                               data.fov);
        PerspectiveCamera<CircleDof> const camera(IMAGE, Bucket(), data);
        float const rho = CircleDof::getLensRadius(data, 0);
        AffineTm const lens = camera.getLens().staticValue();
        expectNear(column(lens, 0), c.first * rho);
        expectNear(column(lens, 1), c.second * rho);
        expectNear(column(lens, 2), toDir(c.target) * rho);
    }
}

TEST(DepthOfFieldTest, LensSamplesMapOntoTheAperture) {
    CameraData data;
    // The camera is moved away from the origin so that a lens point which left out the camera
    // position would be caught.
    data.origin.setStatic(Pos(1.f, 2.f, 3.f));
    data.target.setStatic(Pos(1.f, 12.f, 3.f));
    PerspectiveCamera<CircleDof> const camera(IMAGE, Bucket(), data);
    float const rho = CircleDof::getLensRadius(data, 0);
    struct Case {
        Vector2 sample;
        Dir offset; // from the camera position
    };
    // The middle of the sample square is the lens centre, and the middles of its edges land on the
    // rim. The first coordinate runs along the first lens axis, +Z here. The second runs along -X,
    // so its value 0 gives +X. 0.99999994 is the largest float below 1.
    Case const cases[] = {
        {Vector2(0.5f, 0.5f), Dir(0.f, 0.f, 0.f)},
        {Vector2(0.99999994f, 0.5f), Dir(0.f, 0.f, rho)},
        {Vector2(0.5f, 0.f), Dir(rho, 0.f, 0.f)},
        {Vector2(0.f, 0.5f), Dir(0.f, 0.f, -rho)},
    };
    for (Case const& c : cases) {
        LensPoint const point = camera.getDof().sampleLens(camera.getLens(), c.sample, 0.f);
        expectNear(point.position - Pos(1.f, 2.f, 3.f), c.offset, 1e-5f);
    }
}

// A pinhole camera with the same data supplies the reference: its ray through the position crosses
// the plane in focus at the point which the lens rays must hit too.
TEST(DepthOfFieldTest, RaysOfOnePixelMeetOnThePlaneInFocus) {
    CameraData const data;
    PerspectiveCamera<CircleDof> const camera(IMAGE, Bucket(), data);
    PerspectiveCamera<NoDof> const pinhole(IMAGE, Bucket(), data);
    float const rho = CircleDof::getLensRadius(data, 0);
    float const focus = data.focalDist.staticValue();
    std::vector<Vector2> const lensSamples = Testing::lensGrid(100);
    for (Vector2 const position : {Vector2(50.f, 25.f), Vector2(3.5f, 47.25f)}) {
        LimitedRay const chief = Testing::raysThrough(pinhole, position, {Vector2(0.5f, 0.5f)}).rays[0];
        // The view runs along +Y, so dividing the focus distance by direction.y gives the ray
        // parameter at which y equals that distance. Off-centre rays are slanted and need a
        // parameter larger than the distance itself.
        Pos const inFocus = chief.at(focus / chief.direction.y);
        Testing::CameraSamples const samples = Testing::raysThrough(camera, position, lensSamples);
        float farthest = 0.f;
        for (LimitedRay const& ray : samples.rays) {
            // Every lens point lies on the aperture disc, perpendicular to the line of sight.
            Dir const offset = ray.origin - Pos();
            ASSERT_EQ(offset.y, 0.f);
            ASSERT_LE(length(offset), rho * 1.000001f);
            farthest = std::max(farthest, length(offset));
            // The same step for a lens ray, measured from its own origin on the aperture.
            Pos const hit = ray.at((focus - ray.origin.y) / ray.direction.y);
            ASSERT_LE(length(hit - inFocus), 1e-4f * focus);
            ASSERT_NEAR(ray.tNear * ray.direction.y, 0.f, 1e-6f);
        }
        // A lower bound is needed as well, because rays that all started at the lens centre would
        // pass the checks above without using the lens.
        EXPECT_GT(farthest, rho * 0.99f);
    }
}

// Goes the other way from the previous test, from a world point back to the image. Spread is the
// largest distance in pixels from the position seen through the lens centre.
TEST(DepthOfFieldTest, PointsOffThePlaneInFocusBlur) {
    CameraData const data;
    PerspectiveCamera<CircleDof> const camera(IMAGE, Bucket(), data);
    struct Case {
        Pos point;
        float minSpread;
        float maxSpread;
    };
    // The point at y = 100 is on the plane in focus and stays sharp to a thousandth of a pixel.
    // The others lie in front of it and behind it and must move by at least one pixel.
    Case const cases[] = {
        {Pos(3.f, 100.f, -2.f), 0.f, 1e-3f},
        {Pos(3.f, 50.f, -2.f), 1.f, 100.f},
        {Pos(3.f, 400.f, -2.f), 1.f, 100.f},
    };
    for (Case const& c : cases) {
        float spread = 0.f;
        Vector2 const centre = camera.unproject(0.f, c.point, Vector2(0.5f, 0.5f));
        for (Vector2 const sample : Testing::lensGrid(10)) {
            Vector2 const position = camera.unproject(0.f, c.point, sample);
            spread = std::max(spread, std::hypot(position.x - centre.x, position.y - centre.y));
        }
        EXPECT_GE(spread, c.minSpread) << c.point.y;
        EXPECT_LE(spread, c.maxSpread) << c.point.y;
    }
}

} // namespace
} // namespace Tessra
