/*
 * Samples an environment by how far its luminance exceeds a share of the mean. construct must run
 * first: it turns the bitmap into densities, keeps a copy of them and builds the importance
 * tables. draw then takes directions from the tables and density reads the copy, both normalised
 * by the same compensated mean.
 */
#include "renderer/lights/FastCompensatedSampler.h"

#include "renderer/api/Settings.h"

#include <cstdint>

namespace Tessra {

float FastCompensatedSampler::construct(Abstract::Settings const& settings, Bitmap<WideRGB, true>& bitmap) {
    mImportance.tolerance = settings.value<SettingId::LightsEnviroSubdivThreshold>();
    float const samplesMult = settings.value<SettingId::LightsSamplesMult>();

    std::int64_t const count = bitmap.pixelCount();
    float sum = 0.f;
    for (std::int64_t i = 0; i < count; ++i) {
        sum += EnviroMath::luminance(bitmap[i]);
    }
    // An empty bitmap has no mean; it counts as black.
    float const mean = count > 0 ? sum / float(count) : 0.f;
    mMeanLuminance = mean > 0.f ? mean : 0.f;

    // This equals 1 / (1 + s): with s = 1 it is 0.5, so a pixel at 0.4 of the mean gets 0 and one
    // at 3 times the mean gets 2.5.
    float const offset = 1.f - samplesMult / (1.f + samplesMult);
    for (std::int64_t i = 0; i < count; ++i) {
        // A black environment leaves every density 0.
        float const quotient = mMeanLuminance > 0.f ? EnviroMath::luminance(bitmap[i]) / mMeanLuminance - offset : 0.f;
        float const density = quotient > 0.f ? quotient : 0.f;
        WideRGB& pixel = bitmap[i];
        pixel = WideRGB(density);
        pixel.w = density;
    }
    // The copy is taken before the importance sampler builds its tables, because that build
    // consumes the bitmap it is given.
    mDensities = bitmap;

    float const total = mImportance.construct(bitmap);
    mCompensatedMean = total > 0.f ? total : 0.f;
    return mMeanLuminance;
}

EnviroMath::Draw FastCompensatedSampler::draw(Vector2 const& u, EnviroRadiance const& environment,
                                              float const time) const {
    auto const sample = mImportance.sample(u);
    Dir const direction = EnviroMath::squareToDirection(sample.position.x, sample.position.y);
    if (!(mCompensatedMean > 0.f)) {
        return {direction, WideRGB(), 0.f};
    }
    float const cellDensity = EnviroMath::luminance(mImportance.getRegion(sample.region).value);
    return {direction, environment.arriving(Pos(), direction, time),
            cellDensity / (EnviroMath::FOUR_PI * mCompensatedMean)};
}

float FastCompensatedSampler::density(Dir const& propagation) const noexcept {
    // Before construct the copy has no cells to index.
    if (mDensities.pixelCount() == 0) {
        return 0.f;
    }
    Vector2 const square = EnviroMath::directionToSquare(propagation);
    int const column = EnviroMath::cellOf(square.x, mDensities.width());
    int const row = EnviroMath::cellOf(square.y, mDensities.height());
    return EnviroMath::evaluatedDensity(mDensities(column, row), mCompensatedMean);
}

} // namespace Tessra
