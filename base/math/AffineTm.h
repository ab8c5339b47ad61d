#pragma once

#include "base/math/Float4.h"

namespace Tessra {

// An affine transform: three rows of four floats, the 3x3 linear part in lanes 0 to 2 of each row and
// the translation in lane 3. A point p maps to (row0 . (p, 1), row1 . (p, 1), row2 . (p, 1)).
class AffineTm {
public:
    // The zero transform.
    constexpr AffineTm() noexcept = default;

    constexpr AffineTm(const Float4& row0, const Float4& row1, const Float4& row2) noexcept
        : mRows{row0, row1, row2} {}

    // Rows (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0).
    static const AffineTm IDENTITY;

    constexpr const Float4& operator[](const int row) const noexcept {
        return mRows[row];
    }

    constexpr Float4& operator[](const int row) noexcept {
        return mRows[row];
    }

    // Lanes 0 to 2 of the point are transformed, lane 3 is ignored; lane 3 of the result is 0.
    Float4 transformPoint(const Float4& point) const noexcept;

    // The inverse transform, in single precision. A singular linear part gives non-finite lanes.
    AffineTm inverse() const noexcept;

    // a * b applies b first, then a.
    friend AffineTm operator*(const AffineTm& a, const AffineTm& b) noexcept;

private:
    Float4 mRows[3];
};

inline Float4 AffineTm::transformPoint(const Float4& point) const noexcept {
    // Each lane r of the result is ((m[r][0] * x + m[r][1] * y) + m[r][2] * z) + m[r][3].
    __m128 column0 = mRows[0];
    __m128 column1 = mRows[1];
    __m128 column2 = mRows[2];
    __m128 column3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(column0, column1, column2, column3);
    __m128 result = _mm_mul_ps(column0, _mm_set1_ps(point[0]));
    result = _mm_add_ps(result, _mm_mul_ps(column1, _mm_set1_ps(point[1])));
    result = _mm_add_ps(result, _mm_mul_ps(column2, _mm_set1_ps(point[2])));
    return _mm_add_ps(result, column3);
}

inline AffineTm operator*(const AffineTm& a, const AffineTm& b) noexcept {
    AffineTm result;
    for (int r = 0; r < 3; ++r) {
        const Float4& row = a.mRows[r];
        Float4 product = b.mRows[0] * Float4(row[0]);
        product += b.mRows[1] * Float4(row[1]);
        product += b.mRows[2] * Float4(row[2]);
        result.mRows[r] = product + Float4(0.f, 0.f, 0.f, row[3]);
    }
    return result;
}

inline AffineTm AffineTm::inverse() const noexcept {
    const float a = mRows[0][0], b = mRows[0][1], c = mRows[0][2];
    const float d = mRows[1][0], e = mRows[1][1], f = mRows[1][2];
    const float g = mRows[2][0], h = mRows[2][1], i = mRows[2][2];

    // The adjugate, row by row.
    const float a00 = e * i - f * h, a01 = c * h - b * i, a02 = b * f - c * e;
    const float a10 = f * g - d * i, a11 = a * i - c * g, a12 = c * d - a * f;
    const float a20 = d * h - e * g, a21 = b * g - a * h, a22 = a * e - b * d;
    const float invDet = 1.f / (a * a00 + b * a10 + c * a20);

    const Float4 linear[3] = {
        Float4(a00, a01, a02, 0.f) * Float4(invDet),
        Float4(a10, a11, a12, 0.f) * Float4(invDet),
        Float4(a20, a21, a22, 0.f) * Float4(invDet),
    };
    const Float4 translation(mRows[0][3], mRows[1][3], mRows[2][3], 0.f);
    const AffineTm linearInverse(linear[0], linear[1], linear[2]);
    const Float4 moved = linearInverse.transformPoint(translation);
    return AffineTm(linear[0] - Float4(0.f, 0.f, 0.f, moved[0]),
                    linear[1] - Float4(0.f, 0.f, 0.f, moved[1]),
                    linear[2] - Float4(0.f, 0.f, 0.f, moved[2]));
}

} // namespace Tessra
