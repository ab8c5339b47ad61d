/*
 * Evaluates a material's colour inputs at a hit, fits them into the available energy and describes
 * the result as diffuse and translucent albedos plus up to two new lobes. Sampling and evaluation
 * then work from that BsdfContext without the material, so getMetrics has to come first. A
 * selection table built from the context picks the component for each random number, and
 * transportedCos uses the same weights to form the density of the whole mixture. Perfectly sharp
 * lobes have no finite density and are handled apart by deltaSample.
 */
#include "renderer/materials/bsdf/ModularBsdf.h"

#include "base/common/Exception.h"
#include "renderer/materials/NativeMtl.h"
#include "renderer/materials/bsdf/LobeSetup.h"
#include "renderer/materials/bsdf/SelectionTable.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/materialModel/BsdfMath.h"

#include <algorithm>
#include <cmath>

namespace Tessra {

namespace {

using BsdfMath::maxChannel;
using BsdfMath::mean;

// Floors the denominators of the energy-conservation scales, so that a black channel divides safely.
constexpr float MIN_DENOMINATOR = 0.000001f;
// The cosine of the view direction at the shading normal is taken as at least this for the Fresnel
// factor, so that a grazing view does not reflect everything.
constexpr float MIN_VIEW_COSINE = 0.0001f;
// A reference direction this close to the normal cannot span an anisotropic frame.
constexpr float PARALLEL_COSINE = 0.999f;
// A shadow catcher's reflection is never a perfect mirror: its glossiness is scaled just below 1.
constexpr float CATCHER_GLOSS_SCALE = 0.99999988f;

// a / b per channel with b limited below by MIN_DENOMINATOR, then the smallest channel, at most 1.
float conservationScale(WideRGB const& room, WideRGB const& amount) noexcept {
    // With room (0.3, 0.5, 0.9) and amount (0.6, 0.5, 0) the ratios are 0.5, 1 and 900000, and the
    // result is 0.5. One factor for all channels keeps the colour's hue.
    float const sr = room.r / std::fmax(MIN_DENOMINATOR, amount.r);
    float const sg = room.g / std::fmax(MIN_DENOMINATOR, amount.g);
    float const sb = room.b / std::fmax(MIN_DENOMINATOR, amount.b);
    return std::fmin(1.f, std::fmin(sr, std::fmin(sg, sb)));
}

WideRGB minOne(WideRGB const& c) noexcept {
    return {std::fmin(c.r, 1.f), std::fmin(c.g, 1.f), std::fmin(c.b, 1.f)};
}

// v / |v| with the processor's reciprocal square root estimate.
Dir approxNormalize(Dir const& v) noexcept {
    // The estimate has a relative error below 0.0004. That is enough for comparing against
    // PARALLEL_COSINE, but the result is not used as a frame axis.
    float const inv = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(dot(v, v))));
    return v * inv;
}

// The reference direction of an anisotropic frame, never nearly parallel to n.
Dir anisotropyReference(NativeMtl const& material, ShadeContext const& context, Dir const& n) {
    using Mode = NativeMtlData::Reflect::AnisotropyOrientationMode;
    if (material.data.anisotropyOrientationMode == Mode::UVW) {
        Matrix33 const base = context.bumpBase(material.data.anisotropyOrientationMappingChannel);
        Dir const first = base.column(0);
        // The fallback is another axis of the same base. The returned vector keeps its length;
        // lobeFrame normalizes what it derives from it.
        return std::fabs(dot(n, approxNormalize(first))) > PARALLEL_COSINE ? base.column(1) : first;
    }
    AffineTm const tm = context.objectToWorldTm();
    // Reads the third column of the transform, the object's z axis in world space; the x axis
    // below is the first column.
    Dir const zAxis(tm[0][2], tm[1][2], tm[2][2]);
    Dir const xAxis(tm[0][0], tm[1][0], tm[2][0]);
    return std::fabs(dot(n, approxNormalize(zAxis))) > PARALLEL_COSINE ? xAxis : zAxis;
}

