/*
 * Evaluates sky and sun radiance in two stages. An initialiser blends the tables for one
 * turbidity, albedo and solar elevation into the caller's state, which must happen before a query;
 * the sky queries then need just that state and apply radianceOf() to its rows. The solar queries
 * also go back to the shared tables, because they depend on the elevation being looked at, which
 * is not known at initialisation. ControlWeights and TableBlend do the blending for the
 * configuration and radiance tables alike.
 */
#include "renderer/shaders/HosekWilkieSky.h"

#include "base/common/Assert.h"
#include "base/math/MathConstants.h"
#include "renderer/shaders/HosekWilkieData.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

using Math::HALF_PI;
using Math::PI;

constexpr int BANDS = HosekWilkieData::BANDS;
// These sizes fix the table layouts: 2 albedos × 10 turbidities × 6 control points × 9
// coefficients make the 1080 values of a configuration table, and 10 turbidities × 45 segments × 4
// coefficients the 1800 of a solar table.
constexpr int COEFFICIENTS = 9;
constexpr int CONTROL_POINTS = 6;
constexpr int SOLAR_SEGMENTS = 45;
constexpr int SOLAR_COEFFICIENTS = 4;

// `value` limited to [low, high]; a NaN gives `low`, so that no table index is taken from it.
float clampToRange(float const value, float const low, float const high) {
    if (!(value >= low)) {
        return low;
    }
    return value > high ? high : value;
}

// The quintic Bernstein weights of the six control points at a solar elevation.
struct ControlWeights {
    float b[CONTROL_POINTS];

    explicit ControlWeights(float const solarElevation) {
        // The cube root spends more of the curve's parameter near the horizon. An elevation of
        // pi/16 is 1/8 of the range, so e is 0.5 and the weights are 1/32, 5/32, 10/32, 10/32,
        // 5/32 and 1/32, which sum to 1.
        float const e = std::cbrt(clampToRange(solarElevation, 0.f, HALF_PI) / HALF_PI);
        float const u = 1.f - e;
        float const e2 = e * e;
        float const u2 = u * u;
        b[0] = u2 * u2 * u;
        b[1] = 5.f * (u2 * u2) * e;
        b[2] = 10.f * (u2 * u) * e2;
        b[3] = 10.f * u2 * (e2 * e);
        b[4] = 5.f * u * (e2 * e2);
        b[5] = e2 * e2 * e;
    }

    // Σk b[k] · values[stride · k].
    float blend(float const* const values, int const stride) const {
        float sum = 0.f;
        for (int k = 0; k < CONTROL_POINTS; ++k) {
            sum += b[k] * values[stride * k];
        }
        return sum;
    }
};

// The two turbidity blocks and the two albedo blocks to blend, with their weights. The table of
// turbidity t starts at block t − 1; turbidity 10 has no block above it.
struct TableBlend {
    int turbidityBlock;
    float turbidityFrac;
    bool hasUpperBlock;
    float albedo;

    TableBlend(float const turbidity, float const albedo) : albedo(clampToRange(albedo, 0.f, 1.f)) {
        float const t = clampToRange(turbidity, 1.f, 10.f);
        // Turbidity 3.25 gives block 2, fraction 0.25 and an upper block; turbidity 10 gives block
        // 9, fraction 0 and none.
        int const whole = static_cast<int>(t);
        turbidityBlock = whole - 1;
        turbidityFrac = t - static_cast<float>(whole);
        hasUpperBlock = whole < 10;
    }

    // Blends Q(block) over turbidity and albedo, where `quantity(offset)` is Q of the block that
    // starts `offset` values into the table.
    template <typename Quantity>
    float blend(int const turbidityStride, int const albedoStride, Quantity const& quantity) const {
        int const low = turbidityStride * turbidityBlock;
        float result = (1.f - albedo) * (1.f - turbidityFrac) * quantity(low) +
                       albedo * (1.f - turbidityFrac) * quantity(albedoStride + low);
        // A weight of 0 would not stop the read: at turbidity 10 the upper block's offset for
        // albedo 1 in a configuration table would be 540 + 540 = 1080, just past the end.
        if (hasUpperBlock) {
            int const high = low + turbidityStride;
            result += (1.f - albedo) * turbidityFrac * quantity(high) + albedo * turbidityFrac * quantity(albedoStride + high);
        }
        return result;
    }
};

