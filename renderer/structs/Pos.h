#pragma once

#include "renderer/structs/Dir.h"

namespace Tessra {

// A point of three floats in one 16-byte SIMD word; the fourth lane is free for the user.
struct alignas(16) Pos {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    float w = 0.f;

    constexpr Pos() noexcept = default;
    constexpr Pos(const float x, const float y, const float z) noexcept : x(x), y(y), z(z) {}

    friend constexpr bool operator==(const Pos& a, const Pos& b) noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

static_assert(sizeof(Pos) == 16 && alignof(Pos) == 16);

inline Float4 toFloat4(const Pos& value) noexcept {
    return _mm_load_ps(&value.x);
}

// Lanes 0 to 2 of the word; lane 3 of the point is 0.
inline Pos toPos(const Float4& value) noexcept {
    Pos result;
    _mm_store_ps(&result.x, clearLane3(value));
    return result;
}

constexpr Pos operator+(const Pos& p, const Dir& d) noexcept {
    return {p.x + d.x, p.y + d.y, p.z + d.z};
}

constexpr Pos operator-(const Pos& p, const Dir& d) noexcept {
    return {p.x - d.x, p.y - d.y, p.z - d.z};
}

constexpr Dir operator-(const Pos& a, const Pos& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The position vector of the point: its offset from the origin.
constexpr Dir toDir(const Pos& p) noexcept {
    return {p.x, p.y, p.z};
}

constexpr Pos toPos(const Dir& d) noexcept {
    return {d.x, d.y, d.z};
}

// (1 - f) a + f b, component by component.
constexpr Pos lerp(const Pos& a, const Pos& b, const float f) noexcept {
    const float g = 1.f - f;
    return {g * a.x + f * b.x, g * a.y + f * b.y, g * a.z + f * b.z};
}

constexpr Pos componentMin(const Pos& a, const Pos& b) noexcept {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}

constexpr Pos componentMax(const Pos& a, const Pos& b) noexcept {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

} // namespace Tessra
