#pragma once

#include "base/common/Stack.h"
#include "renderer/directLighting/ObjEntry.h"

namespace Tessra {

class RaytracingCore;

namespace Abstract {
class Light;
class Settings;
} // namespace Abstract

// The three-part mixture by which the combined and group solvers choose: local (by the per-point
// estimate), global (by power) and uniform. The shares sum to 1.
struct StrategyShares {
    enum Strategy {
        LOCAL,
        GLOBAL,
        UNIFORM,
    };

    // From "lights.solverFracLocal" and "lights.solverFractGlobal". The local part is switched off
    // (its share given to the other two in proportion) when there are more candidates than the
    // per-point table holds, and when its share is too small to be worth a per-point table.
    static StrategyShares fromSettings(Abstract::Settings const& settings, int candidates);

    bool usesLocal() const noexcept { return fracLocal > LOCAL_THRESHOLD; }

    // The strategy that u in [0, 1) falls on; `rescaled` is u's position within that strategy's
    // interval.
    Strategy choose(float u, float& rescaled) const noexcept;

    static constexpr float LOCAL_THRESHOLD = 1e-6f;

    float fracLocal = 0.f;
    float fracGlobal = 0.f;
    float fracUniform = 0.f;
    float cumLocal = 0.f;
    float cumGlobal = 0.f;
    float cumTotal = 0.f;
};

// A light that a solver can pick, with its normalised power.
struct LightEntry {
    Abstract::Light* light = nullptr;
    // The light's share of the total power: the probability of the global strategy.
    float share = 0.f;
    // The running sum of `share` up to and including this entry.
    float runningShare = 0.f;
};

// Fills `table` with the lights of the list whose point flux is positive, in list order, with
// their normalised power, and sets every listed light's `solverIndex` (-1 for a light left out).
// The power of environment lights is their point flux times (sceneDiagonal / 4)^2; with at least
// three entries it is cut so that the environment holds at most two thirds of the total.
void buildPowerTable(LightList const& lights, float sceneDiagonal, Stack<LightEntry>& table);

// The length of the diagonal of the frame's scene box; a scene without geometry measures the
// environment's bounding sphere instead.
float solverSceneDiagonal(RaytracingCore const* raytracingCore);

} // namespace Tessra
