#pragma once

#include "base/math/AffineTm.h"

namespace Tessra {

// The colour mapping of a render session, rebuilt from the post-processing settings each frame.
struct ColorMapping {
    // Colour adaptation with exposure and tint, and its affine inverse.
    AffineTm forward = AffineTm::IDENTITY;
    AffineTm inverse = AffineTm::IDENTITY;
    float exposure = 1.f;
    // 1 / (highlight compression)^2.
    float highlight = 1.f;
    // 1 / gamma.
    float gammaExponent = 1.f;
    // -contrast.
    float contrastSlope = -1.f;
    // A = 0.5 / (0.5 - 1 / (e^(contrast/2) + 1)) and B = 0.5 - A / 2.
    float contrastScale = 1.f;
    float contrastOffset = 0.f;
    // On when the contrast is not 1.
    bool contrastOn = false;
};

} // namespace Tessra
