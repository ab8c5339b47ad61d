#pragma once

#include "renderer/scene/materialModel/Bsdf.h"

namespace Tessra {

class NativeMtl;

// The BSDF of a native material with reflection, refraction or translucency: diffuse and
// translucency treated analytically, at most one reflection lobe and one refraction lobe, energy
// conserved between them from the top down, and the glass modes. Its queries serve any lobe list
// that a getMetrics leaves in the context, so derived BSDFs replace only getMetrics.
class ModularBsdf : public Abstract::Bsdf {
public:
    // A null material gives lobeType -1 (a BSDF that only replaces getMetrics).
    explicit ModularBsdf(NativeMtl* material);

    void getMetrics(ShadeContext& context, TextureCache& cache) const override;
    int sample(BsdfContext const& ctx, Dir const& wo, Iterator<Vector2 const> u, int n, Iterator<Dir> dirs,
               Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
    void transportedCos(BsdfContext const& ctx, Dir const& wo, Iterator<Dir const> dirs, int n,
                        Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
    int deltaSample(BsdfContext const& ctx, Dir const& wo, Iterator<float const> u, int n, Iterator<Dir> dirs,
                    Iterator<WideRGB> weights) const override;

    // The material's BsdfLobeType number; -1 without a material.
    int lobeType;
    // Not owned; null for a BSDF that only replaces getMetrics.
    NativeMtl* material;
};

} // namespace Tessra
