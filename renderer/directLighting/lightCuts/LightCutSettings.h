#pragma once

#include "renderer/settingIds/SettingsEnums.h"

namespace Tessra {

struct DirectSolverParts;

// What the hierarchical light solver, its light tree and its light cuts take from the settings,
// read once per frame.
struct LightCutSettings {
    HsClusteringAlgorithm clusteringAlgorithm = HsClusteringAlgorithm::BottomUp;
    HsClusteringStructure clusteringStructure = HsClusteringStructure::Heap;
    HsClusteringMetric clusteringMetric = HsClusteringMetric::Walter;
    HsClusteringStart clusteringStart = HsClusteringStart::AtGroups;
    // The largest number of clusters that refinement puts into a cut.
    int cutSize = 100;
    int initCutSize = 1;
    // Refinement stops once the largest cluster error is at most this share of the total bound.
    float cutError = 0.1f;
    // The shares of light selection that are uniform per group, proportional to flux, and
    // proportional to the bound at the shading point; they sum to 1.
    float fracUniform = 0.34f;
    float fracGlobal = 0.33f;
    float fracLocal = 0.33f;
    // The length of the scene box's diagonal.
    float sceneDiagonal = 0.f;
    int cutLevel = 7;
    HsClusterEstimates clusterEstimates = HsClusterEstimates::Default;
    HsClusterKeyEstimates clusterKeyEstimates = HsClusterKeyEstimates::Default;

    // The record for the frame's current settings and scene box. A frame without a measured scene
    // box (no ray-tracing core, or no geometry yet) takes the box from -1 to 1.
    static LightCutSettings read(DirectSolverParts const& parts);
};

} // namespace Tessra
