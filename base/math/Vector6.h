/*
 * Keeps six floats in a plain array reached by an index from 0 to 5, which the caller must keep in
 * range.
 */
#pragma once

namespace Tessra {

// Six floats, zero unless set.
struct Vector6 {
    float values[6] = {};

    static const Vector6 ZERO;

    constexpr float& operator[](const int index) noexcept {
        return values[index];
    }

    constexpr float operator[](const int index) const noexcept {
        return values[index];
    }

    friend constexpr bool operator==(const Vector6&, const Vector6&) noexcept = default;
};

} // namespace Tessra
