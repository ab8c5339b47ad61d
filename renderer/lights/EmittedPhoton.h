#pragma once

#include "renderer/structs/Pos.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// One photon as a light emits it. The density of the whole photon is lightPdf * emitPdf.
struct EmittedPhoton {
    // Where the photon leaves from, in world space.
    Pos position;
    // The unit direction it leaves in.
    Dir direction;
    // The radiance along direction from position, not weighted by any cosine or density.
    WideRGB radiance;
    // The emitter's unit surface normal at position, also for a photon that leaves a two-sided light
    // from its back; NaN in every lane for an emitter without a surface.
    Dir normal;
    // The density of the light's own choice: per unit area of position for area lights, per unit
    // solid angle of direction for lights at infinity. The caller multiplies in its selection
    // probability of the light.
    float lightPdf = 0.f;
    // The density of the rest given that choice: per unit solid angle of direction for area lights,
    // per unit area of the emission disc for lights at infinity.
    float emitPdf = 0.f;
};

} // namespace Tessra
