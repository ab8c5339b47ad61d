#pragma once

#include "renderer/materials/bsdf/BsdfLobe.h"

namespace Tessra {

// A cosine lobe around a normal of its own: the diffuse (paramU +1) or translucent (paramU -1)
// part of a layer whose shading normal differs from its material's. Adds to the diffuse or the
// translucency component; its roughness is 1.
class DiffuseLobe final : public BsdfLobe {
public:
    // Fills the record: sign, weight (roughness 1), the frame around `normal` with the option
    // bits of energy compensation.
    void setUp(float sign, WideRGB const& weight, Dir const& normal) noexcept;

    // A cosine-distributed direction on the lobe's side; usable when it lies on that side of ng.
    bool sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const override;
    // The cosine lobe, divided by pi, for every direction on the lobe's side of both normals.
    void addTransport(Dir const& ng, Dir const& wo, float s, Iterator<Dir const> dirs, int n,
                      Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
};

} // namespace Tessra