// The lobe frame: columns tangent, bitangent and the shading normal, turned about the normal by
// the anisotropy rotation when the material is anisotropic.
Matrix33 lobeFrame(NativeMtl const& material, ShadeContext const& context, TextureCache& cache, Dir const& n) {
    if (!material.anisotropic) {
        return BsdfMath::frameAround(n);
    }
    // The second cross product leaves the part of the reference that is perpendicular to n, so the
    // tangent is the reference projected into the surface. For n = (0, 0, 1) and reference (1, 0,
    // 1) this gives t = (1, 0, 0) and b = (0, 1, 0).
    Dir const nd = cross(n, anisotropyReference(material, context, n));
    Dir const b = normalize(nd);
    Dir const t = normalize(cross(nd, n));
    ColorOrMap const& rotation = material.data.anisoRotation;
    if (!rotation.map) {
        return Matrix33::fromColumns(t, b, n) * material.anisotropyRotation;
    }
    // The map value is a fraction of a full turn: 0.25 turns the frame by 90 degrees, so the new
    // tangent is -b and the new bitangent t.
    float const theta = BsdfMath::TWO_PI * rotation.evalMono(context, &cache);
    float const c = std::cos(theta);
    float const s = std::sin(theta);
    return Matrix33::fromColumns(c * t - s * b, s * t + c * b, n);
}

// The albedos of the four components at the hit, with reflection on top.
struct ComponentAlbedos {
    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;
};

// Scales refraction, translucency and diffuse, in that order, into the energy that the layers above
// them leave: by the largest channel of what is above, or channel by channel with per-channel
// conservation. The translucency level splits the rest between translucency and diffuse.
void conserveEnergy(NativeMtlData const& data, ShadeContext& context, TextureCache* const texCache,
                    ComponentAlbedos& albedos) {
    WideRGB const& reflect = albedos.reflect;
    WideRGB& refract = albedos.refract;
    WideRGB& translucency = albedos.translucency;
    WideRGB& diffuse = albedos.diffuse;
    if (!data.bsdfFlags.has(BsdfFlags::PerChannelConservation)) {
        // The order matters, as each step reads the scaled result of the one before. With white
        // reflection 0.2 and white refraction 0.5, refraction becomes 0.4 and k is 0.4; a level of
        // 0.25 then multiplies translucency by 0.1 and diffuse by 0.3, so that white inputs add up
        // to 1.
        refract = refract * (1.f - maxChannel(reflect));
        float const level = data.translucencyLevel.evalMonoClamped(context, texCache);
        float const k = 1.f - maxChannel(reflect + refract);
        translucency = translucency * (level * k);
        diffuse = diffuse * ((1.f - level) * k);
    } else {
        WideRGB const one(1.f);
        // The room is measured in each channel, but the tightest channel sets one factor for the
        // whole colour. Diffuse takes what translucency leaves, and the translucency level is not
        // read in this branch.
        refract = refract * conservationScale(one - reflect, refract);
        translucency = translucency * conservationScale(one - (reflect + refract), translucency);
        diffuse = diffuse * conservationScale(one - (reflect + refract + translucency), diffuse);
    }
}

// Whether the glass acts as a thin sheet for this ray: always, never, or (hybrid) for camera rays.
bool isThinGlass(GlassMode const mode, RayType const rayType) {
    switch (mode) {
    case GlassMode::Caustics:
        return false;
    case GlassMode::Thin:
        return true;
    case GlassMode::Hybrid:
        return rayType == RayType::BASE;
    }
    STOP;
}

// Thin glass passes light straight through instead of refracting it: the refracted energy goes to
// the other components in proportion, each at most 1.
void foldThinRefraction(ComponentAlbedos& albedos) noexcept {
    WideRGB const& refract = albedos.refract;
    // Dividing by 1 - refraction restores the lost energy: with refraction 0.5, a diffuse part of
    // 0.2 becomes 0.4 and a reflection of 0.3 becomes 0.6. Where refraction is 1 the floor makes
    // the factor a million, which minOne cuts back to 1, while black channels stay black.
    WideRGB const q(1.f / std::fmax(MIN_DENOMINATOR, 1.f - refract.r),
                    1.f / std::fmax(MIN_DENOMINATOR, 1.f - refract.g),
                    1.f / std::fmax(MIN_DENOMINATOR, 1.f - refract.b));
    albedos.diffuse = minOne(albedos.diffuse * q);
    albedos.translucency = minOne(albedos.translucency * q);
    albedos.reflect = minOne(albedos.reflect * q);
    albedos.refract = WideRGB();
}

} // namespace

