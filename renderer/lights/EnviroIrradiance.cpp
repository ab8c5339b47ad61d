/*
 * Condenses an environment bitmap into a symmetric 4x4 matrix from which the irradiance at any
 * normal follows without touching the bitmap again. fromBitmap projects the pixels' luminance onto
 * the nine spherical harmonics of bands 0 to 2 and packs the coefficients into mRows. It relies on
 * the layout of renderEnviroBitmap: contiguous columns, pixels of equal solid angle and negated
 * lookup directions. irradiance and surfaceBound then evaluate the matrix as a quadratic form in
 * the normal.
 */
#include "renderer/lights/EnviroIrradiance.h"

#include "base/common/Array.h"
#include "renderer/lights/EnviroMapping.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Tessra {

namespace {

// The dot product of all four lanes.
float dot4(Float4 const& a, Float4 const& b) noexcept {
    // In the mask, the high nibble multiplies all four lanes and the low nibble puts the sum into
    // lane 0, which is the lane read back.
    return _mm_cvtss_f32(_mm_dp_ps(a, b, 0xf1));
}

} // namespace

EnviroIrradiance::EnviroIrradiance() noexcept {
    // A default-constructed object answers NaN, which sets it apart from a black environment.
    Float4 const nan(std::numeric_limits<float>::quiet_NaN());
    for (Float4& row : mRows) {
        row = nan;
    }
    mRow3Twice = nan;
}

EnviroIrradiance EnviroIrradiance::fromBitmap(Bitmap<WideRGB, true> const& bitmap) {
    // An empty bitmap gives zero sizes, so the loops are skipped and the matrix comes out all
    // zero, not NaN.
    int const width = bitmap.pixelCount() > 0 ? bitmap.width() : 0;
    int const height = bitmap.pixelCount() > 0 ? bitmap.height() : 0;
    Array<float> rowZ;
    Array<float> rowS;
    rowZ.resize(height, false);
    rowS.resize(height, false);
    for (int y = 0; y < height; ++y) {
        rowZ[y] = 1.f - 2.f * (float(y) + 0.5f) / float(height);
        rowS[y] = std::sqrt(std::max(0.f, 1.f - rowZ[y] * rowZ[y]));
    }
    float l00 = 0.f, l1m1 = 0.f, l10 = 0.f, l11 = 0.f, l2m2 = 0.f, l2m1 = 0.f, l20 = 0.f, l21 = 0.f, l22 = 0.f;
    float const solidAngle = width > 0 ? EnviroMath::FOUR_PI / (float(width) * float(height)) : 0.f;
    for (int x = 0; x < width; ++x) {
        auto const [sinPhi, cosPhi] = LightMath::sinCos(EnviroMath::TWO_PI * (float(x) + 0.5f) / float(width));
        WideRGB const* const column = bitmap.data() + std::int64_t(x) * height;
        for (int y = 0; y < height; ++y) {
            // The lookup direction of the pixel.
            float const ox = -rowS[y] * cosPhi;
            float const oy = -rowS[y] * sinPhi;
            float const oz = -rowZ[y];
            float const w = EnviroMath::luminance(column[y]) * solidAngle;
            l00 += 0.2820948f * w;
            l1m1 += 0.48860252f * oy * w;
            l10 += 0.48860252f * oz * w;
            l11 += 0.48860252f * ox * w;
            l2m2 += 1.0925485f * ox * oy * w;
            l2m1 += 1.0925485f * oy * oz * w;
            l20 += 0.31539157f * (3.f * oz * oz - 1.f) * w;
            l21 += 1.0925485f * ox * oz * w;
            l22 += 0.54627424f * (ox * ox - oy * oy) * w;
        }
    }
    // These factors include the cosine weighting of irradiance. For a constant luminance of 1, l00
    // is 0.2820948 * 4 pi = 3.5449 and the other sums cancel up to discretization, so C4 * l00
    // gives about pi.
    constexpr float C1 = 0.429043f;
    constexpr float C2 = 0.511664f;
    constexpr float C3 = 0.743125f;
    constexpr float C4 = 0.886227f;
    constexpr float C5 = 0.247708f;
    EnviroIrradiance result;
    result.mRows[0] = Float4(C1 * l22, C1 * l2m2, C1 * l21, C2 * l11);
    result.mRows[1] = Float4(C1 * l2m2, -C1 * l22, C1 * l2m1, C2 * l1m1);
    result.mRows[2] = Float4(C1 * l21, C1 * l2m1, C3 * l20, C2 * l10);
    result.mRows[3] = Float4(C2 * l11, C2 * l1m1, C2 * l10, C4 * l00 - C5 * l20);
    result.mRow3Twice = result.mRows[3] * Float4(2.f);
    return result;
}

float EnviroIrradiance::irradiance(Dir const& normal) const noexcept {
    // The 1 in the last lane brings the linear and constant terms into the same product; mixed
    // terms such as x * y count twice, through two mirrored entries.
    Float4 const m(normal.x, normal.y, normal.z, 1.f);
    Float4 const product(dot4(mRows[0], m), dot4(mRows[1], m), dot4(mRows[2], m), dot4(mRows[3], m));
    return dot4(m, product);
}

float EnviroIrradiance::surfaceBound(Dir const& normal, ShadingPtType const type) const noexcept {
    Float4 const m(normal.x, normal.y, normal.z, 1.f);
    Float4 const product(dot4(mRows[0], m), dot4(mRows[1], m), dot4(mRows[2], m), dot4(mRows[3], m));
    float const front = dot4(m, product);
    if (type == FrontSide) {
        return front;
    }
    // (n, -1) stands for the opposite normal (-n, 1), because a quadratic form ignores a common
    // sign.
    Float4 const flipped(normal.x, normal.y, normal.z, -1.f);
    // Flipping the last lane changes the matrix product by twice the last column, which by
    // symmetry is the last row. The back side therefore costs one more dot product instead of
    // five, and breaking the symmetry of mRows would make it wrong.
    float const back = dot4(flipped, product - mRow3Twice);
    return (front + back) * 0.5f;
}

} // namespace Tessra
