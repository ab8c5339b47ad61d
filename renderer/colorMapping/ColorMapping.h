#pragma once

#include "base/math/AffineTm.h"
#include "base/math/Float4.h"
#include "base/math/Float4Functions.h"
#include "renderer/colorMapping/PostProcessData.h"

#include <cmath>

namespace Tessra {

// The precomputed mapping of a linear, scene-referred colour to its display value: white balance,
// exposure and tint as one matrix, then highlight compression, an optional contrast curve and
// gamma. A plain value, copied whole; the frame buffer and each render session hold one.
class ColorMapping {
public:
    // The identity mapping: no matrix, no highlight compression, no contrast curve, gamma 1.
    ColorMapping() noexcept;

    explicit ColorMapping(PostProcessData const& data);

    // The display value of a linear colour in lanes 0 to 2 (lane 3 is ignored). Every lane of the
    // result is at least 0; lane 3 carries no colour.
    Float4 map(Float4 const& value) const noexcept {
        Float4 const linear = max(Float4(0.f), colorMatrix.transformPoint(value));
        return mapNonLinear(linear);
    }

    // The steps after the matrix (highlight compression, contrast, gamma) on a value that the
    // matrix has already mapped and clamped at 0.
    Float4 mapNonLinear(Float4 const& linear) const noexcept {
        Float4 const h = (linear * Float4(highlightFactor) + Float4(1.f)) * linear / (linear + Float4(1.f));
        Float4 curved = h;
        if (contrastEnabled) {
            Float4 const e = exp(Float4(contrastSlope) * (h - Float4(0.5f)));
            Float4 const s = Float4(contrastOffset) + Float4(contrastScale) * (Float4(1.f) / (e + Float4(1.f)));
            // Values above 1 pass the curve unchanged; a lane that is not a number takes the curve.
            curved = _mm_blendv_ps(s, h, _mm_cmpgt_ps(h, Float4(1.f)));
        }
        Float4 g = max(Float4(0.f), curved);
        if (invGamma != 1.f) {
            double const exponent = invGamma;
            // Lane 3 is 0 after the matrix, and 0 to a positive power stays 0.
            float const w = g[3] == 0.f && exponent > 0.0 ? 0.f : float(std::pow(double(g[3]), exponent));
            g = Float4(float(std::pow(double(g[0]), exponent)), float(std::pow(double(g[1]), exponent)),
                       float(std::pow(double(g[2]), exponent)), w);
        }
        return max(Float4(0.f), g);
    }

    // White balance, then exposure times the tint per row.
    AffineTm colorMatrix;
    // The affine inverse of colorMatrix, for undoing the mapping.
    AffineTm inverseColorMatrix;
    // The mean length of colorMatrix's three rows (over their linear parts); divides display-referred
    // limits into linear radiance.
    float matrixScale = 1.f;
    // The linear exposure multiplier.
    float exposure = 1.f;
    // 1 / highlightCompression^2.
    float highlightFactor = 1.f;
    // 1 / gamma.
    float invGamma = 1.f;
    // -contrast.
    float contrastSlope = -1.f;
    // K and B of the contrast curve K / (e^(-contrast (h - 0.5)) + 1) + B, which maps 0, 0.5 and 1 to
    // themselves.
    float contrastScale = 1.f;
    float contrastOffset = 0.f;
    // contrast != 1 (also when contrast is not a number).
    bool contrastEnabled = false;

private:
    void setContrast(float contrast) noexcept;
};

} // namespace Tessra
