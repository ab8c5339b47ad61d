#include "renderer/lights/FastSampler.h"

#include "renderer/api/Settings.h"
#include "renderer/frame/FrameView.h"

namespace Tessra {

float FastSampler::construct(FrameView* const session, Bitmap<WideRGB, true>& bitmap) {
    mImportance.tolerance = session->settings->value<SettingId::LightsEnviroSubdivThreshold>();
    float const total = mImportance.construct(bitmap);
    mMeanLuminance = total > 0.f ? total : 0.f;
    return mMeanLuminance;
}

EnviroMath::Draw FastSampler::draw(Vector2 const& u, EnviroRadiance const&, float) const noexcept {
    auto const sample = mImportance.sample(u);
    Dir const direction = EnviroMath::squareToDirection(sample.position.x, sample.position.y);
    if (!(mMeanLuminance > 0.f)) {
        return {direction, WideRGB(), 0.f};
    }
    WideRGB const& value = mImportance.getRegion(sample.region).value;
    return {direction, value, EnviroMath::luminance(value) / (EnviroMath::FOUR_PI * mMeanLuminance)};
}

} // namespace Tessra
