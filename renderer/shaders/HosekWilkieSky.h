#pragma once

namespace Tessra {

// The analytic sky-dome and solar radiance model of Hosek and Wilkie, with its solar-radiance
// function, in single precision. A state is filled in place and holds everything the sky radiance
// needs; the solar radiance also reads the model's tables (HosekWilkieData::get()), which is where
// every initialiser takes its coefficients from. Initialisers throw the loader's Exception when
// the tables are not installed.
//
// Turbidity is taken in [1, 10], ground albedo in [0, 1] and solar elevation in [0, pi/2]: values
// outside are clamped before they select coefficients. Angles are in radians, wavelengths in
// nanometres.

// A spectral state uses the eleven rows of `configs` for the bands 320, 360, ..., 720 nm; a
// tristimulus state uses rows 0, 1 and 2 for X, Y and Z.
struct ArHosekSkyModelState {
    // The coefficients A to I of the radiance formula, one row per band or channel.
    float configs[11][9];
    float radiances[11];
    float turbidity;
    float solarRadius;
    float emissionCorrectionFactorSky[11];
    float emissionCorrectionFactorSun[11];
    float elevation;
};

static_assert(sizeof(ArHosekSkyModelState) == 135 * sizeof(float), "the sky state is 135 packed floats");

// The solar radius both initialisers set.
inline constexpr float HOSEK_WILKIE_SOLAR_RADIUS = 0.0044505894f;

// Spectral state for a sun at `solarElevation` over ground of the given albedo.
void arhosekskymodelstate_init(ArHosekSkyModelState& state, float solarElevation, float turbidity, float albedo);

// Tristimulus (CIE XYZ) state with a separate ground albedo for each of X, Y and Z.
void arhosek_xyz_skymodelstate_init(ArHosekSkyModelState& state, float turbidity, float albedoX, float albedoY,
                                    float albedoZ, float solarElevation);

// Sky radiance of a tristimulus state for channel 0 (X), 1 (Y) or 2 (Z), from the cosine of the view
// zenith angle and the angle `gamma` between view and sun. The model covers the sky above the
// horizon: a negative cosine gives NaN, and with the sun on the horizon the fit may dip slightly
// below 0 near it, so callers clamp.
float arhosek_tristim_skymodel_radiance_cosTheta(ArHosekSkyModelState const& state, float cosTheta, float gamma,
                                                 int channel);

// Direct, limb-darkened radiance of the sun seen at view zenith angle `theta` and angle `gamma` from
// the sun's centre; no sky radiance is added. 0 outside 320 to 720 nm.
float arhosekskymodel_solar_radiance(ArHosekSkyModelState const& state, float theta, float gamma, float wavelength);

// The same with the elevation of the view direction in place of its zenith angle.
float arhosekskymodel_solar_radiance_internal2(ArHosekSkyModelState const& state, float wavelength, float elevation,
                                               float gamma);

// Sun radiance of one band (0 to 10) at turbidity index 0 to 9 (turbidity 1 to 10), without limb
// darkening, scaled by the band's sun emission correction factor.
float arhosekskymodel_sr_internal(ArHosekSkyModelState const& state, int turbidity, int band, float elevation);

// Blends the nine coefficients of a configuration table (1080 values) for the given conditions.
void ArHosekSkyModel_CookConfiguration(float const* dataset, float* configuration, float turbidity, float albedo,
                                       float solarElevation);

// Blends the radiance scale of a radiance table (120 values) for the given conditions.
float ArHosekSkyModel_CookRadianceConfiguration(float const* dataset, float turbidity, float albedo,
                                                float solarElevation);

// The radiance formula of one configuration at view zenith angle `theta`.
float ArHosekSkyModel_GetRadianceInternal(float const* configuration, float theta, float gamma);

// Spectral sky radiance, interpolated between the bands around `wavelength`; 0 outside 320 to 720 nm.
float arhosekskymodel_radiance(ArHosekSkyModelState const& state, float theta, float gamma, float wavelength);

// Spectral state for the sky of another star: its intensity relative to the sun and its surface
// temperature in kelvin scale the sky and the sun, and the solar radius grows with the intensity.
void arhosekskymodelstate_alienworld_init(ArHosekSkyModelState& state, float solarElevation, float solarIntensity,
                                          float solarSurfaceTemperature, float turbidity, float albedo);

// Planck's law: spectral radiance of a black body at `temperature` kelvin and wavelength `lambda`
// in metres.
float art_blackbody_dd_value(float temperature, float lambda);

} // namespace Tessra
