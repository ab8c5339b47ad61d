#pragma once

#include "base/common/Stack.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/directLighting/lightCuts/LightCut.h"
#include "renderer/directLighting/lightCuts/LightCutSettings.h"
#include "renderer/directLighting/lightCuts/LightTree.h"

namespace Tessra {

// Picks lights through a light tree: at each shading point a light cut is refined from the root
// towards the clusters that may contribute most, a cluster of the cut is chosen by a mix of its
// bound at the point and its global weight, and a light is chosen within it. Serves any number
// of lights, which makes it the direct-lighting core's fallback.
class HierarchicalDirectSolver : public Abstract::DirectLightingSolver {
public:
    explicit HierarchicalDirectSolver(DirectSolverParts const& parts) : mParts(parts) {}

    // Reads the settings and builds the tree; always serves the list.
    bool init(LightList const& lights) override;

    // The probability of the light's cluster in the point's cut times the light's share within
    // the cluster; 0 for a light outside the tree or culled at the point.
    float lightSelectionProb(float time, Pos const& position, Dir const& normal, ShadingPtType type,
                             Abstract::Light const* light, CachedLights& cached) const override;

    int getLightSamples(LightContext const& context, int count, CachedLights& cached) const override;

    // Builds the cut for one point from the root of the tree. `clusters` is not used.
    void findCut(float time, Pos const& position, Dir const& normal, ShadingPtType type, LightCut& cut,
                 Stack<Stack<LightCut::CutCluster>>* clusters) const;

    LightCutSettings const& settings() const noexcept { return mSettings; }
    LightTree const& tree() const noexcept { return mTree; }

private:
    // The point's cut, built now unless `cached` already holds one for the point.
    LightCut& availableCut(float time, Pos const& position, Dir const& normal, ShadingPtType type,
                           CachedLights& cached) const;
    float selectionProbability(LightTreeNode const& leaf, LightCut const& cut) const noexcept;

    LightCutSettings mSettings;
    LightTree mTree;
    DirectSolverParts mParts;
};

} // namespace Tessra
