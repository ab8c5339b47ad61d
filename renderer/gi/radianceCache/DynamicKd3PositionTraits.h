/*
 * Gives the kd-tree access to a position by axis number, where anything but 0 or 1 means z, and
 * its squared distance.
 */
#pragma once

#include "renderer/structs/BoundingBox.h"
#include "renderer/structs/Pos.h"

namespace Tessra {

// The point type of a dynamic kd-tree over positions in three dimensions.
struct DynamicKd3PositionTraits {
    using Point = Pos;

    static float coordinate(Pos const& point, int const axis) noexcept {
        return axis == 0 ? point.x : axis == 1 ? point.y : point.z;
    }

    static void setCoordinate(Pos& point, int const axis, float const value) noexcept {
        (axis == 0 ? point.x : axis == 1 ? point.y : point.z) = value;
    }

    static float distanceSquared(Pos const& a, Pos const& b) noexcept {
        float const dx = a.x - b.x;
        float const dy = a.y - b.y;
        float const dz = a.z - b.z;
        // The packed search adds its SSE lanes in this order too; another order could round
        // differently and change which points are kept.
        return dx * dx + dy * dy + dz * dz;
    }
};

} // namespace Tessra
