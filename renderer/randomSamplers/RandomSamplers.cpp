#include "renderer/randomSamplers/RandomSamplers.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/randomSamplers/Deterministic5dSampler.h"
#include "renderer/randomSamplers/PerPixelRandomSampler.h"
#include "renderer/randomSamplers/ScalableDeterministic5dSampler.h"
#include "renderer/randomSamplers/ScalableDeterministicOptimalSampler.h"
#include "renderer/randomSamplers/ScalableDeterministicPathtracingSampler.h"
#include "renderer/randomSamplers/SharedRandomSampler.h"
#include "renderer/frame/FrameView.h"
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::RandomSampler> makeRandomSampler(FrameView* const frame) {
    switch (frame->settings->value<SettingId::SystemRandomSampler>()) {
    case RandomType::Shared:
        return makeAutoPtr<SharedRandomSampler>(frame);
    case RandomType::PPerixelShirley:
        return makeAutoPtr<PerPixelRandomSampler<ShirleyRng>>(frame);
    case RandomType::Deterministic5d:
        return makeAutoPtr<Deterministic5dSampler>(frame);
    case RandomType::HighDim5D:
        return makeAutoPtr<ScalableDeterministic5dSampler>(frame);
    case RandomType::HighDimOneSample:
        return makeAutoPtr<ScalableDeterministicPathtracingSampler>(frame);
    case RandomType::PerPixelTea:
        return makeAutoPtr<PerPixelRandomSampler<TeaTemplate<6u>>>(frame);
    case RandomType::HighDOptimal:
        return makeAutoPtr<ScalableDeterministicOptimalSampler>(frame);
    case RandomType::PerPixelXorshift128:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift128Rng>>(frame);
    case RandomType::PerPixelXorshift64Star:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift64StarRng>>(frame);
    }
    throw Exception(String(StopText::RANDOM_SAMPLER_TYPE));
}

} // namespace Tessra
