/*
 * Holds a pair of floats with the arithmetic that formulas on them need. The compound operators
 * change the object in place; the binary ones built on them take one vector by value, work on that
 * copy and leave the caller's operands as they were.
 */
#pragma once

namespace Tessra {

// Two floats: an image position, a texture coordinate pair or a pair of random numbers.
struct Vector2 {
    float x = 0.f;
    float y = 0.f;

    constexpr Vector2() noexcept = default;
    constexpr Vector2(const float x, const float y) noexcept : x(x), y(y) {}

    // Only declared here, because the type is still incomplete inside its own body; both constants
    // need a definition outside the class.
    static const Vector2 ZERO;
    static const Vector2 ONE;

    constexpr Vector2& operator+=(const Vector2& other) noexcept {
        x += other.x;
        y += other.y;
        return *this;
    }

    constexpr Vector2& operator-=(const Vector2& other) noexcept {
        x -= other.x;
        y -= other.y;
        return *this;
    }

    constexpr Vector2& operator*=(const float factor) noexcept {
        x *= factor;
        y *= factor;
        return *this;
    }

    friend constexpr Vector2 operator+(Vector2 a, const Vector2& b) noexcept {
        return a += b;
    }

    friend constexpr Vector2 operator-(Vector2 a, const Vector2& b) noexcept {
        return a -= b;
    }

    friend constexpr Vector2 operator*(Vector2 a, const float factor) noexcept {
        return a *= factor;
    }

    friend constexpr Vector2 operator*(const float factor, Vector2 a) noexcept {
        return a *= factor;
    }

    // Component by component.
    friend constexpr Vector2 operator*(const Vector2& a, const Vector2& b) noexcept {
        return {a.x * b.x, a.y * b.y};
    }

    // Compares exactly, without a tolerance: 0 equals -0, and a vector with a not-a-number
    // component differs even from itself.
    friend constexpr bool operator==(const Vector2&, const Vector2&) noexcept = default;
};

} // namespace Tessra
