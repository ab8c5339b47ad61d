#pragma once

namespace Tessra {

// A direction of three floats in one 16-byte SIMD word; the fourth lane is free for the user.
struct alignas(16) Dir {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    float w = 0.f;

    constexpr Dir() noexcept = default;
    constexpr Dir(const float x, const float y, const float z) noexcept : x(x), y(y), z(z) {}

    friend constexpr bool operator==(const Dir& a, const Dir& b) noexcept {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

static_assert(sizeof(Dir) == 16 && alignof(Dir) == 16);

// The dot product of the three components, summed from x to z.
constexpr float dot(const Dir& a, const Dir& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace Tessra
