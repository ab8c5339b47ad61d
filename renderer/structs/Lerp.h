#pragma once

#include "base/math/AffineTm.h"

// Linear blends of the scalar and transform values that AnimatedType samples; the vector and
// colour types bring their own lerp beside their definitions.
namespace Tessra {

// (1 - f) a + f b.
constexpr float lerp(const float a, const float b, const float f) noexcept {
    return (1.f - f) * a + f * b;
}

// (1 - f) a + f b, element by element.
inline AffineTm lerp(const AffineTm& a, const AffineTm& b, const float f) noexcept {
    const Float4 g(1.f - f), h(f);
    return AffineTm(a[0] * g + b[0] * h, a[1] * g + b[1] * h, a[2] * g + b[2] * h);
}

} // namespace Tessra
