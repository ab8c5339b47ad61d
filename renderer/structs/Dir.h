#pragma once

#include "base/math/Dir.h"
#include "renderer/structs/SimdVector.h"

#include <cmath>

// Arithmetic of the base library's direction type for the rendering core. The fourth lane of a
// result is 0.
namespace Tessra {

inline Float4 toFloat4(const Dir& value) noexcept {
    return _mm_load_ps(&value.x);
}

// Lanes 0 to 2 of the word; lane 3 of the direction is 0.
inline Dir toDir(const Float4& value) noexcept {
    Dir result;
    _mm_store_ps(&result.x, clearLane3(value));
    return result;
}

constexpr Dir operator+(const Dir& a, const Dir& b) noexcept {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

constexpr Dir operator-(const Dir& a, const Dir& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

constexpr Dir operator-(const Dir& a) noexcept {
    return {-a.x, -a.y, -a.z};
}

constexpr Dir operator*(const Dir& a, const float factor) noexcept {
    return {a.x * factor, a.y * factor, a.z * factor};
}

constexpr Dir operator*(const float factor, const Dir& a) noexcept {
    return {factor * a.x, factor * a.y, factor * a.z};
}

constexpr Dir operator/(const Dir& a, const float divisor) noexcept {
    return {a.x / divisor, a.y / divisor, a.z / divisor};
}

constexpr Dir cross(const Dir& a, const Dir& b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(const Dir& a) noexcept {
    return std::sqrt(dot(a, a));
}

// The direction divided by its length (exact square root and division).
inline Dir normalize(const Dir& a) noexcept {
    return a / length(a);
}

// Whether every component is a finite number (a light at infinity has a NaN normal).
inline bool isFinite(const Dir& a) noexcept {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// (1 - f) a + f b, component by component.
constexpr Dir lerp(const Dir& a, const Dir& b, const float f) noexcept {
    return (1.f - f) * a + f * b;
}

} // namespace Tessra
