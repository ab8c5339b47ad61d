#pragma once

#include "renderer/directLighting/ChosenLightSamples.h"
#include "renderer/directLighting/SelectionShares.h"

// The steps that the combined and the group solver share around their own choice of a light: both
// hold the lights with positive power in a table indexed by the lights' solverIndex and choose by
// the three-part mixture of StrategyShares, whose local part needs the per-point table filled.
namespace Tessra {

// The probability with which the solver picks `light` at the point: 1 for a light that the solver
// does not hold (not the entry at its solverIndex), else probabilityOf(index) once fillTable() has
// filled the per-point table, when the local strategy is in use.
template <typename FillTable, typename ProbabilityOf>
float mixtureSelectionProb(Stack<LightEntry> const& lights, StrategyShares const& shares,
                           Abstract::Light const* const light, FillTable const& fillTable,
                           ProbabilityOf const& probabilityOf) {
    int const index = light ? light->solverIndex : -1;
    if (index < 0 || index >= lights.size() || lights[index].light != light) {
        return 1.f;
    }
    if (shares.usesLocal()) {
        fillTable();
    }
    return probabilityOf(index);
}

// The light samples of a solver: fillTable() fills the per-point table when the local strategy is
// in use, pickAt(pair) chooses a light for each of the context's random pairs (at most
// MAX_LIGHT_SAMPLES), then the chosen lights sample themselves with their pdfs multiplied by
// probabilityOf(index). Returns the number of samples written.
template <typename FillTable, typename PickAt, typename ProbabilityOf>
int mixtureLightSamples(LightContext const& context, int const count, Stack<LightEntry> const& lights,
                        StrategyShares const& shares, FillTable const& fillTable, PickAt const& pickAt,
                        ProbabilityOf const& probabilityOf) {
    if (lights.empty() || count <= 0) {
        return 0;
    }
    if (shares.usesLocal()) {
        fillTable();
    }
    MyLightSample picks[MAX_LIGHT_SAMPLES];
    int const asked = count < MAX_LIGHT_SAMPLES ? count : MAX_LIGHT_SAMPLES;
    for (int i = 0; i < asked; ++i) {
        picks[i] = pickAt(context.randoms[i]);
    }
    return sampleChosenLights(
        context, picks, asked, [&](int const index) { return lights[index].light; }, probabilityOf);
}

} // namespace Tessra
