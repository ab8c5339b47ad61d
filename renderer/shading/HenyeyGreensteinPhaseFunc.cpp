/*
 * Samples and evaluates the Henyey-Greenstein phase function for a batch of directions. sample
 * draws directions in proportion to the function, so each weight equals its density; transported
 * computes the same pair for given directions. Both must agree on the sign convention of the
 * angle.
 */
#include "renderer/shading/HenyeyGreensteinPhaseFunc.h"

#include "base/math/Float4Functions.h"
#include "base/math/MathConstants.h"
#include "renderer/raytracing/MediumStack.h"

#include <algorithm>
#include <cmath>

namespace Tessra {
namespace {

using Math::INV_FOUR_PI;
using Math::TWO_PI;

// The phase function's value for d = 1 + g^2 - 2 g cos(theta).
float phaseValue(float const g, float const d) {
    // For g = 0.5 straight ahead, d is 0.25 and the value is 6 times the isotropic one. The test
    // avoids dividing by zero when g and the cosine are both 1.
    return d > 0.f ? (1.f - g * g) * INV_FOUR_PI / (d * std::sqrt(d)) : 0.f;
}

void write(float const value, int const index, Iterator<WideRGB> const weights, Iterator<float> const densities) {
    weights[index] = WideRGB(value);
    densities[index] = value;
}

} // namespace

void HenyeyGreensteinPhaseFunc::sample(CachedMedium const& medium, Dir const wo, Iterator<Vector2 const> const u,
                                       int const count, Iterator<Dir> const directions,
                                       Iterator<WideRGB> const weights, Iterator<float> const densities) const {
    float const g = medium.meanCosine;
    // The general inversion below divides by 2g, so zero needs its own uniform sphere, which needs
    // no frame around wo.
    if (g == 0.f) {
        for (int i = 0; i < count; ++i) {
            float const cosTheta = 1.f - 2.f * u[i].x;
            float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
            auto const [sinPhi, cosPhi] = sincos(Float4(TWO_PI * u[i].y));
            directions[i] = Dir{cosPhi[0] * sinTheta, sinPhi[0] * sinTheta, cosTheta};
            write(INV_FOUR_PI, i, weights, densities);
        }
        return;
    }

    Dir const w = -wo;
    // A reference nearly parallel to w would make the cross product vanish and its normalization
    // fail.
    Dir const reference = std::abs(w.z) > 0.999f ? Dir{1.f, 0.f, 0.f} : Dir{0.f, 0.f, 1.f};
    Dir const axisU = normalize(cross(w, reference));
    Dir const axisV = normalize(cross(axisU, w));
    float const oneMinusG2 = 1.f - g * g;
    for (int i = 0; i < count; ++i) {
        float const s = oneMinusG2 / (1.f - g + 2.f * g * u[i].x);
        // With g = 0.5, u.x = 0 gives s = 1.5 and cosine -1, 0.5 gives 0.6875, and 1 gives 1.
        float const cosTheta = (1.f + g * g - s * s) / (2.f * g);
        // Rounding can push the cosine slightly past 1; the clamp keeps the root from becoming
        // NaN.
        float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
        auto const [sinPhi, cosPhi] = sincos(Float4(TWO_PI * u[i].y));
        directions[i] = axisV * (cosPhi[0] * sinTheta) + axisU * (sinPhi[0] * sinTheta) + w * cosTheta;
        write(phaseValue(g, 1.f + g * g - 2.f * g * cosTheta), i, weights, densities);
    }
}

void HenyeyGreensteinPhaseFunc::transported(CachedMedium const& medium, Dir const wo,
                                            Iterator<Dir const> const directions, int const count,
                                            Iterator<WideRGB> const weights, Iterator<float> const densities) const {
    float const g = medium.meanCosine;
    for (int i = 0; i < count; ++i) {
        // The angle is measured from -wo, so the dot product with wo flips the sign of the 2g
        // term.
        float const value = g == 0.f ? INV_FOUR_PI : phaseValue(g, 1.f + g * g + 2.f * g * dot(directions[i], wo));
        write(value, i, weights, densities);
    }
}

} // namespace Tessra
