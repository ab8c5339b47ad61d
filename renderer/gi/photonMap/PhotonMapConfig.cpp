/*
 * Reads the photon-map settings into a configuration by value; fields not read here, such as
 * progressive, keep their defaults, so PhotonMapGiSolver takes its fixed-radius branch.
 */
#include "renderer/gi/photonMap/PhotonMapConfig.h"

#include "renderer/api/Settings.h"
#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

PhotonMapConfig PhotonMapConfig::fromSettings(Abstract::Settings const& settings) {
    PhotonMapConfig config;
    config.emitted = settings.value<SettingId::GiPhotonsEmitted>();
    config.lookupCount = settings.value<SettingId::GiPhotonsLookupCount>();
    config.storeDirect = settings.value<SettingId::GiPhotonsStoreDirect>();
    config.depth = settings.value<SettingId::GiPhotonsDepth>();
    // Kept as a plain integer; photonEstimate converts it to unsigned and passes it to
    // photonKernelWeight.
    config.filter = std::int32_t(settings.value<SettingId::GiPhotonsFilter>());
    config.showPrevisualizations = settings.value<SettingId::SystemShowPrevisualizations>();
    return config;
}

} // namespace Tessra
