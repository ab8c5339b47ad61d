/*
 * Finds the radiance of the sun's disc in a view direction, with zenith and azimuth angles taken
 * about the z axis. For a textured sun, sunDiscRadiance goes through sunTexel, whose two indices
 * cellIndex keeps inside the texture; a plain sun skips all of it.
 */
#include "renderer/shaders/SunDisc.h"

#include "base/math/MathConstants.h"
#include "renderer/scene/Sun.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

using Math::PI;
using Math::TWO_PI;

// The angle in [0, 2pi).
float positiveAzimuth(float const phi) {
    return phi < 0.f ? phi + TWO_PI : phi;
}

// int(value) limited to [0, count - 1]; a NaN gives 0.
int cellIndex(float const value, int const count) {
    if (!(value >= 0.f)) {
        return 0;
    }
    return value >= static_cast<float>(count - 1) ? count - 1 : static_cast<int>(value);
}

} // namespace

float sunCosRadius(Sun const& sun) {
    return std::cos(sun.sizeMult * Sun::PROJECTED_HALF_ANGLE);
}

Pixel sunTexel(Sun const& sun, Pixel const size, Dir const& direction) {
    Dir const& to = sun.dirTo;
    float const thetaSun = std::acos(std::clamp(to.z, -1.f, 1.f));
    float phiSun = positiveAzimuth(std::atan2(to.y, to.x));
    float const theta = std::acos(std::clamp(direction.z, -1.f, 1.f));
    float const phi = positiveAzimuth(std::atan2(direction.y, direction.x));
    // Brings the sun to phi's side of the seam: phiSun 6.2 and phi 0.1 differ by 6.1, but after
    // the shift to about -0.08 only by 0.18.
    if (phiSun - phi > PI) {
        phiSun -= TWO_PI;
    } else if (phiSun - phi < -PI) {
        phiSun += TWO_PI;
    }
    float const radius = sun.sizeMult * Sun::PROJECTED_HALF_ANGLE;
    float const sinThetaSun = std::sqrt(std::max(0.f, 1.f - to.z * to.z));
    // An azimuth step covers less arc near the poles, hence the sine.
    float const stretch = std::max(1e-6f, std::min(PI / radius, sinThetaSun));
    float const column = static_cast<float>(size.x) * (stretch * (phi - phiSun) / radius * 0.5f + 0.5f);
    float const row = static_cast<float>(size.y) * ((theta - thetaSun) / radius * 0.5f + 0.5f);
    return {cellIndex(column, size.x), cellIndex(row, size.y)};
}

Rgb sunDiscRadiance(Sun const& sun, Dir const& direction) {
    if (!sun.textured) {
        return sun.color;
    }
    // Without this exit, a count of 0 would make cellIndex return 0 or -1, neither a valid texel.
    if (sun.texture.pixelCount() == 0) {
        return Rgb();
    }
    Pixel const texel = sunTexel(sun, sun.texture.size(), direction);
    return sun.texture(texel.x, texel.y);
}

} // namespace Tessra
