#pragma once

#include "renderer/materials/bsdf/BsdfLobe.h"

namespace Tessra {

// The bounded-albedo anisotropic Ward lobe; paramU and paramV are the roughnesses along the tangent and the bitangent.
// Adds to the reflect component.
class WardLobe final : public BsdfLobe {
public:
    bool sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const override;
    void addTransport(Dir const& ng, Dir const& wo, float s, Iterator<Dir const> dirs, int n,
                      Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
};

} // namespace Tessra
