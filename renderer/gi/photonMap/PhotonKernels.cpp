#include "renderer/gi/photonMap/PhotonKernels.h"

#include "base/common/Exception.h"

#include <cmath>

namespace Tessra {

namespace {

// Single-precision 1/pi, 3/pi, 2/pi and 1/(2 pi).
constexpr float INV_PI = 0.31830987f;
constexpr float THREE_OVER_PI = 0.95492965f;
constexpr float TWO_OVER_PI = 0.63661975f;
constexpr float INV_TWO_PI = 0.15915494f;

} // namespace

float photonKernelWeight(unsigned int const kernel, float const distance, float const radius) {
    float const t = distance / radius;
    switch (kernel) {
    case 0:
        return INV_PI;
    case 1:
        return (radius - distance) * THREE_OVER_PI / radius;
    case 2:
        return (1.f - t * t) * TWO_OVER_PI;
    case 3: {
        float const s = 1.f - t * t;
        return s * s * THREE_OVER_PI;
    }
    case 4:
        return std::exp(-0.5f * t * t) * INV_TWO_PI;
    default:
        STOP;
    }
}

} // namespace Tessra
