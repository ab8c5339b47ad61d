#pragma once

#include "base/common/Object.h"
#include "renderer/shadingContext/CachedLights.h"
#include "renderer/directLighting/ObjEntry.h"
#include "renderer/lights/LightContext.h"
#include "renderer/lights/ShadingPtType.h"
#include "renderer/structs/Pos.h"

namespace Tessra::Abstract {

class Light;

// Chooses which lights a shading point samples. Built by the direct-lighting core once per frame,
// then only read by every rendering thread at once: all per-point state lives in the caller's
// CachedLights.
class DirectLightingSolver : public Polymorphic {
public:
    // Builds the solver's tables for the frame's light list; false when this solver cannot serve
    // the list (the core then uses the hierarchical solver). Sets the lights' `solverIndex`.
    virtual bool init(LightList const& lights) = 0;

    // Work after the frame set-up and before rendering.
    virtual void precompute() {}

    // The probability with which getLightSamples at this point, with the same `cached`, picks
    // `light` for one sample. A light that the solver never picks gets 1 from the combined and
    // group solvers and 0 from the hierarchical solver.
    virtual float lightSelectionProb(float time, Pos const& position, Dir const& normal, ShadingPtType type,
                                     Light const* light, CachedLights& cached) const = 0;

    // Picks a light for each of the context's first `count` (1 to 64) random pairs, has the picked
    // lights write their samples contiguously into the context's outputs with each pdf multiplied
    // by the probability of the pick, and returns the number written. Lights that exclude the
    // context's node contribute nothing.
    virtual int getLightSamples(LightContext const& context, int count, CachedLights& cached) const = 0;
};

} // namespace Tessra::Abstract
