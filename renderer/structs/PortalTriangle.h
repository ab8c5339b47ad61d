#pragma once

#include "renderer/structs/Pos.h"

namespace Tessra {

// A triangle in world space through which the environment is sampled. The direct-lighting core
// makes one per portal triangle of every instance; the environment light writes the selection
// probability.
struct PortalTriangle {
    // The first corner.
    Pos p0;
    // The second and third corners minus the first.
    Dir edge1;
    Dir edge2;
    // normalise(edge1 x edge2)
    Dir normal;
    // 1 / (0.5 |edge1 x edge2|)
    float invArea = 0.f;
    // The probability with which the environment light chooses this portal.
    float selectionProb = 0.f;
};

} // namespace Tessra
