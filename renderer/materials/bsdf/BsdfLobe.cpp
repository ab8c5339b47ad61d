/*
 * Computes the mirror continuation of a lobe; the direction is returned even when its weight is
 * zero.
 */
#include "renderer/materials/bsdf/BsdfLobe.h"

#include "renderer/scene/materialModel/BsdfMath.h"

namespace Tessra {

Dir BsdfLobe::sampleDelta(Dir const& ng, Dir const& wo, float, WideRGB& w) const {
    Dir const r = BsdfMath::mirror(wo, normal());
    w = dot(r, ng) > 0.f ? weight : WideRGB();
    return r;
}

} // namespace Tessra
