#include "renderer/cameras/CylindricalCamera.h"
#include "renderer/cameras/SphericalCamera.h"
#include "renderer/cameras/VrCamera.h"

#include "tests/renderer/cameras/CameraProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the cylindrical, spherical and VR cameras share as panoramas around their origin: each
// image position looks in one direction, points along a camera ray come back to its pixel with the
// importance of that pixel, the importance near a pole is clamped, and a pixel's footprint grows
// with the distance and the tilt of the surface. One table of cases per camera; what only one of
// them does is tested in its own file.
namespace Tessra {
namespace {

using Testing::near;
using Testing::shoot;

constexpr float PI = 3.1415927f;

// One image position and the ray the camera shoots through it.
struct Look {
    Vector2 position;
    Pos origin;
    Dir direction;
};

// A camera set-up and the distances along its rays at which a test looks.
struct Sight {
    CameraData data;
    std::vector<float> distances;
};

// The importance of a point at a pole, and the row it is seen at.
struct Pole {
    Pos point;
    float response;
    float tolerance;
    float row;
    std::optional<Dir> towardsCamera;
};

// The world size of `pixels` pixels at a point, facing the camera with `normal` or without one.
struct Footprint {
    Pos point;
    std::optional<Dir> normal;
    float pixels;
    float expected;
    float tolerance;
};

// One camera's cases.
struct Panorama {
    std::string name;
    Pixel image;
    std::function<std::unique_ptr<Abstract::Camera>(Pixel, CameraData const&)> make;
    CameraData plain;

    // Looks of `plain` at `time` with the ray limits `minT` to `maxT`; a box that is always seen.
    std::vector<Look> looks;
    float minT;
    float maxT;
    float time;
    float originTolerance;
    std::optional<BoundingBox<Pos>> alwaysSeen;

    // unproject(ray.at(distance)) of these positions is the position again.
    std::vector<Sight> unprojected;
    std::vector<Vector2> unprojectPositions;
    float unprojectTolerance;

    // sensorResponse(ray.at(distance)) of these positions sees the position with the pixel's
    // importance 1 / (pixel count x pixel solid angle); it may also return the camera ray.
    std::vector<Sight> responding;
    std::vector<Vector2> responsePositions;
    float seenTolerance;
    float importanceTolerance;
    bool returnsTheCameraRay;

