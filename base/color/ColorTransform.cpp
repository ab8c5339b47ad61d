/*
 * Computes the colour of a black body and the matrices that convert between XYZ and two linear RGB
 * spaces. A temperature goes through spectralSum, which sums Planck's law over the table rows,
 * then normalisedWhite, which removes the overall brightness; blackbodyColor returns that result,
 * and colorAdaptationTransform compares two of them in linear RGB. Two matrices are constants, and
 * the other four are derived from them at load time, in the order of their definitions.
 */
#include "base/color/ColorTransform.h"

#include "SpectralResponseTable.h"

#include <array>
#include <cmath>

namespace Tessra {

namespace {

using Detail::SPECTRAL_RESPONSE_COUNT;
using Detail::SPECTRAL_RESPONSE_TABLE;

// spectralSum hard-codes 360 and 5 in its wavelength formula, so the table must keep this start
// and step.
static_assert(SPECTRAL_RESPONSE_COUNT == 95 && Detail::SPECTRAL_RESPONSE_FIRST_NM == 360 &&
              Detail::SPECTRAL_RESPONSE_STEP_NM == 5);
static_assert(SPECTRAL_RESPONSE_TABLE[0][0] == 0.0001299f && SPECTRAL_RESPONSE_TABLE[0][1] == 0.000003917f &&
              SPECTRAL_RESPONSE_TABLE[0][2] == 0.0006061f);
static_assert(SPECTRAL_RESPONSE_TABLE[94][0] == 0.000001251141f && SPECTRAL_RESPONSE_TABLE[94][1] == 0.00000045181f &&
              SPECTRAL_RESPONSE_TABLE[94][2] == 0.f);

constexpr std::array<Float4, SPECTRAL_RESPONSE_COUNT> makeSpectralResponse() noexcept {
    std::array<Float4, SPECTRAL_RESPONSE_COUNT> rows;
    for (int i = 0; i < SPECTRAL_RESPONSE_COUNT; ++i) {
        const float* const xyz = SPECTRAL_RESPONSE_TABLE[i];
        rows[i] = Float4(xyz[0], xyz[1], xyz[2], 0.f);
    }
    return rows;
}

// x-bar, y-bar, z-bar and 0 for 360 + 5i nm; constant-initialised, so usable from any start-up code.
constinit const std::array<Float4, SPECTRAL_RESPONSE_COUNT> SPECTRAL_RESPONSE = makeSpectralResponse();

// The black body's spectral radiance (Planck's law) summed against the colour-matching functions.
Float4 spectralSum(const float temperature) noexcept {
    Float4 sum;
    for (int i = 0; i < SPECTRAL_RESPONSE_COUNT; ++i) {
        // Wavelength in micrometres: i = 0 gives 0.36 and i = 94, the last row, gives 0.83.
        const float micrometres = (float(i) * 5.f + 360.f) / 1000.f;
        // 1e-06 turns micrometres into metres. At 0 K the quotient and e are infinite, which makes
        // the radiance 0.
        const float e = std::exp(0.01438777f / ((micrometres * temperature) * 1e-06f));
        const float fourth = (micrometres * micrometres) * (micrometres * micrometres);
        const float radiance = ((1.1910428e+14f / (fourth * micrometres)) / (e - 1.f)) * 5.f;
        sum += Float4(radiance) * SPECTRAL_RESPONSE[i];
    }
    return sum;
}

float mean3(const Float4& c) noexcept {
    return c[0] * 0.33333334f + c[1] * 0.33333334f + c[2] * 0.33333334f;
}

Float4 normalisedWhite(const float temperature) noexcept {
    const Float4 sum = spectralSum(temperature);
    // Constant factors in the sum cancel here: (2, 3, 4) has mean 3 and becomes about (0.67, 1,
    // 1.33).
    return sum / Float4(mean3(sum));
}

} // namespace

constinit const AffineTm XYZ2linRGBMatrix{
    Float4(3.2406f, -1.5372f, -0.4986f, 0.f),
    Float4(-0.9689f, 1.8758f, 0.0415f, 0.f),
    Float4(0.0557f, -0.204f, 1.057f, 0.f),
};
constinit const AffineTm linWideRGB2XYZMatrix{
    Float4(0.7161046f, 0.1009296f, 0.14157f, 0.f),
    Float4(0.2581874f, 0.7249378f, 0.0168748f, 0.f),
    Float4(0.f, 0.0517813f, 0.7734287f, 0.f),
};
const AffineTm XYZ2linWideRGBMatrix = linWideRGB2XYZMatrix.inverse();
const AffineTm linRGB2XYZMatrix = XYZ2linRGBMatrix.inverse();
const AffineTm linWideRGB2linRGBMatrix = XYZ2linRGBMatrix * linWideRGB2XYZMatrix;
// Inverts the product defined just above, so it must stay below it.
const AffineTm linRGB2linWideRGBMatrix = linWideRGB2linRGBMatrix.inverse();

Float4 blackbodyColor(const float temperature) {
    return normalisedWhite(temperature);
}

AffineTm colorAdaptationTransform(const float from, const float to) {
    const Float4 sourceRgb = XYZ2linRGBMatrix.transformPoint(normalisedWhite(from));
    const Float4 targetRgb = XYZ2linRGBMatrix.transformPoint(normalisedWhite(to));
    Float4 ratio = targetRgb / sourceRgb;
    // Lane 3 plays no part from here on. A ratio of (3, 2, 1) has mean 2 and becomes (1.5, 1,
    // 0.5).
    ratio /= Float4(mean3(ratio));
    return AffineTm(AffineTm::IDENTITY[0] * Float4(ratio[0]),
                    AffineTm::IDENTITY[1] * Float4(ratio[1]),
                    AffineTm::IDENTITY[2] * Float4(ratio[2]));
}

} // namespace Tessra
