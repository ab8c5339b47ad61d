#pragma once

#include <smmintrin.h>

namespace Tessra {

// Four single-precision lanes in one SSE register. Every operation works lane by lane.
class Float4 {
public:
    constexpr Float4() noexcept : mValue{0.f, 0.f, 0.f, 0.f} {}

    // All four lanes set to the same value.
    constexpr explicit Float4(const float value) noexcept : mValue{value, value, value, value} {}

    constexpr Float4(const float x, const float y, const float z, const float w) noexcept
        : mValue{x, y, z, w} {}

    constexpr Float4(const __m128 value) noexcept : mValue(value) {}

    constexpr operator __m128() const noexcept {
        return mValue;
    }

    // Lane 0 to 3.
    constexpr float operator[](const int lane) const noexcept {
        return mValue[lane];
    }

    Float4& operator+=(const Float4& other) noexcept {
        mValue = _mm_add_ps(mValue, other.mValue);
        return *this;
    }

    Float4& operator-=(const Float4& other) noexcept {
        mValue = _mm_sub_ps(mValue, other.mValue);
        return *this;
    }

    Float4& operator*=(const Float4& other) noexcept {
        mValue = _mm_mul_ps(mValue, other.mValue);
        return *this;
    }

    Float4& operator/=(const Float4& other) noexcept {
        mValue = _mm_div_ps(mValue, other.mValue);
        return *this;
    }

private:
    __m128 mValue;
};

static_assert(sizeof(Float4) == 16 && alignof(Float4) == 16);

inline Float4 operator+(const Float4& a, const Float4& b) noexcept {
    return _mm_add_ps(a, b);
}

inline Float4 operator-(const Float4& a, const Float4& b) noexcept {
    return _mm_sub_ps(a, b);
}

inline Float4 operator*(const Float4& a, const Float4& b) noexcept {
    return _mm_mul_ps(a, b);
}

inline Float4 operator/(const Float4& a, const Float4& b) noexcept {
    return _mm_div_ps(a, b);
}

// Flips the sign bit of every lane.
inline Float4 operator-(const Float4& a) noexcept {
    return _mm_xor_ps(a, _mm_set1_ps(-0.f));
}

// The processor's packed minimum and maximum: where a lane of either operand is not a number, the
// lane of the second operand is taken.
inline Float4 min(const Float4& a, const Float4& b) noexcept {
    return _mm_min_ps(a, b);
}

inline Float4 max(const Float4& a, const Float4& b) noexcept {
    return _mm_max_ps(a, b);
}

} // namespace Tessra
