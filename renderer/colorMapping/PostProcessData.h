#pragma once

#include "renderer/structs/Rgb.h"

namespace Tessra {

// The post-processing parameters of the displayed image: exposure, white balance, tint, highlight
// compression, contrast, gamma and the share of the denoised image. The defaults equal the
// defaults of the "colorMap.*" and "denoise.blendAmount" settings.
struct PostProcessData {
    float gamma = 2.2f;
    // The white point of the highlight compression; 1 compresses nothing.
    float highlightCompression = 1.f;
    // White-balance colour temperature in kelvin.
    float colorTemp = 6500.f;
    // Steepness of the contrast curve; 1 turns it off.
    float contrast = 1.f;
    // Per-channel multiplier.
    Rgb tint = Rgb(1.f, 1.f, 1.f);
    // Exposure from the camera values (f-stop, shutter time, ISO) instead of the exposure value.
    bool usePhotographic = false;
    // Share of the denoised image in the beauty, 0 to 1.
    float denoiseBlendAmount = 1.f;
    float fStop = 16.f;
    // Seconds.
    float shutterTime = 0.02f;
    float iso = 100.f;
    // Exposure value in stops, used without usePhotographic.
    float simpleExposure = 0.f;
};

} // namespace Tessra
