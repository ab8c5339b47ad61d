#pragma once

#include "renderer/materials/bsdf/BsdfLobe.h"

namespace Tessra {

// A Phong lobe around the mirror direction; paramU is the exponent n.
// Adds to the reflect component.
class PhongLobe final : public BsdfLobe {
public:
    bool sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const override;
    void addTransport(Dir const& ng, Dir const& wo, float s, Iterator<Dir const> dirs, int n,
                      Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
};

} // namespace Tessra
