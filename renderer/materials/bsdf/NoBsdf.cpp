/*
 * Answers the BSDF queries for a surface that takes part in shading but scatters no light, using
 * neither the directions nor the random numbers it is given.
 */
#include "renderer/materials/bsdf/NoBsdf.h"

#include "renderer/raytracing/ShadeContext.h"

namespace Tessra {

void NoBsdf::getMetrics(ShadeContext& context, TextureCache&) const {
    BsdfContext& ctx = context.bsdf;
    ctx.diffuse = WideRGB();
    ctx.translucency = WideRGB();
    ctx.reflect = WideRGB();
    ctx.refract = WideRGB();
    ctx.roughAlbedo = 0.f;
    ctx.deltaMean = 0.f;
    ctx.scatterMean = 0.f;
    ctx.deltaMax = 0.f;
    ctx.scatterMax = 0.f;
}

// The count of 0 tells the caller that no array entry was written.
int NoBsdf::sample(BsdfContext const&, Dir const&, Iterator<Vector2 const>, int, Iterator<Dir>,
                   Iterator<BsdfComponents>, Iterator<float>) const {
    return 0;
}

void NoBsdf::transportedCos(BsdfContext const&, Dir const&, Iterator<Dir const>, int const n,
                            Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    // No count is returned here, so all n entries are assigned zeros; an entry left alone would
    // keep whatever the caller's array held before.
    for (int i = 0; i < n; ++i) {
        values[i] = BsdfComponents();
        pdfs[i] = 0.f;
    }
}

int NoBsdf::deltaSample(BsdfContext const&, Dir const&, Iterator<float const>, int, Iterator<Dir>,
                        Iterator<WideRGB>) const {
    return 0;
}

} // namespace Tessra