ModularBsdf::ModularBsdf(NativeMtl* const material)
    : lobeType(material ? static_cast<int>(material->data.bsdfType) : -1), material(material) {
    skipsLighting = false;
}

void ModularBsdf::getMetrics(ShadeContext& context, TextureCache& cache) const {
    NativeMtlData const& data = material->data;
    BsdfContext& ctx = context.bsdf;
    TextureCache* const texCache = &cache;

    // Relative indices across the surface.
    float eta = context.media.behind.refractIor / context.media.current.refractIor;
    float const eta2 = context.media.behind.reflectIor / context.media.current.reflectIor;
    // The reflection index decides the Fresnel factor when its ratio is at least 1, and otherwise
    // the refraction index does. The NaN test covers a ratio of 0 / 0, for which the comparison
    // alone would be false.
    float etaF = (eta2 < 1.f || std::isnan(eta2)) ? eta : eta2;
    // From the depth limit on, an index ratio of 1 lets light pass without bending.
    if (context.rayDepth >= material->depthLimit) {
        eta = 1.f;
        etaF = 1.f;
    }

    // Fresnel factor for the shading normal.
    Dir const n = context.getShadingNormal();
    Dir const normal(n.x, n.y, n.z);
    float const rayDot = dot(normal, context.ray.direction);
    // Rounding can push the cosine beyond 1, which the first choice cuts off. A normal facing away
    // from the viewer gives a negative value and ends at the lower limit, like a grazing view.
    float const c = std::fmax(MIN_VIEW_COSINE, rayDot < -1.f ? 1.f : -rayDot);
    float const fresnel = BsdfMath::dielectricFresnel(c, etaF);

    ComponentAlbedos albedos;
    albedos.refract = data.refractColor.evalWideAlbedo(context, texCache);
    albedos.diffuse = data.diffuse.evalWideAlbedo(context, texCache);
    WideRGB const reflectColor = data.reflectColor.evalWideAlbedo(context, texCache);
    albedos.translucency = data.translucencyColor.evalWideAlbedo(context, texCache);
    albedos.reflect = reflectColor * fresnel;
    // The reflection already carries its Fresnel factor here, so at a steep view the components
    // below receive more energy. Folding comes afterwards because it relies on the conserved
    // refraction.
    conserveEnergy(data, context, texCache, albedos);
    if (isThinGlass(data.glassMode, context.rayType)) {
        foldThinRefraction(albedos);
    }
    WideRGB const& diffuse = albedos.diffuse;
    WideRGB const& translucency = albedos.translucency;
    WideRGB const& reflect = albedos.reflect;
    WideRGB const& refract = albedos.refract;

    ctx.diffuse = diffuse;
    ctx.translucency = translucency;
    ctx.reflect = reflect;
    ctx.refract = refract;
    // Diffuse and translucent light is scattered light in full. A lobe joins one of the two sums
    // depending on its roughness, and adds to the rough albedo in proportion to it: a mean of 0.3
    // at roughness 0.5 adds 0.15.
    WideRGB scatterSum = diffuse + translucency;
    WideRGB deltaSum;
    float roughAlbedo = mean(scatterSum);

    bool const needsReflection = BsdfMath::anyChannelPositive(reflect);
    bool const needsRefraction = BsdfMath::anyChannelPositive(refract);
    if (needsReflection || needsRefraction) {
        // Both lobes share one frame, which is built once they are needed because the anisotropy
        // rotation may have to evaluate a map.
        Matrix33 const frame = lobeFrame(*material, context, cache, normal);
        // New lobes are appended and existing ones kept, so the caller has to reset the lobe count
        // before a fresh evaluation. LobeSetup requires that there is room.
        if (needsReflection && ctx.hasRoom()) {
            float gloss = data.reflectGlossiness.evalMonoClamped(context, texCache);
            if (material->shadowCatcherMode != ShadowCatcherMode::Ordinary) {
                // Even at full glossiness the roughness is now slightly above 0, so the reflection
                // counts as scattering and not as a delta lobe.
                gloss *= CATCHER_GLOSS_SCALE;
            }
            float const roughness = 1.f - gloss;
            // 0.5 is the isotropic value, at which both tangent directions get the same roughness.
            float const anisotropy = material->anisotropic ? data.anisotropy.evalMonoClamped(context, texCache) : 0.5f;
            LobeSetup::addReflectionLobe(ctx, lobeType, roughness, anisotropy, reflect, frame, data.bsdfFlags, etaF);
            roughAlbedo += mean(reflect) * roughness;
            // A roughness of exactly 0 is a perfect mirror, whose energy belongs to the delta sum.
            WideRGB& sum = roughness != 0.f ? scatterSum : deltaSum;
            sum = sum + reflect;
        }
        if (needsRefraction && ctx.hasRoom()) {
            float const roughness = 1.f - data.refractGlossiness.evalMonoClamped(context, texCache);
            // Radiance changes with the square of the index ratio across a boundary, whereas the
            // energy carried along a path from a light does not, so light paths go without the
            // scaling. Hybrid glass also leaves it out.
            bool const scaleRadiance =
                !context.flags.has(ContextFlag::LIGHT_PATH) && data.glassMode != GlassMode::Hybrid;
            LobeSetup::addRefractionLobe(ctx, scaleRadiance, roughness, eta, refract, frame, data.bsdfFlags);
            roughAlbedo += mean(refract) * roughness;
            WideRGB& sum = roughness != 0.f ? scatterSum : deltaSum;
            sum = sum + refract;
        }
    }

    ctx.roughAlbedo = roughAlbedo;
    ctx.deltaMean = mean(deltaSum);
    ctx.scatterMean = mean(scatterSum);
    ctx.deltaMax = maxChannel(deltaSum);
    ctx.scatterMax = maxChannel(scatterSum);
}

