#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/components/randomSamplers/Deterministic5dSampler.h"
#include "renderer/components/randomSamplers/PerPixelRandomSampler.h"
#include "renderer/components/randomSamplers/ScalableDeterministic5dSampler.h"
#include "renderer/components/randomSamplers/ScalableDeterministicOptimalSampler.h"
#include "renderer/components/randomSamplers/ScalableDeterministicPathtracingSampler.h"
#include "renderer/components/randomSamplers/SharedRandomSampler.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/settings/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::RandomSampler> ComponentsFactory::getRandomSampler(InternalInterface* const core) {
    switch (core->settings->value<SettingId::SystemRandomSampler>()) {
    case RandomType::Shared:
        return makeAutoPtr<SharedRandomSampler>(core);
    case RandomType::PPerixelShirley:
        return makeAutoPtr<PerPixelRandomSampler<ShirleyRng>>(core);
    case RandomType::Deterministic5d:
        return makeAutoPtr<Deterministic5dSampler>(core);
    case RandomType::HighDim5D:
        return makeAutoPtr<ScalableDeterministic5dSampler>(core);
    case RandomType::HighDimOneSample:
        return makeAutoPtr<ScalableDeterministicPathtracingSampler>(core);
    case RandomType::PerPixelTea:
        return makeAutoPtr<PerPixelRandomSampler<TeaTemplate<6u>>>(core);
    case RandomType::HighDOptimal:
        return makeAutoPtr<ScalableDeterministicOptimalSampler>(core);
    case RandomType::PerPixelXorshift128:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift128Rng>>(core);
    case RandomType::PerPixelXorshift64Star:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift64StarRng>>(core);
    }
    throw Exception(String(StopText::RANDOM_SAMPLER_TYPE));
}

} // namespace Tessra
