#pragma once

#include "renderer/structs/Pos.h"

#include <limits>

namespace Tessra {

// A box given by its minimum and maximum corners. The empty box has +infinity as minimum and
// -infinity as maximum, so that adding a point to it gives the box of that point alone. The corner
// type needs componentMin and componentMax.
template <typename T = Pos>
struct BoundingBox {
    T minimum;
    T maximum;

    static constexpr BoundingBox empty() noexcept {
        constexpr float INF = std::numeric_limits<float>::infinity();
        return {T(INF, INF, INF), T(-INF, -INF, -INF)};
    }

    constexpr bool isEmpty() const noexcept {
        return !(minimum.x <= maximum.x && minimum.y <= maximum.y && minimum.z <= maximum.z);
    }

    constexpr void add(const T& point) noexcept {
        minimum = componentMin(minimum, point);
        maximum = componentMax(maximum, point);
    }

    constexpr void add(const BoundingBox& other) noexcept {
        minimum = componentMin(minimum, other.minimum);
        maximum = componentMax(maximum, other.maximum);
    }

    // Whether the point lies in the closed box.
    constexpr bool contains(const T& point) const noexcept {
        return minimum.x <= point.x && point.x <= maximum.x && minimum.y <= point.y && point.y <= maximum.y &&
               minimum.z <= point.z && point.z <= maximum.z;
    }

    friend constexpr bool operator==(const BoundingBox& a, const BoundingBox& b) noexcept {
        return a.minimum == b.minimum && a.maximum == b.maximum;
    }
};

} // namespace Tessra
