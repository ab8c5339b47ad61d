#pragma once

#include "renderer/raytracing/embree/EmbreeSegment.h"

#include <embree3/rtcore.h>

namespace Tessra {

class GeometryGroup;
class SceneInstance;

namespace Abstract {
class Primitive;
}

// One non-triangle primitive of one instance, an item of a user geometry of a segment scene. The
// user data of the geometry is its first record; Embree's item index counts from there.
struct EmbreePrimitive {
    SceneInstance const* instance = nullptr;
    EmbreeSegmentContext const* segment = nullptr;
    Abstract::Primitive const* primitive = nullptr;
    GeometryGroup const* group = nullptr;

    static void boundsFunc(RTCBoundsFunctionArguments const* args);
    // PrimitiveT is Sphere for the sphere geometry (its test is called directly) and
    // Abstract::Primitive for every other kind.
    template <typename PrimitiveT>
    static void intersectFunc(RTCIntersectFunctionNArguments const* args);
    template <typename PrimitiveT>
    static void occludedFunc(RTCOccludedFunctionNArguments const* args);
};

} // namespace Tessra
