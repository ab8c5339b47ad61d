/*
 * Declares a BSDF that absorbs all light and adds no data of its own, so its answers depend on
 * nothing but the number of directions asked for.
 */
#pragma once

#include "renderer/scene/materialModel/Bsdf.h"

namespace Tessra {

// A BSDF that scatters nothing: zero metrics, no directions, zero values and densities.
class NoBsdf : public Abstract::Bsdf {
public:
    void getMetrics(ShadeContext& context, TextureCache& cache) const override;
    // Returns 0 and leaves all three arrays as they were.
    int sample(BsdfContext const& ctx, Dir const& wo, Iterator<Vector2 const> u, int n, Iterator<Dir> dirs,
               Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
    // Overwrites the n values and densities instead of adding to them, unlike the addTransport of
    // a lobe.
    void transportedCos(BsdfContext const& ctx, Dir const& wo, Iterator<Dir const> dirs, int n,
                        Iterator<BsdfComponents> values, Iterator<float> pdfs) const override;
    int deltaSample(BsdfContext const& ctx, Dir const& wo, Iterator<float const> u, int n, Iterator<Dir> dirs,
                    Iterator<WideRGB> weights) const override;
};

} // namespace Tessra
