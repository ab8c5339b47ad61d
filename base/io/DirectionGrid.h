#pragma once

#include "base/math/Dir.h"
#include "base/math/Float4.h"
#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"

#include <cmath>

namespace Tessra::Detail {

// The sampling grid over the sphere of a direction distribution: columns equally spaced in azimuth,
// rows equally spaced in z, so that every cell covers the same solid angle.

struct GridColumn {
    float sin = 0.f;
    float cos = 0.f;
};

struct GridRow {
    // The row's position from the top (0) to the bottom (1) of the sphere.
    float t = 0.f;
    float z = 0.f;
    float radius = 0.f;
};

inline GridColumn gridColumn(const int column, const int columnCount) {
    const float azimuth = ((float(column) + 0.5f) * (1.f / float(columnCount))) * Math::TWO_PI;
    const auto [sine, cosine] = sincos(Float4(azimuth));
    return {sine[0], cosine[0]};
}

inline GridRow gridRow(const int row, const int rowCount) {
    const float t = (float(row) + 0.5f) * (1.f / float(rowCount));
    const float z = t * -2.f + 1.f;
    return {t, z, std::sqrt(1.f - z * z)};
}

inline Dir gridDirection(const GridColumn& column, const GridRow& row) {
    return Dir(column.cos * row.radius, column.sin * row.radius, row.z);
}

} // namespace Tessra::Detail
