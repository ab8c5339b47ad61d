/*
 * Copies the light solver's settings into one plain record and derives two values from them and
 * the scene. The uniform share of light selection is what the local and global shares leave over,
 * and the scene's diagonal comes from the ray-tracing core's box.
 */
#include "renderer/directLighting/lightCuts/LightCutSettings.h"

#include "renderer/api/Settings.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/raytracing/RaytracingCore.h"

#include <algorithm>

namespace Tessra {

namespace {

// The substitute box gives a diagonal of 2 * sqrt(3), about 3.46, so lengths derived from it do
// not collapse to zero.
BoundingBox<Pos> sceneBoxOf(RaytracingCore const* const raytracing) {
    if (raytracing != nullptr && !raytracing->sceneBox().isEmpty()) {
        return raytracing->sceneBox();
    }
    return {Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
}

} // namespace

LightCutSettings LightCutSettings::read(DirectSolverParts const& parts) {
    Abstract::Settings const& settings = parts.settings;

    LightCutSettings result;
    result.clusteringAlgorithm = settings.value<SettingId::LightsHiesolverClusteringAlgorithm>();
    result.clusteringStructure = settings.value<SettingId::LightsHiesolverClusteringStructure>();
    result.clusteringMetric = settings.value<SettingId::LightsHiesolverClusteringMetric>();
    result.clusteringStart = settings.value<SettingId::LightsHiesolverClusteringStart>();
    result.cutSize = settings.value<SettingId::LightsHiesolverCutSize>();
    result.initCutSize = settings.value<SettingId::LightsHiesolverInitCutSize>();
    result.cutError = settings.value<SettingId::LightsHiesolverCutError>();
    result.fracLocal = settings.value<SettingId::LightsSolverFracLocal>();
    // The local share takes precedence and the global one is cut to fit: 0.7 local and 0.5
    // requested global give 0.3 global and 0 uniform.
    result.fracGlobal = std::min(1.f - result.fracLocal, settings.value<SettingId::LightsSolverFractGlobal>());
    result.fracUniform = 1.f - result.fracLocal - result.fracGlobal;

    BoundingBox<Pos> const box = sceneBoxOf(parts.raytracingCore);
    result.sceneDiagonal = length(box.maximum - box.minimum);

    result.cutLevel = settings.value<SettingId::LightsHiesolverCutLevel>();
    result.clusterEstimates = settings.value<SettingId::LightsHiesolverClusterEstimates>();
    result.clusterKeyEstimates = settings.value<SettingId::LightsHiesolverClusterKeyEstimates>();
    return result;
}

} // namespace Tessra
