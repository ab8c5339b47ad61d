#pragma once

#include "base/math/Pixel.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Rgb.h"

namespace Tessra {

class Sun;

// The geometry of the sun's disc, shared by the sky shader and the sun lights.
//
// The disc is the cone of angular radius r = sizeMult * Sun::PROJECTED_HALF_ANGLE around dirTo. A
// textured disc maps a direction of zenith angle theta and azimuth phi to the texel
//   column = W * (s * (phi - phiS) / r * 0.5 + 0.5),   row = H * ((theta - thetaS) / r * 0.5 + 0.5)
// of the W x H texture (texel (column, row) at index column * H + row), where thetaS and phiS are
// the sun's zenith angle and azimuth (both azimuths in [0, 2pi); phiS is moved by 2pi towards phi
// when the two lie more than pi apart) and s = max(1e-6, min(pi / r, sin thetaS)).

// The cosine of the disc's angular radius.
float sunCosRadius(Sun const& sun);

// The disc's radiance seen in the unit `direction`: the sun's colour, or the texel the direction
// maps to when the sun is textured (black for an empty texture). The caller tests that the
// direction lies inside the disc (dot(direction, dirTo) > sunCosRadius); neither that nor the sun's
// active and separate-light flags are checked here.
Rgb sunDiscRadiance(Sun const& sun, Dir const& direction);

// The texel (column, row) that `direction` maps to on a sun texture of `size`, clamped into it.
Pixel sunTexel(Sun const& sun, Pixel size, Dir const& direction);

} // namespace Tessra
