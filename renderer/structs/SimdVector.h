#pragma once

#include "base/math/Float4.h"

// Three-component vector operations on the first three lanes of a Float4. The fourth lane of a
// result is whatever the lane-wise operation gives it unless a function says otherwise.
namespace Tessra {

// The sum of the products of lanes 0 to 2, as ((x * x') + (y * y')) + (z * z'), in every lane.
inline Float4 dot3(const Float4& a, const Float4& b) noexcept {
    return _mm_dp_ps(a, b, 0x7f);
}

// a x b on lanes 0 to 2; lane 3 is 0 when both inputs have a finite lane 3.
inline Float4 cross3(const Float4& a, const Float4& b) noexcept {
    const __m128 aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 product = _mm_sub_ps(_mm_mul_ps(a, bYzx), _mm_mul_ps(aYzx, b));
    return _mm_shuffle_ps(product, product, _MM_SHUFFLE(3, 0, 2, 1));
}

// Lane i of the result is lane i of `whenSet` where lane i of the mask has its sign bit set.
inline Float4 select(const Float4& mask, const Float4& whenSet, const Float4& otherwise) noexcept {
    return _mm_blendv_ps(otherwise, whenSet, mask);
}

// Lanes 0 to 2 of `xyz` with lane 3 taken from `w`.
inline Float4 withLane3(const Float4& xyz, const Float4& w) noexcept {
    return _mm_blend_ps(xyz, w, 0x8);
}

// Lanes 0 to 2 of the value, lane 3 set to 0.
inline Float4 clearLane3(const Float4& value) noexcept {
    return _mm_blend_ps(value, _mm_setzero_ps(), 0x8);
}

inline Float4 abs(const Float4& value) noexcept {
    return _mm_andnot_ps(_mm_set1_ps(-0.f), value);
}

inline Float4 sqrt(const Float4& value) noexcept {
    return _mm_sqrt_ps(value);
}

inline Float4 broadcast(const Float4& value, const int lane) noexcept {
    switch (lane) {
    case 0:
        return _mm_shuffle_ps(value, value, _MM_SHUFFLE(0, 0, 0, 0));
    case 1:
        return _mm_shuffle_ps(value, value, _MM_SHUFFLE(1, 1, 1, 1));
    case 2:
        return _mm_shuffle_ps(value, value, _MM_SHUFFLE(2, 2, 2, 2));
    default:
        return _mm_shuffle_ps(value, value, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

// Lane-wise comparisons giving all-ones lanes where they hold.
inline Float4 lessThan(const Float4& a, const Float4& b) noexcept {
    return _mm_cmplt_ps(a, b);
}

inline Float4 lessEqual(const Float4& a, const Float4& b) noexcept {
    return _mm_cmple_ps(a, b);
}

// Bit i of the result is the sign bit of lane i.
inline int signMask(const Float4& value) noexcept {
    return _mm_movemask_ps(value);
}

// The unit vector along lanes 0 to 2 with an exact square root and division; lane 3 becomes 0.
inline Float4 normalize3(const Float4& value) noexcept {
    const Float4 xyz = clearLane3(value);
    return xyz / sqrt(dot3(xyz, xyz));
}

} // namespace Tessra
