#pragma once

#include "base/common/Object.h"
#include "base/math/Vector2.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/Pos.h"

namespace Tessra::Abstract {

// The camera of a render session.
class Camera : public Polymorphic {
public:
    // The image position at which the camera sees the world point at the shutter time, with the
    // sub-pixel offset.
    virtual Vector2 unproject(float time, Pos const& point, Vector2 const& pixelOffset) const = 0;

    // The world-space length that the number of pixels covers at the position (with a normal: as
    // seen on a surface of that orientation).
    virtual float pixelToWorldRatio(float time, Pos const& position, Dir const* normal, float pixels) const = 0;
};

} // namespace Tessra::Abstract
