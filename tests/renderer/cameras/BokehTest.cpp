#include "renderer/cameras/PerspectiveCamera.h"
#include "tests/renderer/cameras/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tessra {
namespace {

Pixel const IMAGE(100, 50);
constexpr float TWO_PI = 6.2831855f;

// Lens-plane coordinates of a world point of the default camera (at the origin, looking along +Y):
// the lens frame's first axis is +Z and its second -X, scaled by the aperture radius.
Vector2 onLensPlane(Pos const& point, float const rho) {
    return Vector2(point.z / rho, -point.x / rho);
}

// Every lens point lies inside the polygon, the points reach its corners, and they spread over it
// evenly: the share within half the aperture radius is that circle's share of the polygon's area.
// This holds for the tabled blade counts and for the counts beyond them, up to the largest.
TEST(BokehTest, BladePolygonHoldsEveryLensPointEvenly) {
    struct Case {
        int blades;
        float rotation;
    };
    Case const cases[] = {{6, 0.f},    {6, TWO_PI / 6.f}, {3, 0.3f},          {4, 0.f},
                          {9, -1.f},   {256, 0.1f},       {257, 0.f},         {1000, 0.5f},
                          {4096, 2.f}, {100000000, 0.2f}, {2147483647, -0.7f}};
    std::vector<Vector2> lensSamples = Testing::lensGrid(100);
    // The last lens samples below 1 pick the last blade.
    lensSamples.emplace_back(0.99999994f, 0.99999994f);
    lensSamples.emplace_back(0.99999994f, 0.f);
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blades << " blades rotated by " << c.rotation);
        CameraData data;
        data.blades = c.blades;
        data.rotation = c.rotation;
        PerspectiveCamera<BokehDof> const camera(IMAGE, Bucket(), data);
        float const rho = CircleDof::getLensRadius(data, 0);
        double const alpha = 2.0 * 3.141592653589793 / double(c.blades);
        // The polygon's corners lie at alpha / 2 - rotation + k alpha, so its edges face k alpha -
        // rotation at the apothem's distance; a point outside crosses the edge it faces most.
        double const apothem = std::cos(alpha * 0.5);
        float reach = 0.f;
        int inner = 0;
        for (LimitedRay const& ray : Testing::raysThrough(camera, Vector2(20.f, 30.f), lensSamples).rays) {
            ASSERT_NEAR(ray.origin.y, 0.f, 1e-6f);
            Vector2 const p = onLensPlane(ray.origin, rho);
            double const nearest = std::round((std::atan2(double(p.y), double(p.x)) + c.rotation) / alpha);
            for (double const k : {nearest - 1.0, nearest, nearest + 1.0}) {
                double const facing = k * alpha - c.rotation;
                ASSERT_LE(p.x * std::cos(facing) + p.y * std::sin(facing), apothem + 1e-3) << p.x << " " << p.y;
            }
            reach = std::max(reach, std::hypot(p.x, p.y));
            inner += std::hypot(p.x, p.y) < 0.5f;
        }
        EXPECT_GT(reach, 0.97f) << "the points reach the polygon's corners";
        double const area = 0.5 * double(c.blades) * std::sin(alpha);
        EXPECT_NEAR(double(inner) / double(lensSamples.size()), 0.25 * 3.141592653589793 / area, 0.01);
    }
}

TEST(BokehTest, CentreSampleOfAnEvenPolygonIsACorner) {
    CameraData data;
    PerspectiveCamera<BokehDof> const camera(IMAGE, Bucket(), data);
    float const rho = CircleDof::getLensRadius(data, 0);
    // Six blades: the corner of blade 3 at 30 + 180 degrees.
    Vector2 const p = onLensPlane(camera.getDof().centre(camera.getLens(), 0.f), rho);
    EXPECT_NEAR(p.x, std::cos(3.6651914f), 1e-3f);
    EXPECT_NEAR(p.y, std::sin(3.6651914f), 1e-3f);
}

TEST(BokehTest, RaysOfOnePixelStillMeetOnThePlaneInFocus) {
    CameraData data;
    data.bokehPolygonal = true;
    PerspectiveCamera<BokehDof> const camera(IMAGE, Bucket(), data);
    PerspectiveCamera<NoDof> const pinhole(IMAGE, Bucket(), data);
    Vector2 const position(70.25f, 10.5f);
    LimitedRay const chief = Testing::raysThrough(pinhole, position, {Vector2(0.5f, 0.5f)}).rays[0];
    Pos const inFocus = chief.at(100.f / chief.direction.y);
    for (LimitedRay const& ray : Testing::raysThrough(camera, position, Testing::lensGrid(30)).rays) {
        ASSERT_LE(length(ray.at(100.f / ray.direction.y) - inFocus), 1e-2f);
    }
}

