/*
 * Maps the random sampler setting to a newly made sampler, which the caller owns. The samplers
 * take their image size and seed from the same settings, and the shared one also receives the
 * scheduler.
 */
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
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

AutoPtr<Abstract::RandomSampler> makeRandomSampler(Abstract::Settings const& settings, Scheduler* const scheduler) {
    // Each case returns, so the throw below is reached just for a value without a case. Leaving
    // out a default label lets compilers warn when a new enumerator is not handled.
    switch (settings.value<SettingId::SystemRandomSampler>()) {
    case RandomType::Shared:
        return makeAutoPtr<SharedRandomSampler>(settings, scheduler);
    case RandomType::PPerixelShirley:
        return makeAutoPtr<PerPixelRandomSampler<ShirleyRng>>(settings);
    // Halton points with a random start index for each pixel, whereas HighDim5D uses Sobol points
    // with one start index for the image and a random shift for each pixel.
    case RandomType::Deterministic5d:
        return makeAutoPtr<Deterministic5dSampler>(settings);
    case RandomType::HighDim5D:
        return makeAutoPtr<ScalableDeterministic5dSampler>(settings);
    case RandomType::HighDimOneSample:
        return makeAutoPtr<ScalableDeterministicPathtracingSampler>(settings);
    case RandomType::PerPixelTea:
        // The template argument is the number of rounds, fixed here at compile time.
        return makeAutoPtr<PerPixelRandomSampler<TeaTemplate<6u>>>(settings);
    case RandomType::HighDOptimal:
        return makeAutoPtr<ScalableDeterministicOptimalSampler>(settings);
    case RandomType::PerPixelXorshift128:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift128Rng>>(settings);
    case RandomType::PerPixelXorshift64Star:
        return makeAutoPtr<PerPixelRandomSampler<Xorshift64StarRng>>(settings);
    }
    throw Exception(String(StopText::RANDOM_SAMPLER_TYPE));
}

} // namespace Tessra
