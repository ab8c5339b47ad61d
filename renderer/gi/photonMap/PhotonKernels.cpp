/*
 * Computes the weight of one gathered photon from its distance relative to the gather radius,
 * which must be above zero.
 */
#include "renderer/gi/photonMap/PhotonKernels.h"

#include "base/common/Exception.h"
#include "base/math/MathConstants.h"

#include <cmath>

namespace Tessra {

float photonKernelWeight(unsigned int const kernel, float const distance, float const radius) {
    float const t = distance / radius;
    switch (kernel) {
    case 0:
        return Math::INV_PI;
    case 1:
        return (radius - distance) * Math::THREE_OVER_PI / radius;
    case 2:
        return (1.f - t * t) * Math::TWO_OVER_PI;
    case 3: {
        // At t = 0.5, s is 0.75. Beyond t = 1 squaring would make the weight rise again.
        float const s = 1.f - t * t;
        return s * s * Math::THREE_OVER_PI;
    }
    case 4:
        return std::exp(-0.5f * t * t) * Math::INV_TWO_PI;
    default:
        STOP;
    }
}

} // namespace Tessra
