#pragma once

#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "base/math/Vector2.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

struct CachedMedium;

namespace Abstract {

// The angular distribution of light scattered inside a medium. In both operations wo points back
// along the incoming ray; densities are per unit solid angle.
class PhaseFunc : public Polymorphic {
public:
    // Draws one direction per pair of uniform numbers and writes its direction, weight and density.
    virtual void sample(CachedMedium const& medium, Dir wo, Iterator<Vector2 const> u, int count,
                        Iterator<Dir> directions, Iterator<WideRGB> weights, Iterator<float> densities) const = 0;

    // Writes the weight and density of each given direction.
    virtual void transported(CachedMedium const& medium, Dir wo, Iterator<Dir const> directions, int count,
                             Iterator<WideRGB> weights, Iterator<float> densities) const = 0;
};

} // namespace Abstract
} // namespace Tessra