// The radiance formula of one configuration row A to I.
float radianceOf(float const* const c, float const cosTheta, float const gamma) {
    float const cosGamma = std::cos(gamma);
    float const cosGamma2 = cosGamma * cosGamma;
    float const expM = std::exp(c[4] * gamma);
    float const mieM = (1.f + cosGamma2) / std::pow(1.f + c[8] * c[8] - 2.f * c[8] * cosGamma, 1.5f);
    float const zenith = std::sqrt(cosTheta);
    // The 0.01 keeps the division finite at the horizon, where cosTheta is 0. The first factor
    // varies with the view's zenith angle alone; the second holds the terms in gamma, around the
    // sun.
    return (1.f + c[0] * std::exp(c[1] / (cosTheta + 0.01f))) *
           (c[2] + c[3] * expM + c[5] * cosGamma2 + c[6] * mieM + c[7] * zenith);
}

bool insideSpectrum(float const wavelength) {
    return wavelength >= 320.f && wavelength <= 720.f;
}

void cookBand(ArHosekSkyModelState& state, int const row, float const* const configuration, float const* const radiance,
              float const turbidity, float const albedo, float const solarElevation) {
    ArHosekSkyModel_CookConfiguration(configuration, state.configs[row], turbidity, albedo, solarElevation);
    state.radiances[row] = ArHosekSkyModel_CookRadianceConfiguration(radiance, turbidity, albedo, solarElevation);
}

// The stored turbidity is clamped, which the solar radiance asserts later, while the elevation is
// kept as given. The cooking functions get the raw values and clamp them for themselves.
void initCommon(ArHosekSkyModelState& state, float const turbidity, float const solarElevation) {
    state.solarRadius = HOSEK_WILKIE_SOLAR_RADIUS;
    state.turbidity = clampToRange(turbidity, 1.f, 10.f);
    state.elevation = solarElevation;
}

void cookSpectralBands(ArHosekSkyModelState& state, HosekWilkieData const& data, float const turbidity,
                       float const albedo, float const solarElevation) {
    for (int band = 0; band < BANDS; ++band) {
        cookBand(state, band, data.datasets(band), data.datasetsRad(band), turbidity, albedo, solarElevation);
    }
}

float solarRadianceOfBand(ArHosekSkyModelState const& state, HosekWilkieData const& data, int const turbidity,
                          int const band, float const elevation) {
    float const e = clampToRange(elevation, 0.f, HALF_PI);
    // The segments are even in the cube root of the elevation, hence short near the horizon. For
    // pi/16 the root is 0.5 and 22.5 is cut to segment 22; at the zenith the product reaches 45,
    // which min brings back to 44.
    int const pos = std::min(SOLAR_SEGMENTS - 1, static_cast<int>(std::cbrt(2.f * e / PI) * SOLAR_SEGMENTS));
    float const segmentStart = static_cast<float>(pos) / SOLAR_SEGMENTS;
    // Cubing undoes the root, so x is the angle in radians above the segment's start, the variable
    // of the cubic below.
    float const x = e - segmentStart * segmentStart * segmentStart * HALF_PI;
    // The turbidity is an index from 0 here: index 2 and segment 22 start at value (2 · 45 + 22) ·
    // 4 = 448.
    float const* const c =
        data.solarDatasets(band) + (turbidity * SOLAR_SEGMENTS + pos) * SOLAR_COEFFICIENTS;
    return (c[0] * (x * x * x) + c[1] * (x * x) + c[2] * x + c[3]) * state.emissionCorrectionFactorSun[band];
}

} // namespace

void arhosekskymodelstate_init(ArHosekSkyModelState& state, float const solarElevation, float const turbidity,
                               float const albedo) {
    // Fetched before the first write to state, so a load that throws leaves the caller's state as
    // it was.
    HosekWilkieData const& data = HosekWilkieData::get();
    initCommon(state, turbidity, solarElevation);
    cookSpectralBands(state, data, turbidity, albedo, solarElevation);
    // The spectral sky and solar queries multiply by these factors, so they have to be set; 1
    // leaves the tables' radiance unscaled.
    std::fill(std::begin(state.emissionCorrectionFactorSky), std::end(state.emissionCorrectionFactorSky), 1.f);
    std::fill(std::begin(state.emissionCorrectionFactorSun), std::end(state.emissionCorrectionFactorSun), 1.f);
}

