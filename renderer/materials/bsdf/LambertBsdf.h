#pragma once

#include "renderer/scene/materialModel/Bsdf.h"

namespace Tessra {

class NativeMtl;

// An ideal diffuse reflector without lobes: the BSDF of a native material that has only a diffuse
// part. It samples the cosine lobe directly.
class LambertBsdf : public Abstract::Bsdf {
public:
    explicit LambertBsdf(NativeMtl* material);

    void getMetrics(ShadeContext& context, TextureCache& cache) const override;
    // Always returns n: directions below the geometry normal keep their density and get a zero value.
    int sample(BsdfContext const& ctx, Dir const& wo, Iterator<Vector2 const> u, int n, Iterator<Dir> dirs,
               Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
    void transportedCos(BsdfContext const& ctx, Dir const& wo, Iterator<Dir const> dirs, int n,
                        Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
    // There are no delta lobes: returns 0.
    int deltaSample(BsdfContext const& ctx, Dir const& wo, Iterator<float const> u, int n, Iterator<Dir> dirs,
                    Iterator<WideRGB> weights) const override;

    // Supplies the diffuse input; not owned.
    NativeMtl* material;
};

} // namespace Tessra
