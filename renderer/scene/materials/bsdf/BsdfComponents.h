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
};

} // namespace Tessra