    std::vector<Pole> poles;
    std::vector<Footprint> footprints;
};

void PrintTo(Panorama const& panorama, std::ostream* const out) {
    *out << panorama.name;
}

template <typename CameraType>
std::function<std::unique_ptr<Abstract::Camera>(Pixel, CameraData const&)> maker() {
    return [](Pixel const image, CameraData const& data) {
        return std::make_unique<CameraType>(image, Bucket(Pixel(0, 0), image), data);
    };
}

CameraData ofType(CameraType const type, bool const vr = false) {
    CameraData data;
    data.type = type;
    data.vrEnabled = vr;
    return data;
}

Panorama cylindrical() {
    CameraData const plain = ofType(CameraType::Cylindrical);
    CameraData oblique = plain;
    oblique.origin.setStatic(Pos(-3.f, 2.f, 1.f));
    oblique.target.setStatic(Pos(0.f, 0.f, 0.f));
    oblique.cylindricalRoll.setStatic(Dir(0.2f, -0.1f, 1.f));
    oblique.height = 3.f;
    oblique.regionStart = Vector2(0.2f, 0.3f);
    oblique.regionEnd = Vector2(0.6f, 0.8f);
    float const half = std::sqrt(0.5f);
    Pos const centre(0.f, 0.f, 0.f);
    // The side of a pixel on the default cylinder of height 2, 200 x 100 pixels, at distance 1.
    float const side = std::sqrt((2.f * PI / 200.f) * (2.f / 100.f));
    Dir const quarterCosine(0.f, 0.25f, std::sqrt(1.f - 0.0625f));
    return Panorama{
        "Cylindrical",
        Pixel(200, 100),
        maker<CylindricalCamera>(),
        plain,
        // Rows rise with the image; columns turn around the axis.
        {{{100.f, 50.f}, centre, {0.f, 1.f, 0.f}},
         {{100.f, 100.f}, centre, {0.f, half, half}},
         {{100.f, 0.f}, centre, {0.f, half, -half}},
         {{150.f, 50.f}, centre, {1.f, 0.f, 0.f}},
         {{50.f, 50.f}, centre, {-1.f, 0.f, 0.f}},
         {{0.f, 75.f}, centre, {0.f, -std::sqrt(0.8f), std::sqrt(0.2f)}}},
        0.25f,
        8.f,
        0.2f,
        0.f,
        std::nullopt,
        {{plain, {0.01f, 1.f, 300.f}}, {oblique, {0.01f, 1.f, 300.f}}},
        {{100.f, 50.f}, {0.5f, 99.f}, {199.f, 1.f}, {73.f, 12.5f}, {130.f, 66.f}},
        0.05f,
        {{plain, {6.f}}, {oblique, {6.f}}},
        {{100.f, 50.f}, {20.f, 95.f}, {150.f, 3.f}},
        0.05f,
        3e-3f,
        false,
        {},
        // The side of a pixel on the cylinder, over the root of the cosine of the tilt.
        {{Pos(0.f, 10.f, 0.f), std::nullopt, 1.f, 10.f * side, 2e-3f},
         {Pos(0.f, 10.f, 0.f), quarterCosine, 1.f, 20.f * side, 4e-3f}},
    };
}

Panorama spherical() {
    CameraData const plain = ofType(CameraType::Spherical);
    // A camera away from the origin, looking somewhere oblique, with a tilted roll and a region.
    CameraData oblique = plain;
    oblique.origin.setStatic(Pos(1.f, -2.f, 3.f));
    oblique.target.setStatic(Pos(4.f, 2.f, 2.f));
    oblique.sphericalRoll.setStatic(Dir(0.3f, 0.1f, 1.f));
    oblique.regionStart = Vector2(0.25f, 0.1f);
    oblique.regionEnd = Vector2(0.75f, 0.6f);
    Pos const centre(0.f, 0.f, 0.f);
    Pos const ahead(0.f, 10.f, 0.f);
    float const pixelAngle = PI / 100.f;
    return Panorama{
        "Spherical",
        Pixel(200, 100),
        maker<SphericalCamera>(),
        plain,
        // From behind around, and from below to above.
        {{{100.f, 50.f}, centre, {0.f, 1.f, 0.f}},
         {{150.f, 50.f}, centre, {1.f, 0.f, 0.f}},
         {{0.f, 50.f}, centre, {0.f, -1.f, 0.f}},
         {{200.f, 50.f}, centre, {0.f, -1.f, 0.f}},
         {{50.f, 50.f}, centre, {-1.f, 0.f, 0.f}},
         {{100.f, 0.f}, centre, {0.f, 0.f, -1.f}},
         {{100.f, 100.f}, centre, {0.f, 0.f, 1.f}},
         {{100.f, 25.f}, centre, {0.f, std::sqrt(0.5f), -std::sqrt(0.5f)}}},
        0.5f,
        40.f,
        0.7f,
        0.f,
        BoundingBox<Pos>{Pos(5.f, -9.f, 5.f), Pos(6.f, -8.f, 6.f)},
        {{plain, {0.01f, 1.f, 250.f}}, {oblique, {0.01f, 1.f, 250.f}}},
        {{100.f, 50.f}, {3.5f, 1.25f}, {199.f, 99.f}, {61.f, 17.f}, {140.f, 80.5f}},
        2e-3f,
        {{plain, {12.f}}, {oblique, {12.f}}},
        {{100.f, 50.f}, {10.f, 10.f}, {170.f, 85.f}},
        2e-3f,
        2e-3f,
        true,
        {{Pos(0.f, 0.f, -5.f), 50660.59f, 0.f, 0.f, std::nullopt},
         {Pos(0.f, 0.f, 5.f), 50660.59f, 0.f, 100.f, std::nullopt}},
        // The distance times the pixel angle, over the root of the cosine of the tilt.
        {{ahead, std::nullopt, 3.f, 10.f * pixelAngle, 1e-3f},
         {ahead, Dir(0.f, -1.f, 0.f), 3.f, 10.f * pixelAngle, 1e-3f},
         {ahead, Dir(0.f, 0.25f, std::sqrt(1.f - 0.0625f)), 3.f, 20.f * pixelAngle, 2e-3f},
         {ahead, Dir(0.f, 0.f, 1.f), 3.f, 50.f * pixelAngle, 5e-3f}},
    };
}

Panorama vr() {
    CameraData const plain = ofType(CameraType::Spherical, true);
    // Without eye separation points at any distance come back; with it only far away, where the
    // eye offset no longer matters.
    CameraData centred = plain;
    centred.vrEyeSeparation = 0.f;
    centred.origin.setStatic(Pos(2.f, 1.f, -1.f));
    centred.target.setStatic(Pos(5.f, 3.f, 0.f));
    centred.sphericalRoll.setStatic(Dir(0.1f, 0.f, 1.f));
    centred.regionStart = Vector2(0.1f, 0.05f);
    centred.regionEnd = Vector2(0.8f, 0.9f);
    std::vector<Sight> const sights = {{centred, {0.05f, 40.f}}, {plain, {1e6f}}};
    std::vector<Vector2> const positions = {{100.f, 50.f}, {10.f, 20.f}, {160.f, 85.f}, {55.f, 4.f}};
    float const clamped = 1.f / (1e-6f * 4.f * PI * PI);
    float const pixelAngle = 2.f * PI / std::sqrt(2.f * 200.f * 200.f);
    Pos const above(0.f, 0.f, 10.f);
    return Panorama{
        "Vr",
        Pixel(200, 200),
        maker<VrCamera>(),
        plain,
        // Each half of the image is one eye's panorama; at the poles both eyes meet.
        {{{100.f, 50.f}, {3.15f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
         {{100.f, 150.f}, {-3.15f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
         {{150.f, 50.f}, {0.f, -3.15f, 0.f}, {1.f, 0.f, 0.f}},
         {{0.f, 150.f}, {3.15f, 0.f, 0.f}, {0.f, -1.f, 0.f}},
         {{100.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, -1.f}},
         {{100.f, 100.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}},
         {{100.f, 200.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}}},
        1.f,
        90.f,
        0.4f,
        1e-5f,
        BoundingBox<Pos>{Pos(5.f, -9.f, 5.f), Pos(6.f, -8.f, 6.f)},
        sights,
        positions,
        2e-3f,
        sights,
        positions,
        2e-3f,
        3e-3f,
        false,
        {{Pos(0.f, 0.f, -3.f), clamped, clamped * 1e-5f, 0.f, Dir(0.f, 0.f, -1.f)}},
        {{above, std::nullopt, 4.f, 10.f * pixelAngle, 1e-5f},
         {above, Dir(1.f, 0.f, 0.f), 4.f, 50.f * pixelAngle, 1e-4f}},
    };
}

class PanoramaCameraTest : public ::testing::TestWithParam<Panorama> {
protected:
    std::unique_ptr<Abstract::Camera> camera(CameraData const& data) const {
        return GetParam().make(GetParam().image, data);
    }
};

TEST_P(PanoramaCameraTest, EachImagePositionLooksInItsDirection) {
    Panorama const& p = GetParam();
    CameraData data = p.plain;
    data.minT = p.minT;
    data.maxT = p.maxT;
    std::unique_ptr<Abstract::Camera> const camera = this->camera(data);
    for (Look const& look : p.looks) {
        SCOPED_TRACE(::testing::Message() << look.position.x << ", " << look.position.y);
        Testing::CameraShot const shot = shoot(*camera, look.position, p.time);
        EXPECT_TRUE(near(shot.ray.origin, look.origin, p.originTolerance));
        EXPECT_TRUE(near(shot.ray.direction, look.direction, 1e-6f));
        EXPECT_EQ(shot.ray.tNear, p.minT);
        EXPECT_EQ(shot.ray.tFar, p.maxT);
        EXPECT_TRUE(Testing::allChannels(shot.weight, 1.f));
    }
    EXPECT_TRUE(camera->isPerspective());
    if (p.alwaysSeen) {
        EXPECT_TRUE(camera->intersectsFrustum(0.f, *p.alwaysSeen));
    }
}

TEST_P(PanoramaCameraTest, UnprojectFindsThePixelOfEveryPointAlongARay) {
    Panorama const& p = GetParam();
    for (Sight const& sight : p.unprojected) {
        std::unique_ptr<Abstract::Camera> const camera = this->camera(sight.data);
        for (Vector2 const position : p.unprojectPositions) {
            LimitedRay const ray = shoot(*camera, position).ray;
            for (float const distance : sight.distances) {
                EXPECT_TRUE(near(camera->unproject(0.f, ray.at(distance), {}), position, p.unprojectTolerance))
                    << position.x << ", " << position.y << " at " << distance;
            }
        }
    }
}

TEST_P(PanoramaCameraTest, SensorResponseIsTheInverseOfPixelCountTimesPixelSolidAngle) {
    Panorama const& p = GetParam();
    for (Sight const& sight : p.responding) {
        std::unique_ptr<Abstract::Camera> const camera = this->camera(sight.data);
        for (Vector2 const position : p.responsePositions) {
            LimitedRay const ray = shoot(*camera, position).ray;
            for (float const distance : sight.distances) {
                SCOPED_TRACE(::testing::Message() << position.x << ", " << position.y << " at " << distance);
                Ray toCamera;
                Vector2 seen;
                WideRGB const importance = camera->sensorResponse(0.f, ray.at(distance), {}, toCamera, seen);
                EXPECT_TRUE(near(seen, position, p.seenTolerance));
                if (p.returnsTheCameraRay) {
                    EXPECT_TRUE(near(toCamera.origin, ray.origin, 0.f));
                    EXPECT_TRUE(near(toCamera.direction, ray.direction, 1e-5f));
                }
                float const expected =
                    1.f / (float(p.image.x * p.image.y) * Testing::pixelSolidAngle(*camera, position));
                EXPECT_NEAR(importance.r, expected, expected * p.importanceTolerance);
                EXPECT_TRUE(Testing::allChannels(importance, importance.r));
            }
        }
    }
}

TEST_P(PanoramaCameraTest, SensorResponseAtThePolesIsClamped) {
    Panorama const& p = GetParam();
    std::unique_ptr<Abstract::Camera> const camera = this->camera(p.plain);
    for (Pole const& pole : p.poles) {
        SCOPED_TRACE(::testing::Message() << "pole at z " << pole.point.z);
        Ray ray;
        Vector2 seen;
        float const response = camera->sensorResponse(0.f, pole.point, {}, ray, seen).r;
        if (pole.tolerance == 0.f) {
            EXPECT_FLOAT_EQ(response, pole.response);
        } else {
            EXPECT_NEAR(response, pole.response, pole.tolerance);
        }
        EXPECT_NEAR(seen.y, pole.row, 1e-4f);
        if (pole.towardsCamera) {
            EXPECT_TRUE(near(ray.direction, *pole.towardsCamera, 0.f));
        }
    }
}

TEST_P(PanoramaCameraTest, PixelFootprintIsTheDistanceTimesThePixelAngle) {
    Panorama const& p = GetParam();
    std::unique_ptr<Abstract::Camera> const camera = this->camera(p.plain);
    for (Footprint const& f : p.footprints) {
        Dir const* const normal = f.normal ? &*f.normal : nullptr;
        EXPECT_NEAR(camera->pixelToWorldRatio(0.f, f.point, normal, f.pixels), f.expected, f.tolerance)
            << (normal ? "with" : "without") << " a normal";
    }
}

INSTANTIATE_TEST_SUITE_P(Panoramas, PanoramaCameraTest, ::testing::Values(cylindrical(), spherical(), vr()),
                         [](::testing::TestParamInfo<Panorama> const& info) { return info.param.name; });

} // namespace
} // namespace Tessra
