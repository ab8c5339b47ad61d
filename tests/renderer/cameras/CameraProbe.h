/*
 * Asks a camera for a single ray and turns the answer into values a test can check. The shoot
 * function drives the batch call getRays with a count of one, and pixelSolidAngle builds on it by
 * shooting four neighbouring rays. The comparison helpers return an AssertionResult instead of
 * asserting, so the caller chooses between EXPECT_TRUE and ASSERT_TRUE and can stream its own
 * context behind the printed values.
 */
#pragma once

#include "renderer/cameras/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

// Small helpers for asking a camera about one sample at a time.
namespace Tessra::Testing {

struct CameraShot {
    LimitedRay ray;
    WideRGB weight;
};

// The defaults are time 0 and the middle of the lens square.
inline CameraShot shoot(Abstract::Camera const& camera, Vector2 const position, float const time = 0.f,
                        Vector2 const lens = Vector2(0.5f, 0.5f)) {
    CameraShot shot;
    // getRays reads and writes arrays, so the address of each single value serves as an array of
    // length one. The count must stay 1, because a larger one would run past these variables.
    camera.getRays(Iterator<float const>(&time), Iterator<Vector2 const>(&position), Iterator<Vector2 const>(&lens), 1,
                   Iterator<WideRGB>(&shot.weight), Iterator<LimitedRay>(&shot.ray));
    return shot;
}

// The tolerance is absolute and applies to each component, and a tolerance of 0 demands equality.
// A NaN fails because its comparisons are false. Two equal infinities fail as well, since their
// difference is NaN, so infinite results need EXPECT_EQ.
inline ::testing::AssertionResult near(Dir const& actual, Dir const& expected, float const tolerance) {
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within "
                                         << tolerance << " of (" << expected.x << ", " << expected.y << ", "
                                         << expected.z << ")";
}

inline ::testing::AssertionResult near(Pos const& actual, Pos const& expected, float const tolerance) {
    return near(toDir(actual), toDir(expected), tolerance);
}

inline ::testing::AssertionResult near(Vector2 const& actual, Vector2 const& expected, float const tolerance) {
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not within " << tolerance
                                         << " of (" << expected.x << ", " << expected.y << ")";
}

inline bool allChannels(WideRGB const& colour, float const value) {
    return colour.r == value && colour.g == value && colour.b == value && colour.w == value;
}

// The solid angle of one output pixel around the image position, from the directions of the camera
// rays at nearby positions (the rays' origins are ignored).
inline float pixelSolidAngle(Abstract::Camera const& camera, Vector2 const position, float const step = 0.05f) {
    auto const direction = [&](float dx, float dy) {
        return normalize(shoot(camera, Vector2(position.x + dx, position.y + dy)).ray.direction);
    };
    // Central difference of unit directions, in change per pixel: the two samples lie 2 * step
    // apart, 0.1 pixel by default.
    Dir const alongX = (direction(step, 0.f) - direction(-step, 0.f)) / (2.f * step);
    Dir const alongY = (direction(0.f, step) - direction(0.f, -step)) / (2.f * step);
    // For small steps on the unit sphere, the area of the parallelogram spanned by the two
    // derivatives is the solid angle of one pixel.
    return length(cross(alongX, alongY));
}

} // namespace Tessra::Testing
