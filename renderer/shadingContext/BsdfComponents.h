#pragma once

#include "renderer/structs/WideRGB.h"

namespace Tessra {

// A BSDF value for one pair of directions, times the cosine of the scattered direction with the
// shading normal, kept per shading component.
struct BsdfComponents {
    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;

    // The value over all components, summed in this order.
    WideRGB sum() const noexcept { return diffuse + translucency + reflect + refract; }
};

} // namespace Tessra
