/*
 * Draws environment directions in proportion to luminance. construct builds the tables and the
 * mean; both drawing calls then take table samples and pass them to drawOf, so single and batched
 * draws share one formula for radiance and density.
 */
#include "renderer/lights/FastSampler.h"

#include "renderer/api/Settings.h"

#include <algorithm>

namespace Tessra {

float FastSampler::construct(Abstract::Settings const& settings, Bitmap<WideRGB, true>& bitmap) {
    mImportance.tolerance = settings.value<SettingId::LightsEnviroSubdivThreshold>();
    float const total = mImportance.construct(bitmap);
    // A total that is negative or not a number also becomes 0, which drawOf treats as black.
    mMeanLuminance = total > 0.f ? total : 0.f;
    return mMeanLuminance;
}

EnviroMath::Draw FastSampler::drawOf(Importance::Sample const& sample) const noexcept {
    Dir const direction = EnviroMath::squareToDirection(sample.position.x, sample.position.y);
    if (!(mMeanLuminance > 0.f)) {
        return {direction, WideRGB(), 0.f};
    }
    WideRGB const& value = mImportance.getRegion(sample.region).value;
    return {direction, value, EnviroMath::luminance(value) / (EnviroMath::FOUR_PI * mMeanLuminance)};
}

EnviroMath::Draw FastSampler::draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept {
    return drawOf(mImportance.sample(u));
}

void FastSampler::drawMany(Vector2 const* const u, int const count, EnviroRadiance const&, float,
                           EnviroMath::Draw* const out) const noexcept {
    Importance::Sample samples[Importance::BATCH];
    for (int start = 0; start < count; start += Importance::BATCH) {
        // The last batch holds only what is left, so neither array is passed its end.
        int const size = std::min(Importance::BATCH, count - start);
        mImportance.sampleMany(u + start, size, samples);
        for (int i = 0; i < size; ++i) {
            out[start + i] = drawOf(samples[i]);
        }
    }
}

} // namespace Tessra
