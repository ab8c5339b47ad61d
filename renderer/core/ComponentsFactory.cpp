#include "renderer/core/ComponentsFactory.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/components/directLighting/CombinedDirectSolver.h"
#include "renderer/components/directLighting/GroupDirectSolver.h"
#include "renderer/components/directLighting/GroupDirectSolverNew.h"
#include "renderer/components/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/denoising/NonLocalMeans.h"
#include "renderer/denoising/UniformError.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/lights/EnviroLights.h"
#include "renderer/scene/materials/maps/RaySwitcherMap.h"
#include "renderer/settings/ids/SettingsEnums.h"

#include <algorithm>

namespace Tessra {

namespace {

// The full denoiser reads every guide the frame buffer offers.
constexpr std::uint32_t ALL_GUIDES = 0xffff;

// Whether the background is one constant colour for the rays that the environment light serves.
bool hasConstantBackground(Scene const& scene) noexcept {
    Abstract::Map const* const map = scene.background.map.get();
    if (!map) {
        return true;
    }
    auto const* const switcher = dynamic_cast<RaySwitcherMap const*>(map);
    return switcher && !switcher->slots[int(RayType::BASE)].map;
}

} // namespace

AutoPtr<Abstract::EnviroLight> ComponentsFactory::getEnviroLight(InternalInterface* const session,
                                                                 std::span<PortalTriangle* const> const portals) {
    if (hasConstantBackground(*session->scene)) {
        return makeAutoPtr<EnviroLight<UniformSampler>>(session, portals);
    }
    switch (session->settings->value<SettingId::LightsEnviroSolver>()) {
    case EnviroLightType::Fast:
        return makeAutoPtr<EnviroLight<FastSampler>>(session, portals);
    case EnviroLightType::Precise:
        return makeAutoPtr<EnviroLight<PreciseSampler>>(session, portals);
    case EnviroLightType::FastCompensate:
        return makeAutoPtr<EnviroLight<FastCompensatedSampler>>(session, portals);
    default:
        STOP;
    }
}

AutoPtr<Abstract::DirectLightingSolver> ComponentsFactory::getDirectSolver(InternalInterface* const session, int) {
    switch (session->settings->value<SettingId::LightsSolver>()) {
    case LightSolverType::Combined:
        return makeAutoPtr<CombinedDirectSolver>(session);
    case LightSolverType::GroupNew:
        return makeAutoPtr<GroupDirectSolverNew>(session);
    case LightSolverType::Group:
        return makeAutoPtr<GroupDirectSolver>(session);
    case LightSolverType::Photon:
        // The photon solver is not a direct solver.
        STOP;
    case LightSolverType::Hierarchical:
        return makeAutoPtr<HierarchicalDirectSolver>(session);
    default:
        STOP;
    }
}

AutoPtr<Abstract::ImagePreFilter> ComponentsFactory::getImagePreFilter(InternalInterface* const session) {
    Abstract::Settings const* const settings = session->settings;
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

AutoPtr<Abstract::Adaptivity> ComponentsFactory::getAdaptivity(InternalInterface* const session) {
    Abstract::Settings const& settings = *session->settings;
    DenoisingMode const mode = settings.value<SettingId::DenoiseFilterType>();
    unsigned const interval = unsigned(settings.value<SettingId::AdaptivityInterval>());
    Bucket const region = settings.getRenderRegion();
    AutoPtr<Abstract::Adaptivity> adaptivity;
    if (mode == DenoisingMode::Full) {
        adaptivity = makeAutoPtr<NonLocalMeans>(session, interval, region, Flags<NlmFeature>(ALL_GUIDES));
    } else {
        adaptivity = makeAutoPtr<UniformError>(session, interval, region, Flags<NlmFeature>());
    }
    adaptivity->adaptivityEnabled = settings.value<SettingId::AdaptivityEnable>();
    adaptivity->denoisingEnabled = mode != DenoisingMode::None;
    Pixel const size = region.end - region.start;
    adaptivity->importance.resize(Pixel(std::max(0, size.x), std::max(0, size.y)));
    std::fill(adaptivity->importance.data(), adaptivity->importance.data() + adaptivity->importance.pixelCount(), 1.f);
    return adaptivity;
}

} // namespace Tessra
