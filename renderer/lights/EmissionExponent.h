#pragma once

#include <cmath>

namespace Tessra {

// The cosine-power exponent of an emission lobe of the given glossiness: 0 (diffuse) at 0, 9999 at
// 1, rising steeply towards 1.
inline float glossinessExponent(float const glossiness) noexcept {
    return std::pow(glossiness, 10.f) * 9999.f;
}

// The exponent of the cosine lobe whose mean cosine is `meanCosine` (for an IES profile, its mean
// cosine about its mean direction); 0 where no lobe has it.
inline float meanCosineExponent(float const meanCosine) noexcept {
    return std::fmax(0.f, (1.f - 2.f * meanCosine) / (meanCosine - 1.f));
}

} // namespace Tessra
