#pragma once

#include "renderer/cameras/CameraWeight.h"
#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// Where a camera ray starts for one lens sample, and the colour weight the sample carries.
//
// A lens model of PerspectiveCamera provides:
// - `Lens`: the animated type of the camera's `lens` member, and
//   `static void buildLens(CameraData const&, int keyCount, Lens&)` filling it for the keys of the
//   description's origin;
// - `void build(CameraData const&, Lens const&)`: its own members, made after the lens;
// - `LensPoint sampleLens(Lens const&, Vector2 const& lensSample, float time) const`;
// - `Pos centre(Lens const&, float time) const`: the lens point of the sample (0.5, 0.5);
// - `static constexpr bool PINHOLE`: every ray starts at the camera position.
struct LensPoint {
    Pos position;
    WideRGB weight;
};

} // namespace Tessra
