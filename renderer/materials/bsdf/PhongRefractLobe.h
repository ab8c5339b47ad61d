#pragma once

#include "renderer/materials/bsdf/BsdfLobe.h"

namespace Tessra {

// A Phong lobe around the refracted direction; paramU is the exponent n, paramV the relative
// index eta. With ScaleRadiance the transported quantity is scaled by 1/eta^2 when it crosses the
// interface (radiance); without, it is not (particles). Adds to the refract component.
template <bool ScaleRadiance>
class PhongRefractLobe final : public BsdfLobeBase {
public:
    bool sampleScatter(Dir const& ng, Dir const& wo, Vector2 const& u, Dir& out) const override;
    // The refracted axis, unchecked against the normals.
    Dir sampleDelta(Dir const& ng, Dir const& wo, float u, WideRGB& w) const override;
    void addTransport(Dir const& ng, Dir const& wo, float s, Iterator<Dir const> dirs, int n,
                      Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
};

extern template class PhongRefractLobe<true>;
extern template class PhongRefractLobe<false>;

} // namespace Tessra
