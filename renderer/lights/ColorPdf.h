#pragma once

#include "base/math/Float4.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// One light sample, or the result of asking a light what it sends along a ray. A record whose
// colour and pdf are all zero means that nothing is emitted.
struct alignas(16) ColorPdf {
    // Free for the code that owns the record; lights neither write nor read it.
    Float4 extra;
    // The radiance that reaches the receiver.
    WideRGB color;
    // The density per unit solid angle at the receiver with which the light produces the sample.
    float pdf = 0.f;
};

} // namespace Tessra
