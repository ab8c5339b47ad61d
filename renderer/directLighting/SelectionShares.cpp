#include "renderer/directLighting/SelectionShares.h"

#include "renderer/api/Settings.h"
#include "renderer/shadingContext/CachedLights.h"
#include "renderer/directLighting/ChosenLightSamples.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/lights/EnviroSphere.h"
#include "renderer/lights/Light.h"

#include <algorithm>

namespace Tessra {

StrategyShares StrategyShares::fromSettings(Abstract::Settings const& settings, int const candidates) {
    StrategyShares shares;
    shares.fracLocal = std::clamp(settings.value<SettingId::LightsSolverFracLocal>(), 0.f, 1.f);
    shares.fracGlobal = std::min(1.f - shares.fracLocal,
                                 std::max(0.f, settings.value<SettingId::LightsSolverFractGlobal>()));
    shares.fracUniform = std::max(0.f, 1.f - shares.fracLocal - shares.fracGlobal);
    // A positive local share at or below the threshold fills no per-point table, so it cannot be
    // sampled consistently either: it goes to the other two parts.
    bool const localOff = candidates > CachedLights::MAX_LOCAL_ENTRIES ||
                          (shares.fracLocal > 0.f && shares.fracLocal <= LOCAL_THRESHOLD);
    if (localOff) {
        float const rest = shares.fracUniform + shares.fracGlobal;
        if (rest < 1e-6f) {
            shares.fracUniform = 0.5f;
            shares.fracGlobal = 0.5f;
        } else {
            shares.fracUniform /= rest;
            shares.fracGlobal /= rest;
        }
        shares.fracLocal = 0.f;
    }
    shares.cumLocal = shares.fracLocal;
    shares.cumGlobal = shares.cumLocal + shares.fracGlobal;
    shares.cumTotal = shares.cumGlobal + shares.fracUniform;
    return shares;
}

StrategyShares::Strategy StrategyShares::choose(float const u, float& rescaled) const noexcept {
    float const x = u * cumTotal;
    if (cumLocal > x) {
        rescaled = rescaleInto(x, 0.f, cumLocal);
        return LOCAL;
    }
    if (cumGlobal > x) {
        rescaled = rescaleInto(x, cumLocal, cumGlobal);
        return GLOBAL;
    }
    rescaled = rescaleInto(x, cumGlobal, cumTotal);
    return UNIFORM;
}

void buildPowerTable(LightList const& lights, float const sceneDiagonal, Stack<LightEntry>& table) {
    // Each light's power: its point flux, for an environment light scaled to the scene's size. Lights
    // without power get no entry.
    table.clear();
    Stack<float> powers;
    double const enviroScale = double(sceneDiagonal / 4.f) * double(sceneDiagonal / 4.f);
    double enviroSum = 0.;
    double otherSum = 0.;
    for (ObjEntry<Abstract::Light> const& entry : lights) {
        Abstract::Light* const light = entry.obj;
        float power = light->getPointFlux();
        if (light->isEnvironment()) {
            power = float(power * enviroScale);
            enviroSum += power;
        } else {
            otherSum += power;
        }
        if (power > 0.f) {
            light->solverIndex = table.size();
            table.push(LightEntry{light, 0.f, 0.f});
            powers.push(power);
        } else {
            light->solverIndex = -1;
        }
    }
    // With three or more entries the environment lights keep at most twice the power of the others
    // (two thirds of the total), so that a bright sky does not starve the local lights of samples.
    if (enviroSum > 0. && table.size() >= 3) {
        float ratio = float(2. * otherSum / enviroSum);
        if (!(ratio < 1.f)) {
            ratio = 1.f;
        }
        if (ratio < 1.f) {
            for (int i = 0; i < table.size(); ++i) {
                if (table[i].light->isEnvironment()) {
                    powers[i] *= ratio;
                }
            }
        }
    }
    // Normalised shares and their running sums, through which a uniform number picks an entry.
    double total = 0.;
    for (int i = 0; i < powers.size(); ++i) {
        total += powers[i];
    }
    float running = 0.f;
    for (int i = 0; i < table.size(); ++i) {
        float const share = total > 0. ? float(powers[i] / total) : 0.f;
        running += share;
        table[i].share = share;
        table[i].runningShare = total > 0. ? running : 0.f;
    }
}

float solverSceneDiagonal(RaytracingCore const* const raytracing) {
    if (raytracing && !raytracing->sceneBox().isEmpty()) {
        return length(raytracing->sceneBox().maximum - raytracing->sceneBox().minimum);
    }
    Pos center;
    float radius = 1.f;
    enviroBoundingSphere(BoundingBox<Pos>::empty(), center, radius);
    return 2.f * radius;
}

} // namespace Tessra
