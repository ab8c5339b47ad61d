/*
 * Precomputes the constants that ColorMapping's map functions apply per colour. The exposure is
 * found first, because it scales the matrix rows together with the tint; the inverse and the mean
 * row length are then taken from the finished matrix. Both constructors finish with setContrast.
 */
#include "renderer/colorMapping/ColorMapping.h"

#include "base/color/ColorTransform.h"

namespace Tessra {

namespace {

float linearExposure(PostProcessData const& data) {
    if (data.usePhotographic) {
        // Kept in this order of single-precision operations: the published exposures depend on it.
        float const aperture = 78.f * data.fStop * data.fStop;
        float const film = data.shutterTime * 0.65f * data.iso;
        // f/16, 0.02 s and ISO 100 give 19968 / 1.3 = 15360, and so an exposure of about 0.0445.
        return 1.f / ((aperture / film) / 683.f);
    }
    return std::exp2(data.simpleExposure);
}

float rowLength(Float4 const& row) {
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
}

} // namespace

ColorMapping::ColorMapping() noexcept : colorMatrix(AffineTm::IDENTITY), inverseColorMatrix(AffineTm::IDENTITY) {
    setContrast(1.f);
}

ColorMapping::ColorMapping(PostProcessData const& data) {
    // A linear value equal to highlightCompression maps to 1: for 2 the factor is 0.25, and (2 *
    // 0.25 + 1) * 2 / 3 = 1.
    highlightFactor = 1.f / (data.highlightCompression * data.highlightCompression);
    exposure = linearExposure(data);
    AffineTm const whiteBalance = colorAdaptationTransform(data.colorTemp, 6500.f);
    float const tint[3] = {data.tint.r, data.tint.g, data.tint.b};
    for (int row = 0; row < 3; ++row) {
        colorMatrix[row] = whiteBalance[row] * Float4(exposure * tint[row]);
    }
    inverseColorMatrix = colorMatrix.inverse();
    matrixScale = (rowLength(colorMatrix[0]) + rowLength(colorMatrix[1]) + rowLength(colorMatrix[2])) / 3.f;
    invGamma = 1.f / data.gamma;
    setContrast(data.contrast);
}

void ColorMapping::setContrast(float const contrast) noexcept {
    contrastEnabled = !(contrast == 1.f);
    contrastSlope = -contrast;
    // For contrast 1 the scale is about 4.083 and the offset -1.541.
    contrastScale = 0.5f / (0.5f - 1.f / (std::exp(contrast * 0.5f) + 1.f));
    contrastOffset = 0.5f - contrastScale * 0.5f;
}

} // namespace Tessra
