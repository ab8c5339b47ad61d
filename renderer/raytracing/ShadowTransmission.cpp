/*
 * Computes how much light passes between a shading point and a target. shadowTransmission traces
 * the ray once and gathers the surfaces along it in a hit list; an opaque result from the
 * traversal ends the query with black. walkShadowHits then goes through the list from the origin
 * outwards and multiplies each surface's transparency with the transmission of the medium in front
 * of it, carrying the medium stack from one hit to the next. The stretch behind the last hit is
 * added at the end.
 */
#include "renderer/raytracing/RaytracingCore.h"

#include "base/math/Float4Functions.h"
#include "renderer/raytracing/HitList.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/VolumeShader.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shadingContext/TextureCache.h"
#include "renderer/stats/Stats.h"

#include <limits>

namespace Tessra {

namespace {

// Only this fraction of the distance is traced, so that the target's own surface is not hit.
constexpr float TRACED_FRACTION = 0.99989998f;

// A null material counts as ordinary, so points without a material need no test of their own.
bool isShadowCatcher(Abstract::Material const* const material) noexcept {
    return material && material->shadowCatcherMode != ShadowCatcherMode::Ordinary;
}

WideRGB times(WideRGB const& a, WideRGB const& b) noexcept {
    return WideRGB(a.r * b.r, a.g * b.g, a.b * b.b);
}

// The transmission of a segment: the medium's extinction over its length, then every volume
// shader of the scene.
WideRGB segmentTransmission(Scene const& scene, ShadeContext const& context, CachedMedium const& medium,
                            Pos const& start, Dir const& direction, float const length) {
    // Channels follow the exponential law: an extinction of 0.5 over a length of 2 leaves exp(-1),
    // about 0.37. Without extinction the exponential is skipped and the factor stays 1.
    WideRGB m(1.f);
    WideRGB const& sigma = medium.extinction;
    if (sigma.r > 0.f || sigma.g > 0.f || sigma.b > 0.f) {
        Float4 const e = exp(Float4(-sigma.r * length, -sigma.g * length, -sigma.b * length, 0.f));
        m = WideRGB(e[0], e[1], e[2]);
    }
    if (!scene.volumeShaders.empty()) {
        Pos const end = start + direction * length;
        for (Abstract::VolumeShader const* const shader : scene.volumeShaders) {
            WideRGB radiance;
            WideRGB transmission;
            shader->evaluate(context, start, end, radiance, transmission);
            // Only the transmission matters for a shadow ray; the radiance that the shader returns
            // is dropped.
            m = times(m, transmission);
        }
    }
    return m;
}

} // namespace

WideRGB RaytracingCore::shadowTransmission(ShadeContext const* const context, Dir const& direction,
                                           RayType const rayType, float const maxDistance, float& pdfSum) const {
    pdfSum = 0.f;
    float const maxT = maxDistance * TRACED_FRACTION;
    // A zero, negative or NaN distance leaves nothing to trace and counts as unblocked.
    if (!(maxT > 0.f)) {
        return WideRGB(1.f);
    }
    Abstract::Material* const material = context->primitive ? context->material : nullptr;
    // True when the ray starts into the side behind the surface, so that the first segment runs
    // through the medium which the material encloses.
    bool const crossing = material && material->enclosesMedium && dot(direction, context->hit.geometryNormal()) < 0.f;
    if (mStats) {
        mStats->add(Statistic::RAYS, context->threadId);
    }

    ShadeContext shadowContext(context->parts, context->threadId, context->sampler);
    shadowContext.time = context->time;
    shadowContext.weight = context->weight;
    shadowContext.parent = context;
    shadowContext.rayDepth = context->rayDepth + 1;
    shadowContext.rayType = rayType;
    shadowContext.ray = LimitedRay(Ray(context->hit.position(), direction), 0.f, maxT);
    // Set after the ray and the other fields, because the self-hit distance is worked out from the
    // context itself.
    shadowContext.ray.bias = selfHitDistance(shadowContext);

    bool const fromCatcher = isShadowCatcher(context->material);
    HitListBuffer buffer;
    HitInfo* const hits = buffer.data();
    IntersectAllData data{hits, IntersectAllData::HIT_LIST_CAPACITY, 0, !fromCatcher};
    if (traverse(shadowContext, data, !fromCatcher)) {
        return WideRGB(0.f);
    }
    // The walk subtracts neighbouring distances, so it depends on the entries running from near to
    // far.
    int const count = Detail::prepareHitList(*this, shadowContext, hits, data.count);
    return walkShadowHits(*context, shadowContext, direction, crossing, hits, count);
}

// Hits at 2 and 5 on a ray of length 10 give the segments 0 to 2, 2 to 5 and 5 to 10. With both
// surfaces half transparent and no medium, the result is 0.25.
WideRGB RaytracingCore::walkShadowHits(ShadeContext const& context, ShadeContext& shadowContext, Dir const& direction,
                                       bool crossing, HitInfo const* const hits, int const count) const {
    bool const fromCatcher = isShadowCatcher(context.material);
    Scene const& frameScene = *mScene;
    Pos const origin = shadowContext.ray.origin;
    WideRGB transmission(1.f);
    float previousDistance = 0.f;
    Pos previousPosition = origin;
    Abstract::Material* previousMaterial = context.primitive ? context.material : nullptr;
    // A copy, so that crossing surfaces along the shadow ray leaves the shading point's own media
    // untouched.
    MediumStack working = context.media;
    TextureCache cache;
    for (int i = 0; i < count; ++i) {
        HitInfo const& entry = hits[i];
        entry.toContext(shadowContext);
        // For a point on a shadow catcher the walk ends at the next catcher: neither that surface
        // nor anything behind it dims the light.
        if (fromCatcher && isShadowCatcher(entry.material)) {
            return transmission;
        }
        WideRGB const opacity = entry.material->opacity.evalWideAlbedo(shadowContext, &cache);
        WideRGB const transparency(1.f - opacity.r, 1.f - opacity.g, 1.f - opacity.b);
        shadowContext.media.resolveMedia(shadowContext, nullptr, &working, previousMaterial, crossing);
        // The stack resolved at this hit is the starting point for resolving the next one.
        working = shadowContext.media;
        previousMaterial = entry.material;
        float const distance = entry.distance();
        WideRGB const m = segmentTransmission(frameScene, shadowContext, shadowContext.media.current, previousPosition,
                                              direction, distance - previousDistance);
        transmission = times(times(transmission, transparency), m);
        previousDistance = distance;
        previousPosition = entry.geometry.position();
        crossing = entry.material->enclosesMedium;
    }
    if (!(transmission.r > 0.f) && !(transmission.g > 0.f) && !(transmission.b > 0.f)) {
        return transmission;
    }
    float farLimit = shadowContext.ray.tFar;
    if (!(farLimit > previousDistance)) {
        return transmission;
    }
    // No hit has resolved the media, so the last segment, here the whole ray, takes them from the
    // shading point.
    if (count == 0) {
        shadowContext.media = context.media;
    }
    // An infinite length would turn a channel without extinction into NaN, zero times infinity, so
    // an unbounded ray continues by mEnviroDistance past the last hit.
    if (farLimit == std::numeric_limits<float>::infinity()) {
        farLimit = previousDistance + mEnviroDistance;
    }
    // After the loop, crossing tells whether the last surface encloses a medium; if it does, the
    // ray goes on in the medium behind it.
    CachedMedium const& medium = crossing ? shadowContext.media.behind : shadowContext.media.current;
    return times(transmission, segmentTransmission(frameScene, shadowContext, medium, previousPosition, direction,
                                                   farLimit - previousDistance));
}

} // namespace Tessra
