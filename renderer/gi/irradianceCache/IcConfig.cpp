/*
 * Copies the irradiance-cache settings into plain fields and derives reciprocals and radii from
 * some of them. The maximum error, smoothing, spacings and ratio stay local to load, so only their
 * derived forms are kept. radiusScale works from those, and before load it reflects the field
 * defaults.
 */
#include "renderer/gi/irradianceCache/IcConfig.h"

#include "renderer/api/Settings.h"

#include <algorithm>

namespace Tessra {

void IcConfig::load(Abstract::Settings const& settings) {
    useRotGrad = settings.value<SettingId::GiIcUseRotGrad>();
    useTransGrad = settings.value<SettingId::GiIcUseTransGrad>();
    hemisphereSubdiv = settings.value<SettingId::GiIcHemisphereSubdiv>();
    precompAmount = settings.value<SettingId::GiIcPrecompAmount>();
    colorThreshold = settings.value<SettingId::GiIcColorThreshold>();
    pathtracingCorners = settings.value<SettingId::GiIcPathtracingCorners>();
    viz = settings.value<SettingId::GiIcViz>();
    minInterpSamples = settings.value<SettingId::GiIcMinInterpSamples>();
    float const maxError = settings.value<SettingId::GiIcMaxError>();
    float const smoothing = settings.value<SettingId::GiIcSmoothing>();
    interpolationSchema = settings.value<SettingId::GiIcInterpolationSchema>();
    float const spacingMin = settings.value<SettingId::GiIcRecordSpacingMin>();
    float const spacingMax = settings.value<SettingId::GiIcRecordSpacingMax>();
    std::int32_t const giToAaRatio = settings.value<SettingId::ShadingGiToAaRatio>();
    relaxedInterpolation = settings.value<SettingId::GiIcRelaxedInterpolation>();
    showPrevisualizations = settings.value<SettingId::SystemShowPrevisualizations>();

    invMaxError = 1.f / maxError;
    invMaxErrorSmoothing = invMaxError / smoothing;
    minRadiusPixels = spacingMin * invMaxError;
    maxRadiusPixels = spacingMax * invMaxError;
    secondaryWeight = 3.f / float(giToAaRatio);
}

// The smaller reciprocal gives the larger sphere, so smoothing below 1 never shrinks it under
// maxError. With maxError 0.6 and smoothing 1.8 the reciprocals are about 1.67 and 0.93, giving
// 1.08; with smoothing 0.5 they are 1.67 and 3.33, giving 0.6.
float IcConfig::radiusScale() const noexcept {
    return 1.f / std::min(invMaxError, invMaxErrorSmoothing);
}

} // namespace Tessra
