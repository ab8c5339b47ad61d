#pragma once

#include "base/math/AffineTm.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/structs/BoundingBox.h"

#include <embree3/rtcore.h>

#include <cstdint>

namespace Tessra {

// The motion segment whose Embree scene is being committed: the bounds callbacks bound their items
// over its time interval.
struct EmbreeSegmentContext {
    std::int32_t index = 0;
    // Number of motion segments; 0 without motion.
    std::int32_t count = 0;
    float start = 0.f;
    float end = 1.f;
};

// The scene flags and build quality of every Embree scene of an accelerator.
struct EmbreeSceneFlags {
    RTCSceneFlags flags = RTC_SCENE_FLAG_NONE;
    RTCBuildQuality quality = RTC_BUILD_QUALITY_MEDIUM;
};

namespace Detail {

// The box of the eight corners of the box under the transform, added to `out`.
void addTransformedBox(BoundingBox<Pos>& out, BoundingBox<Pos> const& box, AffineTm const& tm) noexcept;

// The world box of an object box under the instance's transforms over [start, end]: the static
// transform, or every transform sample inside the interval and the blends at its two ends.
BoundingBox<Pos> instanceBounds(BoundingBox<Pos> const& box, SceneInstance const& instance, float start,
                                float end) noexcept;

// Writes the box for Embree; a box that is empty or not finite is written inverted, so that Embree
// leaves the item out.
void writeBounds(RTCBounds& out, BoundingBox<Pos> const& box) noexcept;

// The instance's world-to-object transform at the shutter time.
inline AffineTm worldToObjectAt(SceneInstance const& instance, float const time) noexcept {
    return instance.worldToObject.evaluate(time);
}

// The object-space ray of a world ray: origin' = W (origin, 1), direction' = W's linear part times
// the direction, not normalised, so hit distances keep their meaning. False when the origin is not
// finite (a singular transform).
bool objectRay(AffineTm const& worldToObject, float const (&origin)[3], float const (&direction)[3],
               float (&objectOrigin)[3], float (&objectDirection)[3]) noexcept;

} // namespace Detail

} // namespace Tessra

