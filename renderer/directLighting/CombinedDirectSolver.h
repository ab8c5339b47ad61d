#pragma once

#include "base/common/Stack.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/directLighting/SelectionShares.h"

namespace Tessra {


// The solver of "lights.solver" 0: one light per sample from a mixture over all lights of the
// frame of the per-point estimate (local), the lights' power (global) and a uniform choice.
class CombinedDirectSolver : public Abstract::DirectLightingSolver {
public:
    explicit CombinedDirectSolver(DirectSolverParts const& parts) : mParts(parts) {}

    // Always succeeds.
    bool init(LightList const& lightList) override;

    float lightSelectionProb(float time, Pos const& position, Dir const& normal, ShadingPtType type,
                             Abstract::Light const* light, CachedLights& cached) const override;

    int getLightSamples(LightContext const& context, int count, CachedLights& cached) const override;

    DirectSolverParts mParts;
    StrategyShares shares;
    // The lights with positive power, in the order of the light list.
    Stack<LightEntry> lights;

private:
    // Fills the per-point table of `cached` unless it already holds one for this point.
    void fillLocalTable(float time, Pos const& position, Dir const& normal, CachedLights& cached) const;

    // The probability of picking the entry at this point; the per-point table is filled.
    float probabilityOf(int index, CachedLights const& cached) const noexcept;
};

} // namespace Tessra
