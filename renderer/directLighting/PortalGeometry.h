#pragma once

#include "base/common/AutoPtr.h"
#include "renderer/structs/PortalTriangle.h"

namespace Tessra {

class GeometryGroup;
class SceneInstance;

namespace Abstract {
class Primitive;
}

// The world-space portal triangle of a triangle primitive placed by the instance at the middle of
// the shutter interval; null for a primitive that is no triangle and for a triangle without area.
AutoPtr<PortalTriangle> makePortalTriangle(GeometryGroup const& group, Abstract::Primitive const& primitive,
                                           SceneInstance const& instance);

} // namespace Tessra
