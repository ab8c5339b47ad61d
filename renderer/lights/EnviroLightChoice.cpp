/*
 * Picks the sampler type behind the scene's environment light: the background is tested first, and
 * the solver setting is read just when radiance may vary with direction.
 */
#include "renderer/lights/EnviroLightChoice.h"

#include "renderer/api/Settings.h"
#include "renderer/scene/Scene.h"
#include "renderer/lights/EnviroLights.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

namespace {

// Whether the background is one constant colour for the rays that the environment light serves.
bool hasConstantBackground(Scene const& scene) noexcept {
    Abstract::Map const* const map = scene.background.map.get();
    if (!map) {
        return true;
    }
    // EnviroRadiance looks the background up with base rays, so a switcher's other slots cannot
    // make this light vary; a map of another type fails the cast and counts as varying.
    auto const* const switcher = dynamic_cast<RaySwitcherMap const*>(map);
    return switcher && !switcher->slots[int(RayType::BASE)].map;
}

} // namespace

AutoPtr<Abstract::EnviroLight> makeEnviroLight(EnviroParts const& parts, std::span<PortalTriangle* const> const portals) {
    // The uniform light evaluates the background in a single direction, so one that varies must
    // not get here.
    if (hasConstantBackground(parts.scene)) {
        return makeAutoPtr<EnviroLight<UniformSampler>>(parts, portals);
    }
    switch (parts.settings.value<SettingId::LightsEnviroSolver>()) {
    case EnviroLightType::Fast:
        return makeAutoPtr<EnviroLight<FastSampler>>(parts, portals);
    case EnviroLightType::Precise:
        return makeAutoPtr<EnviroLight<PreciseSampler>>(parts, portals);
    case EnviroLightType::FastCompensate:
        return makeAutoPtr<EnviroLight<FastCompensatedSampler>>(parts, portals);
    default:
        STOP;
    }
}

} // namespace Tessra
