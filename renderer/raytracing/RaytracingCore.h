#pragma once

#include "base/common/Object.h"
#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/RayType.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

class ShadeContext;

// The ray-tracing core of a render session: intersection and shadow queries against the scene.
class RaytracingCore : public Polymorphic {
public:
    // The transmission of a shadow ray from the context's hit position in the unit direction up
    // to the distance: 1 when nothing blocks.
    virtual WideRGB shadowTransmission(ShadeContext const* context, Dir const& direction, RayType rayType,
                                       float maxDistance, float& out) const = 0;

    // The scene's world box of the current frame.
    BoundingBox<Pos> sceneBox = BoundingBox<Pos>::empty();
};

} // namespace Tessra
