#pragma once

#include "base/math/Float4.h"

namespace Tessra {

// Three colour channels in one 16-byte SIMD word; the fourth lane is free for the user. The derived
// type names the colour space, so colours of different spaces never mix by accident. Results of
// the operations carry 0 in the fourth lane.
template <typename Derived>
struct alignas(16) ColorTriple {
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
    float w = 0.f;

    constexpr ColorTriple() noexcept = default;
    constexpr explicit ColorTriple(const float value) noexcept : r(value), g(value), b(value) {}
    constexpr ColorTriple(const float r, const float g, const float b) noexcept : r(r), g(g), b(b) {}

    Float4 toFloat4() const noexcept { return _mm_load_ps(&r); }

    static Derived fromFloat4(const Float4& value) noexcept {
        Derived result;
        _mm_store_ps(&result.r, _mm_blend_ps(value, _mm_setzero_ps(), 0x8));
        return result;
    }

    // The mean of the three channels.
    constexpr float average() const noexcept { return (r + g + b) * (1.f / 3.f); }

    constexpr float maxComponent() const noexcept {
        const float rg = r > g ? r : g;
        return rg > b ? rg : b;
    }

    friend constexpr Derived operator+(const Derived& a, const Derived& c) noexcept {
        return {a.r + c.r, a.g + c.g, a.b + c.b};
    }

    friend constexpr Derived operator-(const Derived& a, const Derived& c) noexcept {
        return {a.r - c.r, a.g - c.g, a.b - c.b};
    }

    // Channel by channel.
    friend constexpr Derived operator*(const Derived& a, const Derived& c) noexcept {
        return {a.r * c.r, a.g * c.g, a.b * c.b};
    }

    friend constexpr Derived operator*(const Derived& a, const float factor) noexcept {
        return {a.r * factor, a.g * factor, a.b * factor};
    }

    friend constexpr Derived operator*(const float factor, const Derived& a) noexcept {
        return {factor * a.r, factor * a.g, factor * a.b};
    }

    friend constexpr Derived operator/(const Derived& a, const float divisor) noexcept {
        return {a.r / divisor, a.g / divisor, a.b / divisor};
    }

    friend constexpr bool operator==(const Derived& a, const Derived& c) noexcept {
        return a.r == c.r && a.g == c.g && a.b == c.b;
    }

    // (1 - f) a + f c, channel by channel.
    friend constexpr Derived lerp(const Derived& a, const Derived& c, const float f) noexcept {
        const float h = 1.f - f;
        return {h * a.r + f * c.r, h * a.g + f * c.g, h * a.b + f * c.b};
    }
};

} // namespace Tessra
