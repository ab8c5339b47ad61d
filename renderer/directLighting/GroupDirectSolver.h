#pragma once

#include "base/common/Stack.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/directLighting/SelectionShares.h"
#include "renderer/structs/Pos.h"

namespace Tessra {


// The solver of "lights.solver" 2: the lights of each scene instance form one group, so that a
// mesh with many emitting triangles is one candidate of the per-point estimate. Local and uniform
// picks choose a group and then one of its lights alike; global picks choose a light by its power.
class GroupDirectSolver : public Abstract::DirectLightingSolver {
public:
    struct LightGroup {
        // The light of a one-light group; null for a group of several lights.
        Abstract::Light const* singleLight = nullptr;
        // Positions in the solver's `lights` table.
        Stack<int> lights;
        // Several lights: the mean of their centroids and the sum of their point fluxes.
        Pos centroid;
        float flux = 0.f;
    };

    explicit GroupDirectSolver(DirectSolverParts const& parts) : mParts(parts) {}

    // Always succeeds. Sets the session's light-group statistic.
    bool init(LightList const& lightList) override;

    float lightSelectionProb(float time, Pos const& position, Dir const& normal, ShadingPtType type,
                             Abstract::Light const* light, CachedLights& cached) const override;

    int getLightSamples(LightContext const& context, int count, CachedLights& cached) const override;

    DirectSolverParts mParts;
    StrategyShares shares;
    Stack<LightGroup> groups;
    // The lights with positive power, in the order of the light list.
    Stack<LightEntry> lights;
    // By position in `lights`: the position of the light's group in `groups`.
    Stack<int> groupOfLight;

private:
    // The group's estimate of its contribution at the point.
    float groupEstimate(LightGroup const& group, float time, Pos const& position, Dir const& normal) const;

    void fillLocalTable(float time, Pos const& position, Dir const& normal, CachedLights& cached) const;

    // The probability of picking the light at `index` of `lights`; the per-point table is filled.
    float probabilityOf(int index, CachedLights const& cached) const noexcept;
};

} // namespace Tessra
