/*
 * Picks lights for a shading point by first choosing a strategy (local estimate, power or uniform)
 * and then a light within it. init builds the tables that the const queries read, while the
 * estimates for one point live in the caller's CachedLights. Sampling and the probability query
 * both go through probabilityOf, which keeps their densities consistent.
 */
#include "renderer/directLighting/CombinedDirectSolver.h"

#include "renderer/directLighting/LocalTable.h"
#include "renderer/directLighting/MixtureSolverSteps.h"
#include "renderer/lights/Light.h"

namespace Tessra {

bool CombinedDirectSolver::init(LightList const& lightList) {
    buildPowerTable(lightList, solverSceneDiagonal(mParts.raytracingCore), lights);
    // Comes after the power table, because the shares depend on how many lights that table kept.
    shares = StrategyShares::fromSettings(mParts.settings, lights.size());
    return true;
}

void CombinedDirectSolver::fillLocalTable(float const time, Pos const& position, Dir const& normal,
                                          CachedLights& cached) const {
    // Neither time, position nor normal is compared, so a CachedLights must serve one point only;
    // reused elsewhere, it would return the old point's estimates.
    if (cached.localCount != 0) {
        return;
    }
    fillRunningSums(cached, lights.size(),
                    [&](int const i) { return lights[i].light->radianceEstimate(time, position, normal); });
}

float CombinedDirectSolver::probabilityOf(int const index, CachedLights const& cached) const noexcept {
    // A light can be reached through every strategy, so its chances add up. With fractions 0.25
    // global, 0.25 uniform and 0.5 local, four lights, a power share of 0.4 and a local share of
    // 0.6, the result is 0.1 + 0.0625 + 0.3 = 0.4625. The table must not be empty, as its size is
    // a divisor.
    float probability = shares.fracGlobal * lights[index].share + shares.fracUniform / float(lights.size());
    if (shares.usesLocal()) {
        probability += shares.fracLocal * localShare(cached, index);
    }
    return probability;
}

float CombinedDirectSolver::lightSelectionProb(float const time, Pos const& position, Dir const& normal,
                                               ShadingPtType, Abstract::Light const* const light,
                                               CachedLights& cached) const {
    return mixtureSelectionProb(
        lights, shares, light, [&] { fillLocalTable(time, position, normal, cached); },
        [&](int const index) { return probabilityOf(index, cached); });
}

int CombinedDirectSolver::getLightSamples(LightContext const& context, int const count, CachedLights& cached) const {
    int const n = lights.size();
    // The strategy by the pair's first number, the light by its second.
    auto const pickAt = [&](Vector2 const pair) {
        MyLightSample pick;
        // Each choice also writes its rescaled random number, u0 from the strategy and u1 from the
        // light, so one pair serves both the selection and the position on the light.
        switch (shares.choose(pair.x, pick.u0)) {
        case StrategyShares::LOCAL:
            pick.lightIndex = pickByRunningSum(
                cached.localCount, pair.y, [&](int const k) { return cached.localCdf[k]; }, pick.u1);
            break;
        case StrategyShares::GLOBAL:
            pick.lightIndex =
                pickByRunningSum(n, pair.y, [&](int const k) { return lights[k].runningShare; }, pick.u1);
            break;
        case StrategyShares::UNIFORM:
            pick.lightIndex = pickUniformly(n, pair.y, pick.u1);
            break;
        }
        return pick;
    };
    return mixtureLightSamples(
        context, count, lights, shares, [&] { fillLocalTable(context.time, context.position, context.normal, cached); },
        pickAt, [&](int const index) { return probabilityOf(index, cached); });
}

} // namespace Tessra
