#pragma once

#include "renderer/settingIds/SettingsEnums.h"

#include <cstdint>

namespace Tessra {

namespace Abstract {
class Settings;
}

// The irradiance-cache settings of one solver, read once when the solver is made, with the values
// derived from them. Read only afterwards, from every worker.
struct IcConfig {
    // N, the number of polar strata of a record's hemisphere.
    std::int32_t hemisphereSubdiv = 7;
    // 1 / (maxError x smoothing).
    float invMaxErrorSmoothing = 1.f / (0.6f * 1.8f);
    // 1 / maxError.
    float invMaxError = 1.f / 0.6f;
    // The largest colour difference, relative to the brightness, between an interpolated value and
    // one of the records it blends.
    float colorThreshold = 10.f;
    // The smallest and largest record radius in image pixels: the record spacings over maxError.
    float minRadiusPixels = 1.f / 0.6f;
    float maxRadiusPixels = 20.f / 0.6f;
    // Read and kept; the precomputation's path count comes from "gi.radcache.precompDensity".
    float precompAmount = 1.f;
    bool useTransGrad = true;
    bool useRotGrad = true;
    IcInterpolationSchema interpolationSchema = IcInterpolationSchema::Tabellion;
    // A record is refused where a wall nearer than half the minimum radius faces the point.
    bool pathtracingCorners = true;
    IcVizType viz = IcVizType::Indirect;
    // The fewest records a lookup blends.
    std::int32_t minInterpSamples = 2;
    // The path weight of a record's hemisphere samples: 3 / "shading.giToAaRatio".
    float secondaryWeight = 3.f / 16.f;
    // Read and kept; nothing depends on it.
    bool relaxedInterpolation = true;
    bool showPrevisualizations = true;

    // Fills every field from the frame's settings; the settings' type checks throw.
    void load(Abstract::Settings const& settings);

    // The factor from a record's radius to the radius of the sphere the search structure covers:
    // 1 / min(invMaxError, invMaxErrorSmoothing), that is maxError x max(1, smoothing).
    float radiusScale() const noexcept;
};

} // namespace Tessra