// Fills rows 0 to 2 and leaves the other rows and the emission correction factors unset. The
// spectral and solar functions read those, so they must not be given this state.
void arhosek_xyz_skymodelstate_init(ArHosekSkyModelState& state, float const turbidity, float const albedoX,
                                    float const albedoY, float const albedoZ, float const solarElevation) {
    HosekWilkieData const& data = HosekWilkieData::get();
    initCommon(state, turbidity, solarElevation);
    float const albedos[HosekWilkieData::CHANNELS] = {albedoX, albedoY, albedoZ};
    for (int channel = 0; channel < HosekWilkieData::CHANNELS; ++channel) {
        cookBand(state, channel, data.datasetsXYZ(channel), data.datasetsXYZRad(channel), turbidity, albedos[channel],
                 solarElevation);
    }
}

float arhosek_tristim_skymodel_radiance_cosTheta(ArHosekSkyModelState const& state, float const cosTheta,
                                                 float const gamma, int const channel) {
    return radianceOf(state.configs[channel], cosTheta, gamma) * state.radiances[channel];
}

float arhosekskymodel_solar_radiance(ArHosekSkyModelState const& state, float const theta, float const gamma,
                                     float const wavelength) {
    return arhosekskymodel_solar_radiance_internal2(state, wavelength, HALF_PI - theta, gamma);
}

float arhosekskymodel_solar_radiance_internal2(ArHosekSkyModelState const& state, float const wavelength,
                                               float const elevation, float const gamma) {
    if (!insideSpectrum(wavelength)) {
        return 0.f;
    }
    TESSRA_ASSERT(state.turbidity >= 1.f && state.turbidity <= 10.f, "sky-model turbidity outside [1, 10]");
    HosekWilkieData const& data = HosekWilkieData::get();

    float const turbidity = clampToRange(state.turbidity, 1.f, 10.f);
    int const wholeTurbidity = static_cast<int>(turbidity);
    int turbLow = wholeTurbidity - 1;
    float turbFrac = turbidity - static_cast<float>(wholeTurbidity);
    // Turbidity 10 has no table above it, so it becomes the full upper end of the pair 8 and 9. A
    // turbidity of 3.25 gives indices 2 and 3 with fraction 0.25.
    if (wholeTurbidity == 10) {
        turbLow = 8;
        turbFrac = 1.f;
    }

    int band = static_cast<int>((wavelength - 320.f) / 40.f);
    // The remainder of the wavelength itself works because 320 is a multiple of 40: 500 nm gives
    // band 4 and fraction 0.5. At 720 nm the band steps back to 9 with fraction 1, so that band +
    // 1 stays valid.
    float bandFrac = std::fmod(wavelength, 40.f) / 40.f;
    if (band == BANDS - 1) {
        band = BANDS - 2;
        bandFrac = 1.f;
    }

    auto const sr = [&](int const turb, int const b) { return solarRadianceOfBand(state, data, turb, b, elevation); };
    float const direct = (1.f - turbFrac) * ((1.f - bandFrac) * sr(turbLow, band) + bandFrac * sr(turbLow, band + 1)) +
                         turbFrac * ((1.f - bandFrac) * sr(turbLow + 1, band) + bandFrac * sr(turbLow + 1, band + 1));

    float const* const ldLow = data.limbDarkeningDatasets(band);
    float const* const ldHigh = data.limbDarkeningDatasets(band + 1);
    float const sinGamma = std::sin(gamma);
    float const sinRadius = std::sin(state.solarRadius);
    // The value is 1 at the disc's centre and 0 at its rim. The max keeps the root real for a
    // gamma just past the rim, where the result is the rim's value rather than 0.
    float const mu = std::sqrt(std::max(0.f, 1.f - (sinGamma * sinGamma) / (sinRadius * sinRadius)));
    float darkening = 0.f;
    float muPower = 1.f;
    for (int i = 0; i < HosekWilkieData::LIMB_DARKENING_SIZE; ++i) {
        darkening += ((1.f - bandFrac) * ldLow[i] + bandFrac * ldHigh[i]) * muPower;
        muPower *= mu;
    }
    return direct * darkening;
}

float arhosekskymodel_sr_internal(ArHosekSkyModelState const& state, int const turbidity, int const band,
                                  float const elevation) {
    // The clamps keep the table offset in bounds: an index out of range reads the nearest
    // turbidity or band.
    return solarRadianceOfBand(state, HosekWilkieData::get(), std::clamp(turbidity, 0, 9), std::clamp(band, 0, BANDS - 1),
                               elevation);
}

