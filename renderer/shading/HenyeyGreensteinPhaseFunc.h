#pragma once

#include "renderer/shading/PhaseFunc.h"

namespace Tessra {

// The Henyey-Greenstein phase function; the anisotropy is the medium's mean cosine (0 is
// isotropic, positive values favour forward scattering). Stateless: make it where it is needed.
class HenyeyGreensteinPhaseFunc final : public Abstract::PhaseFunc {
public:
    void sample(CachedMedium const& medium, Dir wo, Iterator<Vector2 const> u, int count, Iterator<Dir> directions,
                Iterator<WideRGB> weights, Iterator<float> densities) const override;

    void transported(CachedMedium const& medium, Dir wo, Iterator<Dir const> directions, int count,
                     Iterator<WideRGB> weights, Iterator<float> densities) const override;
};

} // namespace Tessra
