/*
 * Gathers the light-cut settings into one plain value, so that its users need not look them up by
 * id. Most entries are copied or cast to their enumerations; the sampling fractions are adjusted
 * to add up to one, and the scene diagonal comes from the ray tracing core's box.
 */
#include "renderer/components/directLighting/lightCuts/LightCutSettings.h"

#include "renderer/api/Settings.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/raytracing/RaytracingCore.h"

#include <algorithm>

namespace Tessra {

namespace {

// The ids of the settings read here.
constexpr int SOLVER_FRAC_LOCAL = 187;
constexpr int SOLVER_FRACT_GLOBAL = 188;
constexpr int CUT_ERROR = 280;
constexpr int CUT_SIZE = 281;
constexpr int INIT_CUT_SIZE = 282;
constexpr int CUT_LEVEL = 283;
constexpr int CLUSTERING_ALGORITHM = 284;
constexpr int CLUSTERING_METRIC = 285;
constexpr int CLUSTERING_STRUCTURE = 286;
constexpr int CLUSTERING_START = 287;
constexpr int CLUSTER_ESTIMATES = 288;
constexpr int CLUSTER_KEY_ESTIMATES = 289;

// Falls back to a cube of side 2 while there is no core or its box is empty, so the diagonal is
// then about 3.46 and not zero. A read made before the scene box is filled keeps that value.
BoundingBox<Pos> sceneBoxOf(InternalInterface const& session) {
    if (session.raytracingCore != nullptr && !session.raytracingCore->sceneBox.isEmpty()) {
        return session.raytracingCore->sceneBox;
    }
    return {Pos(-1.f, -1.f, -1.f), Pos(1.f, 1.f, 1.f)};
}

} // namespace

LightCutSettings LightCutSettings::read(InternalInterface const& session) {
    Abstract::Settings const& settings = *session.settings;
    auto const intOf = [&settings](int const id) { return settings.get(id).getInt(); };
    auto const floatOf = [&settings](int const id) { return settings.get(id).getFloat(); };

    LightCutSettings result;
    result.clusteringAlgorithm = HsClusteringAlgorithm(intOf(CLUSTERING_ALGORITHM));
    result.clusteringStructure = HsClusteringStructure(intOf(CLUSTERING_STRUCTURE));
    result.clusteringMetric = HsClusteringMetric(intOf(CLUSTERING_METRIC));
    result.clusteringStart = HsClusteringStart(intOf(CLUSTERING_START));
    result.cutSize = intOf(CUT_SIZE);
    result.initCutSize = intOf(INIT_CUT_SIZE);
    result.cutError = floatOf(CUT_ERROR);
    result.fracLocal = floatOf(SOLVER_FRAC_LOCAL);
    // The local fraction takes precedence, so it must be read first. Settings of 0.3 local and 0.9
    // global give 0.3, 0.7 and 0 uniform; 0.25 and 0.25 leave 0.5 uniform.
    result.fracGlobal = std::min(1.f - result.fracLocal, floatOf(SOLVER_FRACT_GLOBAL));
    result.fracUniform = 1.f - result.fracLocal - result.fracGlobal;

    BoundingBox<Pos> const box = sceneBoxOf(session);
    result.sceneDiagonal = length(box.maximum - box.minimum);

    result.cutLevel = intOf(CUT_LEVEL);
    result.clusterEstimates = HsClusterEstimates(intOf(CLUSTER_ESTIMATES));
    result.clusterKeyEstimates = HsClusterKeyEstimates(intOf(CLUSTER_KEY_ESTIMATES));
    return result;
}

} // namespace Tessra
