/*
 * Fills the irradiance cache's configuration from the session's settings and derives reciprocals
 * and pixel radii from them. The raw error, smoothing, spacing and ratio values stay local to
 * load; radiusScale later works from the derived reciprocals.
 */
#include "renderer/components/gi/irradianceCache/IcConfig.h"

#include "renderer/api/Settings.h"
#include "renderer/components/gi/irradianceCache/IcSettings.h"
#include "renderer/core/InternalInterface.h"

#include <algorithm>

namespace Tessra {

using namespace IcSettings;

void IcConfig::load(InternalInterface const* const hub) {
    Abstract::Settings const& settings = *hub->settings;
    useRotGrad = settings.get(USE_ROT_GRAD).getBool();
    useTransGrad = settings.get(USE_TRANS_GRAD).getBool();
    hemisphereSubdiv = settings.get(HEMISPHERE_SUBDIV).getInt();
    precompAmount = settings.get(PRECOMP_AMOUNT).getFloat();
    colorThreshold = settings.get(COLOR_THRESHOLD).getFloat();
    pathtracingCorners = settings.get(PATHTRACING_CORNERS).getBool();
    viz = IcVizType(settings.get(VIZ).getInt());
    minInterpSamples = settings.get(MIN_INTERP_SAMPLES).getInt();
    float const maxError = settings.get(MAX_ERROR).getFloat();
    float const smoothing = settings.get(SMOOTHING).getFloat();
    interpolationSchema = IcInterpolationSchema(settings.get(INTERPOLATION_SCHEMA).getInt());
    float const spacingMin = settings.get(RECORD_SPACING_MIN).getFloat();
    float const spacingMax = settings.get(RECORD_SPACING_MAX).getFloat();
    std::int32_t const giToAaRatio = settings.get(GI_TO_AA_RATIO).getInt();
    relaxedInterpolation = settings.get(RELAXED_INTERPOLATION).getBool();
    showPrevisualizations = settings.get(SHOW_PREVISUALIZATIONS).getBool();

    // The order matters, as the next three values build on this one. An error of 0.5, a smoothing
    // of 2 and a minimum spacing of 1 give 2, then 1, and a minimum radius of 2 pixels.
    invMaxError = 1.f / maxError;
    invMaxErrorSmoothing = invMaxError / smoothing;
    minRadiusPixels = spacingMin * invMaxError;
    maxRadiusPixels = spacingMax * invMaxError;
    // The weight falls as the ratio grows: 3 gives 1 and 6 gives 0.5.
    secondaryWeight = 3.f / float(giToAaRatio);
}

// Equals the maximum error times the larger of 1 and the smoothing, so the looser of the two
// limits sets the radius: reciprocals of 2 and 1 give 1.
float IcConfig::radiusScale() const noexcept {
    return 1.f / std::min(invMaxError, invMaxErrorSmoothing);
}

} // namespace Tessra
