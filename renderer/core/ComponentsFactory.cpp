#include "renderer/core/ComponentsFactory.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverChoice.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/shading/GiSolver.h"
#include "renderer/gi/GiSolvers.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/randomSamplers/RandomSamplers.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/RendererFactory.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/denoising/NonLocalMeans.h"
#include "renderer/denoising/UniformError.h"
#include "renderer/frame/FrameView.h"
#include "renderer/lights/EnviroLightChoice.h"
#include "renderer/lights/EnviroLightInterface.h"
#include "renderer/settingIds/SettingsEnums.h"

#include <algorithm>

namespace Tessra {

namespace {

// The full denoiser reads every guide the frame buffer offers.
constexpr std::uint32_t ALL_GUIDES = 0xffff;

} // namespace

AutoPtr<Abstract::EnviroLight> ComponentsFactory::getEnviroLight(EnviroParts const& parts,
                                                                 std::span<PortalTriangle* const> const portals) {
    return makeEnviroLight(parts, portals);
}

AutoPtr<Abstract::DirectLightingSolver> ComponentsFactory::getDirectSolver(DirectSolverParts const& parts, int) {
    return makeDirectSolver(parts);
}

AutoPtr<Abstract::RandomSampler> ComponentsFactory::getRandomSampler(Abstract::Settings const& settings,
                                                                      Scheduler* const scheduler) {
    return makeRandomSampler(settings, scheduler);
}

AutoPtr<Abstract::PrimaryGiSolver> ComponentsFactory::getPrimaryGiSolver(FrameView* const frame) {
    return makePrimaryGiSolver(frame);
}

AutoPtr<Abstract::SecondaryGiSolver> ComponentsFactory::getSecondaryGiSolver(FrameView* const frame) {
    return makeSecondaryGiSolver(frame);
}

AutoPtr<Abstract::Renderer> ComponentsFactory::getRenderer(FrameView* const frame) {
    return makeRenderer(frame);
}

AutoPtr<Abstract::ImagePreFilter> ComponentsFactory::getImagePreFilter(FrameView* const frame) {
    Abstract::Settings const* const settings = frame->settings;
    switch (settings->value<SettingId::ImagePrefilterType>()) {
    case ImagePreFilterType::None:
        return makeAutoPtr<NoImagePreFilter>(settings);
    case ImagePreFilterType::Box:
        return makeAutoPtr<BoxImagePreFilter>(settings);
    case ImagePreFilterType::Tent:
        return makeAutoPtr<TentImagePreFilter>(settings);
    case ImagePreFilterType::Parabolic:
        return makeAutoPtr<ParabolicImagePreFilter>(settings);
    case ImagePreFilterType::SymmetricTent:
        return makeAutoPtr<SymmetricTentImagePreFilter>(settings);
    case ImagePreFilterType::Hann:
        return makeAutoPtr<HannImagePreFilter>(settings);
    case ImagePreFilterType::BlackmanHarris:
        return makeAutoPtr<BlackmanHarrisImagePreFilter>(settings);
    default:
        STOP;
    }
}

AutoPtr<Abstract::Adaptivity> ComponentsFactory::getAdaptivity(FrameView* const frame) {
    Abstract::Settings const& settings = *frame->settings;
    DenoisingMode const mode = settings.value<SettingId::DenoiseFilterType>();
    unsigned const interval = unsigned(settings.value<SettingId::AdaptivityInterval>());
    Bucket const region = settings.getRenderRegion();
    AutoPtr<Abstract::Adaptivity> adaptivity;
    if (mode == DenoisingMode::Full) {
        adaptivity = makeAutoPtr<NonLocalMeans>(settings, frame->scheduler, frame->runState, frame->logger, interval,
                                                region, Flags<NlmFeature>(ALL_GUIDES));
    } else {
        adaptivity = makeAutoPtr<UniformError>(frame->scheduler, frame->runState, frame->logger, interval, region,
                                               Flags<NlmFeature>());
    }
    adaptivity->adaptivityEnabled = settings.value<SettingId::AdaptivityEnable>();
    adaptivity->denoisingEnabled = mode != DenoisingMode::None;
    Pixel const size = region.end - region.start;
    adaptivity->importance.resize(Pixel(std::max(0, size.x), std::max(0, size.y)));
    std::fill(adaptivity->importance.data(), adaptivity->importance.data() + adaptivity->importance.pixelCount(), 1.f);
    return adaptivity;
}

} // namespace Tessra
