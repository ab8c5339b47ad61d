#pragma once

#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

#include <algorithm>
#include <cmath>

namespace Tessra::Testing {

// The world size of one pixel at a point for a pinhole camera at `eye` looking down -z with a 90
// degree field of view across `width` pixels: the point's distance times the pixel's angle at the
// image centre (2 / width), times cos^1.5 of the angle off the view axis, over the square root of
// the surface's tilt towards the camera when a normal is given, as the perspective camera has it.
inline float pinholeFootprint(Pos const& eye, int const width, Pos const& point, Dir const* const normal) {
    constexpr float MIN_COSINE = 0.01f;
    constexpr float MIN_TILT = 0.02f;
    Dir const offset = point - eye;
    float const distance = length(offset);
    Dir const view = offset / distance;
    float const cosine = std::max(MIN_COSINE, -view.z);
    float const tilt = normal ? std::max(MIN_TILT, std::abs(dot(*normal, view))) : 1.f;
    return distance * (2.f / float(width)) * cosine * std::sqrt(cosine) / std::sqrt(tilt);
}

} // namespace Tessra::Testing
