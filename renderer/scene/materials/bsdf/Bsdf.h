#pragma once

#include "base/common/Object.h"
#include "renderer/scene/materials/bsdf/BsdfComponents.h"
#include "renderer/scene/materials/bsdf/BsdfContext.h"
#include "renderer/structs/Dir.h"

namespace Tessra::Abstract {

// The scattering function of a material at a hit.
class Bsdf : public Polymorphic {
public:
    // For each of the count outgoing directions: the BSDF value times the cosine, and the density
    // with which the BSDF samples that direction. `incoming` points back along the incoming ray.
    virtual void transportedCos(BsdfContext const& context, Dir const& incoming, Dir const* outgoing, int count,
                                BsdfComponents* values, float* densities) const = 0;
};

} // namespace Tessra::Abstract