int ModularBsdf::sample(BsdfContext const& ctx, Dir const& wo, Iterator<Vector2 const> u, int const n,
                        Iterator<Dir> dirs, Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    SelectionTable const table = SelectionTable::forScatter(ctx);
    // Written as a negated comparison so that a NaN total is rejected as well as zero.
    if (!(table.total() > 0.f)) {
        return 0;
    }
    Matrix33 const frame = BsdfMath::frameAround(ctx.shadingNormal);
    int m = 0;
    for (int i = 0; i < n; ++i) {
        Vector2 const pair = u[i];
        float reused;
        // One random number selects the component, and `reused` takes its place as the first
        // coordinate when the direction is drawn, so each sample needs a single pair.
        int const entry = table.choose(pair.x, reused);
        Dir d;
        bool accepted;
        if (entry < SelectionTable::FIRST_LOBE) {
            // Translucency uses the same cosine distribution as diffuse, mirrored through the
            // surface by the sign, and has to land on the other side of the geometry normal.
            float const sign = entry == SelectionTable::DIFFUSE ? 1.f : -1.f;
            float const r = std::sqrt(reused);
            float const phi = BsdfMath::TWO_PI * pair.y;
            d = BsdfMath::toWorld(frame, r * std::cos(phi), r * std::sin(phi), std::sqrt(1.f - reused)) * sign;
            accepted = sign * dot(d, ctx.geometryNormal) > 0.f;
        } else {
            accepted = ctx.lobe(entry - SelectionTable::FIRST_LOBE)
                           .sampleScatter(ctx.geometryNormal, wo, Vector2(reused, pair.y), d);
        }
        // Accepted directions are packed to the front, so the result can be shorter than n. The
        // densities are not raised for rejected samples; these stand for zero contributions, and
        // an average has to be taken over n.
        if (accepted) {
            dirs[m++] = d;
        }
    }
    // A direction drawn from one component may also be reached by others, so value and density are
    // computed for the whole mixture and not for the chosen component alone.
    transportedCos(ctx, wo, dirs, m, values, pdfs);
    return m;
}