// Builds the image-aperture camera of a square bokeh image with the given pixels.
CameraData withBokehImage(int const side, std::vector<Rgb> const& pixels) {
    CameraData data;
    data.dofEnabled = true;
    data.bokehPolygonal = true;
    data.bokehImage.resize(Pixel(side, side));
    for (int k = 0; k < side * side; ++k) {
        data.bokehImage[k] = pixels[k];
    }
    return data;
}

TEST(BokehTest, BlackApertureImageGivesTheWholeSquareAtUnitWeight) {
    CameraData const data = withBokehImage(4, std::vector<Rgb>(16, Rgb(0.f)));
    PerspectiveCamera<ImgBokehDof> const camera(IMAGE, Bucket(), data);
    EXPECT_EQ(camera.getDof().getSampler().regionCount(), 1);
    float const rho = CircleDof::getLensRadius(data, 0);
    Vector2 low(1.f, 1.f);
    Vector2 high(-1.f, -1.f);
    Testing::CameraSamples const samples = Testing::raysThrough(camera, Vector2(5.f, 5.f), Testing::lensGrid(50));
    for (size_t i = 0; i < samples.rays.size(); ++i) {
        Vector2 const p = onLensPlane(samples.rays[i].origin, rho);
        low = Vector2(std::min(low.x, p.x), std::min(low.y, p.y));
        high = Vector2(std::max(high.x, p.x), std::max(high.y, p.y));
        WideRGB const& w = samples.weights[i];
        ASSERT_FLOAT_EQ(w.r, 1.f);
        ASSERT_FLOAT_EQ(w.g, 1.f);
        ASSERT_FLOAT_EQ(w.b, 1.f);
        ASSERT_FLOAT_EQ(w.w, 1.f);
    }
    EXPECT_LT(low.x, -0.97f);
    EXPECT_LT(low.y, -0.97f);
    EXPECT_GT(high.x, 0.97f);
    EXPECT_GT(high.y, 0.97f);
}

TEST(BokehTest, SingleLitPixelTakesEveryLensPointWithItsHue) {
    std::vector<Rgb> pixels(16, Rgb(0.f));
    pixels[1 * 4 + 2] = Rgb(0.9f, 0.3f, 0.1f); // line 1, pixel 2
    CameraData const data = withBokehImage(4, pixels);
    PerspectiveCamera<ImgBokehDof> const camera(IMAGE, Bucket(), data);
    float const rho = CircleDof::getLensRadius(data, 0);
    Testing::CameraSamples const samples = Testing::raysThrough(camera, Vector2(5.f, 5.f), Testing::lensGrid(20));
    WideRGB const& first = samples.weights[0];
    EXPECT_NEAR((first.r + first.g + first.b) / 3.f, 1.f, 1e-5f);
    EXPECT_GT(first.r, first.g);
    EXPECT_GT(first.g, first.b);
    for (size_t i = 0; i < samples.rays.size(); ++i) {
        // Line 1 of 4 covers [-0.5, 0) along the first axis, pixel 2 covers [0, 0.5) along the second.
        Vector2 const p = onLensPlane(samples.rays[i].origin, rho);
        ASSERT_GE(p.x, -0.5f - 1e-5f);
        ASSERT_LE(p.x, 0.f + 1e-5f);
        ASSERT_GE(p.y, 0.f - 1e-5f);
        ASSERT_LE(p.y, 0.5f + 1e-5f);
        ASSERT_EQ(samples.weights[i].r, first.r);
        ASSERT_EQ(samples.weights[i].b, first.b);
    }

    // The sensor response carries the same hue, its fourth component the plain importance.
    Ray ray;
    Vector2 position;
    WideRGB const response = camera.sensorResponse(0.f, Pos(0.f, 100.f, 0.f), Vector2(0.3f, 0.6f), ray, position);
    EXPECT_NEAR(response.r / response.w, first.r, 1e-5f);
    EXPECT_NEAR(response.b / response.w, first.b, 1e-5f);
}

TEST(BokehTest, BrighterHalfOfTheApertureTakesMoreLensPoints) {
    std::vector<Rgb> pixels(16, Rgb(1.f));
    for (int k = 8; k < 16; ++k) {
        pixels[k] = Rgb(3.f); // lines 2 and 3
    }
    CameraData const data = withBokehImage(4, pixels);
    PerspectiveCamera<ImgBokehDof> const camera(IMAGE, Bucket(), data);
    float const rho = CircleDof::getLensRadius(data, 0);
    Testing::CameraSamples const samples = Testing::raysThrough(camera, Vector2(5.f, 5.f), Testing::lensGrid(40));
    int bright = 0;
    for (LimitedRay const& ray : samples.rays) {
        bright += onLensPlane(ray.origin, rho).x >= 0.f;
    }
    EXPECT_NEAR(float(bright) / float(samples.rays.size()), 0.75f, 0.01f);
}

} // namespace
} // namespace Tessra
