/*
 * Keeps five floats in a plain array reached by an index from 0 to 4, which the caller must keep
 * in range.
 */
#pragma once

namespace Tessra {

// Five floats, zero unless set.
struct Vector5 {
    float values[5] = {};

    static const Vector5 ZERO;

    constexpr float& operator[](const int index) noexcept {
        return values[index];
    }

    constexpr float operator[](const int index) const noexcept {
        return values[index];
    }

    friend constexpr bool operator==(const Vector5&, const Vector5&) noexcept = default;
};

} // namespace Tessra
