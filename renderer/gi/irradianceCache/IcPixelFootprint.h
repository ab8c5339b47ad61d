#pragma once

#include "renderer/cameras/Camera.h"

namespace Tessra {

// The size in scene units of one image pixel's footprint at a record's point, as seen on a surface
// facing along `normal`: the unit of a record's radius limits ("gi.ic.recordSpacingMin" and
// "gi.ic.recordSpacingMax"). Taken at the middle of the shutter; a perspective camera that cannot
// project the point answers with FOOTPRINT_FALLBACK.
inline float icPixelFootprint(Abstract::Camera const& camera, Pos const& point, Dir const& normal) {
    constexpr float FOOTPRINT_TIME = 0.5f;
    constexpr float FOOTPRINT_FALLBACK = 3.f;
    return camera.pixelToWorldRatio(FOOTPRINT_TIME, point, &normal, FOOTPRINT_FALLBACK);
}

} // namespace Tessra
