#pragma once

#include "renderer/structs/Dir.h"

namespace Tessra {

// A 3x3 matrix as three rows of four floats; lanes 0 to 2 of each row are the matrix, lane 3 is
// free for the user (operations give 0 there).
class Matrix33 {
public:
    // The zero matrix.
    constexpr Matrix33() noexcept = default;

    constexpr Matrix33(const Float4& row0, const Float4& row1, const Float4& row2) noexcept
        : mRows{row0, row1, row2} {}

    // The matrix whose columns are the three directions.
    static constexpr Matrix33 fromColumns(const Dir& c0, const Dir& c1, const Dir& c2) noexcept {
        return Matrix33(Float4(c0.x, c1.x, c2.x, 0.f), Float4(c0.y, c1.y, c2.y, 0.f),
                        Float4(c0.z, c1.z, c2.z, 0.f));
    }

    static const Matrix33 IDENTITY;

    constexpr const Float4& operator[](const int row) const noexcept { return mRows[row]; }
    constexpr Float4& operator[](const int row) noexcept { return mRows[row]; }

    Dir column(const int index) const noexcept {
        return {mRows[0][index], mRows[1][index], mRows[2][index]};
    }

    // M v: lane r of the result is row r . v.
    Dir operator*(const Dir& v) const noexcept {
        const Float4 value = toFloat4(v);
        return {dot3(mRows[0], value)[0], dot3(mRows[1], value)[0], dot3(mRows[2], value)[0]};
    }

    Matrix33 transposed() const noexcept { return fromColumns(row(0), row(1), row(2)); }

    float determinant() const noexcept {
        return dot3(mRows[0], cross3(mRows[1], mRows[2]))[0];
    }

    // a * b applies b first, then a.
    friend Matrix33 operator*(const Matrix33& a, const Matrix33& b) noexcept {
        Matrix33 result;
        for (int r = 0; r < 3; ++r) {
            const Float4& row = a.mRows[r];
            Float4 product = b.mRows[0] * Float4(row[0]);
            product += b.mRows[1] * Float4(row[1]);
            product += b.mRows[2] * Float4(row[2]);
            result.mRows[r] = clearLane3(product);
        }
        return result;
    }

    // (1 - f) a + f b, element by element.
    friend Matrix33 lerp(const Matrix33& a, const Matrix33& b, const float f) noexcept {
        const Float4 g(1.f - f), h(f);
        return Matrix33(a.mRows[0] * g + b.mRows[0] * h, a.mRows[1] * g + b.mRows[1] * h,
                        a.mRows[2] * g + b.mRows[2] * h);
    }

private:
    Dir row(const int index) const noexcept { return toDir(mRows[index]); }

    Float4 mRows[3];
};

inline constexpr Matrix33 Matrix33::IDENTITY{
    Float4(1.f, 0.f, 0.f, 0.f),
    Float4(0.f, 1.f, 0.f, 0.f),
    Float4(0.f, 0.f, 1.f, 0.f),
};

} // namespace Tessra
