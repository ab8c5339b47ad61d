#pragma once

#include "renderer/structs/Pos.h"

#include <limits>

namespace Tessra {

// A half line: distances along it are in units of the direction's length, which need not be 1.
struct Ray {
    Pos origin;
    Dir direction;

    constexpr Ray() noexcept = default;
    constexpr Ray(const Pos& origin, const Dir& direction) noexcept : origin(origin), direction(direction) {}

    constexpr Pos at(const float distance) const noexcept { return origin + direction * distance; }
};

// A ray with an open interval (tNear, tFar) of accepted hit distances and the self-intersection
// distance `bias` that widens the near limit.
struct LimitedRay : Ray {
    float tNear = 0.f;
    float tFar = std::numeric_limits<float>::infinity();
    float bias = 0.f;

    constexpr LimitedRay() noexcept = default;
    constexpr LimitedRay(const Ray& ray, const float tNear, const float tFar, const float bias = 0.f) noexcept
        : Ray(ray), tNear(tNear), tFar(tFar), bias(bias) {}
};

} // namespace Tessra
