/*
 * Fills a hit's metrics with a single diffuse albedo, then draws and evaluates light directions by
 * the cosine at the shading normal. getMetrics has to run first, because sampling and evaluation
 * take the diffuse colour from the BsdfContext and do not go back to the material. The other
 * direction is ignored, since ideal diffuse reflection does not depend on it.
 */
#include "renderer/materials/bsdf/LambertBsdf.h"

#include "renderer/materials/NativeMtl.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/materialModel/BsdfMath.h"

#include <cmath>

namespace Tessra {

LambertBsdf::LambertBsdf(NativeMtl* const material) : material(material) {
    skipsLighting = false;
}

void LambertBsdf::getMetrics(ShadeContext& context, TextureCache& cache) const {
    // The ray direction points towards the surface, so a negative cosine means that the front is
    // hit. From behind, the albedo is black and the scatter metrics follow it.
    bool const frontSide = dot(context.getGeometryNormal(), context.ray.direction) < 0.f;
    WideRGB const d = frontSide ? material->data.diffuse.evalWideAlbedo(context, &cache) : WideRGB();
    BsdfContext& ctx = context.bsdf;
    ctx.diffuse = d;
    ctx.translucency = WideRGB();
    ctx.reflect = WideRGB();
    ctx.refract = WideRGB();
    ctx.deltaMean = 0.f;
    ctx.deltaMax = 0.f;
    ctx.scatterMean = BsdfMath::mean(d);
    ctx.scatterMax = BsdfMath::maxChannel(d);
    ctx.roughAlbedo = BsdfMath::mean(d);
}

int LambertBsdf::sample(BsdfContext const& ctx, Dir const&, Iterator<Vector2 const> u, int const n,
                        Iterator<Dir> dirs, Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    Matrix33 const frame = BsdfMath::frameAround(ctx.shadingNormal);
    WideRGB const albedo = ctx.diffuse * BsdfMath::INV_PI;
    for (int i = 0; i < n; ++i) {
        Vector2 const pair = u[i];
        float const r = std::sqrt(pair.x);
        float const phi = BsdfMath::TWO_PI * pair.y;
        // Radius sqrt(x) on the disk, lifted to height sqrt(1 - x), gives the density cosine / pi:
        // for x = 0.25 the radius is 0.5, the cosine 0.866 and the density about 0.276.
        Dir const d = BsdfMath::toWorld(frame, r * std::cos(phi), r * std::sin(phi), std::sqrt(1.f - pair.x));
        float const cosN = dot(d, ctx.shadingNormal);
        float const pdf = cosN * BsdfMath::INV_PI;
        dirs[i] = d;
        pdfs[i] = pdf;
        values[i] = BsdfComponents();
        if (pdf > 0.f && dot(d, ctx.geometryNormal) > 0.f) {
            values[i].diffuse = albedo * cosN;
        }
    }
    return n;
}

void LambertBsdf::transportedCos(BsdfContext const& ctx, Dir const&, Iterator<Dir const> dirs, int const n,
                                 Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    WideRGB const albedo = ctx.diffuse * BsdfMath::INV_PI;
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        float const cosN = dot(ctx.shadingNormal, d);
        values[i] = BsdfComponents();
        // Both normals have to agree, so that a bent shading normal lets no light through the real
        // surface.
        if (cosN > 0.f && dot(d, ctx.geometryNormal) > 0.f) {
            values[i].diffuse = albedo * cosN;
            pdfs[i] = cosN * BsdfMath::INV_PI;
        } else {
            pdfs[i] = 0.f;
        }
    }
}

int LambertBsdf::deltaSample(BsdfContext const&, Dir const&, Iterator<float const>, int, Iterator<Dir>,
                             Iterator<WideRGB>) const {
    return 0;
}

} // namespace Tessra