void ArHosekSkyModel_CookConfiguration(float const* const dataset, float* const configuration, float const turbidity,
                                       float const albedo, float const solarElevation) {
    ControlWeights const weights(solarElevation);
    TableBlend const blend(turbidity, albedo);
    for (int i = 0; i < COEFFICIENTS; ++i) {
        // The two albedos are the halves of the table. For turbidity 3, albedo 1, coefficient 2
        // and control point 4, the value read is at 540 + 2 · 54 + 4 · 9 + 2 = 686.
        configuration[i] = blend.blend(CONTROL_POINTS * COEFFICIENTS, HosekWilkieData::CONFIGURATION_SIZE / 2,
                                       [&](int const offset) { return weights.blend(dataset + offset + i, COEFFICIENTS); });
    }
}

float ArHosekSkyModel_CookRadianceConfiguration(float const* const dataset, float const turbidity, float const albedo,
                                                float const solarElevation) {
    ControlWeights const weights(solarElevation);
    TableBlend const blend(turbidity, albedo);
    // A control point holds one value here, so a turbidity block is 6 long and the albedo halves
    // start at 0 and 60.
    return blend.blend(CONTROL_POINTS, HosekWilkieData::RADIANCE_SIZE / 2,
                       [&](int const offset) { return weights.blend(dataset + offset, 1); });
}

float ArHosekSkyModel_GetRadianceInternal(float const* const configuration, float const theta, float const gamma) {
    return radianceOf(configuration, std::cos(theta), gamma);
}

float arhosekskymodel_radiance(ArHosekSkyModelState const& state, float const theta, float const gamma,
                               float const wavelength) {
    if (!insideSpectrum(wavelength)) {
        return 0.f;
    }
    // 500 nm gives x = 4.5, hence equal parts of band 4 (480 nm) and band 5 (520 nm).
    float const x = (wavelength - 320.f) / 40.f;
    int const band = static_cast<int>(x);
    float const frac = std::fmod(x, 1.f);
    auto const r = [&](int const b) {
        return ArHosekSkyModel_GetRadianceInternal(state.configs[b], theta, gamma) * state.radiances[b] *
               state.emissionCorrectionFactorSky[b];
    };
    // Only 720 nm falls on the last band, and it does so with no fraction.
    if (frac < 1e-6f) {
        // Returning here keeps r(band + 1) from reading past the eleven rows at 720 nm.
        return r(band);
    }
    return r(band) * (1.f - frac) + frac * r(band + 1);
}

void arhosekskymodelstate_alienworld_init(ArHosekSkyModelState& state, float const solarElevation,
                                          float const solarIntensity, float const solarSurfaceTemperature,
                                          float const turbidity, float const albedo) {
    HosekWilkieData const& data = HosekWilkieData::get();
    initCommon(state, turbidity, solarElevation);
    cookSpectralBands(state, data, turbidity, albedo, solarElevation);

    float const* const originalSolarRadiance = data.originalSolarRadianceTable();
    for (int band = 0; band < BANDS; ++band) {
        float const lambda = (320.f + 40.f * static_cast<float>(band)) * 1e-9f;
        // The star's black-body radiance relative to the tabulated solar one, band by band;
        // solarIntensity does not enter this factor.
        state.emissionCorrectionFactorSun[band] =
            art_blackbody_dd_value(solarSurfaceTemperature, lambda) * 3.19992e-10f / originalSolarRadiance[band];
    }
    // The mean over the visible bands, 400 nm and up.
    float visibleSum = 0.f;
    for (int band = 2; band < BANDS; ++band) {
        visibleSum += state.emissionCorrectionFactorSun[band];
    }
    float const mean = visibleSum / static_cast<float>(BANDS - 2);
    for (int band = 0; band < BANDS; ++band) {
        // Dividing by the mean makes the sky factors of the visible bands average to
        // solarIntensity, whatever the temperature.
        state.emissionCorrectionFactorSky[band] = state.emissionCorrectionFactorSun[band] * solarIntensity / mean;
    }
    // The sun factors keep their mean, so the disc's area makes up the rest: with mean 1, an
    // intensity of 4 doubles the radius and gives about four times the area.
    state.solarRadius = HOSEK_WILKIE_SOLAR_RADIUS * std::sqrt(solarIntensity / mean);
}

float art_blackbody_dd_value(float const temperature, float const lambda) {
    constexpr float C1 = 3.7417699e-16f;
    constexpr float C2 = 0.0143878f;
    float const lambda5 = lambda * lambda * lambda * lambda * lambda;
    // The wavelength must be in metres to match C2: at 5778 K and 500 nm the exponent is about
    // 4.98.
    return C1 / lambda5 / (std::exp(C2 / (lambda * temperature)) - 1.f);
}

} // namespace Tessra
