/*
 * Builds the random sampler that the SystemRandomSampler setting selects and hands it to the
 * caller as an owning pointer. The setting is read on each call, so a later change does not reach
 * a sampler that was already made. Four of the choices share the PerPixelRandomSampler template
 * and differ in the generator type it is instantiated with; the others are classes of their own.
 * Each sampler is constructed from the session alone.
 */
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
#include "renderer/settings/ids/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::RandomSampler> ComponentsFactory::getRandomSampler(InternalInterface* const session) {
    switch (session->settings->value<SettingId::SystemRandomSampler>()) {
    case RandomType::Shared:
        return makeAutoPtr<SharedRandomSampler>(session);
    case RandomType::PPerixelShirley:
        return makeAutoPtr<PerPixelRandomSampler<ShirleyRng>>(session);
    case RandomType::Deterministic5d:
        return makeAutoPtr<Deterministic5dSampler>(session);
    case RandomType::HighDim5D:
        return makeAutoPtr<ScalableDeterministic5dSampler>(session);
    case RandomType::HighDimOneSample:
        return makeAutoPtr<ScalableDeterministicPathtracingSampler>(session);
    case RandomType::PerPixelTea:
        return makeAutoPtr<PerPixelRandomSampler<TeaTemplate<6u>>>(session);
    case RandomType::HighDOptimal:
        return makeAutoPtr<ScalableDeterministicOptimalSampler>(session);
    case RandomType::PerPixelXorshift128:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift128Rng>>(session);
    case RandomType::PerPixelXorshift64Star:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift64StarRng>>(session);
    }
    // The switch has no default, so a value without a case, such as one converted from a stray
    // integer, ends here. The caller gets an exception instead of a null pointer.
    throw Exception(String(StopText::RANDOM_SAMPLER_TYPE));
}

} // namespace Tessra
