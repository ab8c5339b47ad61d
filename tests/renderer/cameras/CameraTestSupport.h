/*
 * Shoots one image position through many lens samples and compares vectors with a tolerance. A
 * test builds its samples with lensGrid, passes them to raysThrough and reads back rays and
 * weights that share the index of their lens sample. The expectNear overloads use non-fatal
 * checks, so a test goes on after a mismatch and reports each wrong component.
 */
#pragma once

#include "renderer/cameras/Camera.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tessra::Testing {

inline void expectNear(Dir const& actual, Dir const& expected, float const tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectNear(Pos const& actual, Pos const& expected, float const tolerance = 1e-5f) {
    expectNear(toDir(actual), toDir(expected), tolerance);
}

// A stratified grid of side x side lens samples, each in the middle of its cell.
inline std::vector<Vector2> lensGrid(int const side) {
    // With side = 2 the coordinates are 0.25 and 0.75. An even side therefore has no sample in the
    // exact middle of the lens, and the edges 0 and 1 are not reached.
    std::vector<Vector2> samples;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            samples.emplace_back((float(i) + 0.5f) / float(side), (float(j) + 0.5f) / float(side));
        }
    }
    return samples;
}

// Both vectors have one entry per lens sample, in the order of the samples.
struct CameraSamples {
    std::vector<LimitedRay> rays;
    std::vector<WideRGB> weights;
};

// The rays of one image position at time 0 through every lens sample.
inline CameraSamples raysThrough(Abstract::Camera const& camera, Vector2 const position,
                                 std::vector<Vector2> const& lensSamples) {
    int const count = int(lensSamples.size());
    std::vector<float> const times(count, 0.f);
    std::vector<Vector2> const positions(count, position);
    // The results are sized before the call because getRays writes through plain iterators and
    // cannot grow a vector.
    CameraSamples result{std::vector<LimitedRay>(count), std::vector<WideRGB>(count)};
    camera.getRays(Iterator<float const>(times.data()), Iterator<Vector2 const>(positions.data()),
                   Iterator<Vector2 const>(lensSamples.data()), count, Iterator<WideRGB>(result.weights.data()),
                   Iterator<LimitedRay>(result.rays.data()));
    return result;
}

} // namespace Tessra::Testing