void ModularBsdf::transportedCos(BsdfContext const& ctx, Dir const& wo, Iterator<Dir const> dirs, int const n,
                                 Iterator<BsdfComponents> values, Iterator<float> pdfs) const {
    SelectionTable const table = SelectionTable::forScatter(ctx);
    float const wD = table.weight(SelectionTable::DIFFUSE) * BsdfMath::INV_PI;
    float const wL = table.weight(SelectionTable::TRANSLUCENCY) * BsdfMath::INV_PI;
    WideRGB const diffuse = ctx.diffuse * BsdfMath::INV_PI;
    WideRGB const translucency = ctx.translucency * BsdfMath::INV_PI;
    for (int i = 0; i < n; ++i) {
        Dir const& d = dirs[i];
        BsdfComponents& value = values[i];
        // Value and density are both set for each direction before the lobes are processed,
        // because the lobes contribute to the same entries.
        value = BsdfComponents();
        float const cosN = dot(ctx.shadingNormal, d);
        float const g = dot(ctx.geometryNormal, d);
        // The two normals have to place the direction on the same side. Where they disagree, or
        // the weighted cosine is tiny, neither diffuse nor translucent light is counted.
        if (wD * cosN > 0.000001f && g > 0.f) {
            value.diffuse = diffuse * cosN;
            pdfs[i] = wD * cosN;
        } else if (-wL * cosN > 0.000001f && g < 0.f) {
            value.translucency = translucency * -cosN;
            pdfs[i] = -wL * cosN;
        } else {
            pdfs[i] = 0.f;
        }
    }
    for (int l = 0; l < ctx.lobeCount; ++l) {
        float const s = table.weight(SelectionTable::FIRST_LOBE + l);
        if (s != 0.f) {
            ctx.lobe(l).addTransport(ctx.geometryNormal, wo, s, dirs, n, values, pdfs);
        }
    }
    float const total = table.total();
    // The weights need not add up to 1, so the densities are divided by their total. With diffuse
    // 0.6 and a lobe of 0.2, the diffuse part at cosine 1 is 0.6 / pi / 0.8, about 0.239. A total
    // of zero leaves the densities as they are.
    if (total != 0.f) {
        float const inv = 1.f / total;
        for (int i = 0; i < n; ++i) {
            pdfs[i] *= inv;
        }
    }
}

int ModularBsdf::deltaSample(BsdfContext const& ctx, Dir const& wo, Iterator<float const> u, int const n,
                             Iterator<Dir> dirs, Iterator<WideRGB> weights) const {
    SelectionTable const table = SelectionTable::forDelta(ctx);
    int deltaCount = 0;
    for (int l = 0; l < ctx.lobeCount; ++l) {
        deltaCount += ctx.lobe(l).isDelta() ? 1 : 0;
    }
    // With more delta lobes than requested samples, lobes are picked at random; otherwise each
    // weighted lobe is sampled once and needs no correction.
    if (deltaCount > n) {
        if (!(table.total() > 0.f)) {
            return 0;
        }
        for (int i = 0; i < n; ++i) {
            float reused;
            int const entry = table.choose(u[i], reused);
            // Relies on the delta table giving no weight to diffuse and translucency, whose
            // entries would make this index negative.
            int const lobe = entry - SelectionTable::FIRST_LOBE;
            dirs[i] = ctx.lobe(lobe).sampleDelta(ctx.geometryNormal, wo, reused, weights[i]);
            // This is the expected number of times the lobe is picked in n draws. A weight of 0.2
            // in a total of 0.5 gives 0.4 for n = 1, and the sample is scaled by 2.5 to make up
            // for the lobes not taken.
            float const probability = table.weight(entry) / table.total() * static_cast<float>(n);
            weights[i] = weights[i] / probability;
        }
        return n;
    }
    int m = 0;
    for (int l = 0; l < ctx.lobeCount; ++l) {
        if (table.weight(SelectionTable::FIRST_LOBE + l) != 0.f) {
            // Random numbers, directions and weights are indexed by m, so skipped lobes leave no
            // gaps in the output.
            dirs[m] = ctx.lobe(l).sampleDelta(ctx.geometryNormal, wo, u[m], weights[m]);
            ++m;
        }
    }
    return m;
}

} // namespace Tessra
