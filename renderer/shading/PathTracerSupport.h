#pragma once

#include "renderer/lights/LightContext.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/ShadeResult.h"

#include <algorithm>
#include <limits>

// Small steps shared by the path tracer's surface and volume kernels.
namespace Tessra::PathTracerSupport {

// Stack buffers of the kernels hold one batch of samples.
inline constexpr int BATCH = 64;
// Largest value below 1 kept by rescaled random numbers.
inline constexpr float ONE_MINUS_EPSILON = 0.9999999f;
inline constexpr float INFINITE_DISTANCE = std::numeric_limits<float>::infinity();
// A continuation whose throughput is at most this in every channel carries no visible light: it is
// not traced.
inline constexpr float MIN_THROUGHPUT = 1e-9f;
// A light sample whose contribution is at most this (its mean on surfaces, its largest channel in
// media) is not worth its shadow ray.
inline constexpr float MIN_LIGHT_CONTRIBUTION = 1e-9f;
// Light sampling is skipped when all lights of the frame emit at most this much.
inline constexpr float MIN_TOTAL_FLUX = 1e-6f;
// Russian roulette may end a single continuation only on a path whose throughput has fallen below
// this in every channel; brighter paths always continue.
inline constexpr float ROULETTE_THROUGHPUT = 0.95f;

// The share of a sample budget that a surface or medium of the metric g (in [0, 1]) keeps: linear
// from 0 to 0.2 below 1e-5, then 0.8 g + 0.2.
inline float budgetScale(float const g) noexcept {
    return g < 1e-5f ? 0.2f * g / 1e-5f : 0.8f * g + 0.2f;
}

// A non-negative sample count, truncated, kept far from the int range.
inline int truncatedCount(float const value) noexcept {
    return value > 0.f ? int(std::min(value, 1048576.f)) : 0;
}

// The estimator weight of a sample that one of two strategies drew with density `pdf`: the power
// heuristic chosen^2 / (chosen^2 + other^2), where `chosen` and `other` are the two strategies'
// sample counts times their densities for the sample, divided by `pdf`.
inline float powerHeuristicOverPdf(float const chosen, float const other, float const pdf) noexcept {
    return chosen * chosen / (pdf * (chosen * chosen + other * other));
}


inline float channelSum(WideRGB const& color) noexcept {
    return color.r + color.g + color.b;
}

// The light that shading the continuation added: direct and indirect of every component and both
// volumetric terms.
inline WideRGB shadedLight(ShadeResult const& local) noexcept {
    WideRGB sum = local.volumetricDirect + local.volumetricIndirect;
    for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
        sum = sum + local.direct[c] + local.indirect[c];
    }
    return sum;
}

// Scales the colour down to the mean `limit` when its mean reaches it.
inline WideRGB clampIntensity(WideRGB const& color, float const limit) noexcept {
    float const mean = color.average();
    return mean >= limit && mean > 0.f ? color * (limit / mean) : color;
}

// The ray type of a continuation or shadow ray by the dominant component of its BSDF value.
inline RayType dominantRayType(RayType const parentType, WideRGB const& diffuseAndTranslucency, WideRGB const& reflect,
                               WideRGB const& refract) noexcept {
    if (parentType == RayType::BASE) {
        return RayType::BASE;
    }
    float const scatter = channelSum(diffuseAndTranslucency);
    float const mirror = channelSum(reflect);
    float const through = channelSum(refract);
    if (scatter > mirror) {
        return through >= scatter ? RayType::REFRACT : RayType::BASE;
    }
    return through >= mirror ? RayType::REFRACT : RayType::REFLECT;
}

// Points the child at a new continuation: the ray from `origin` in `direction` without limits and
// an empty hit, metrics and light cache.
inline void aimChild(ShadeContext& child, Pos const& origin, Dir const& direction) noexcept {
    child.ray = LimitedRay(Ray(origin, direction), 0.f, INFINITE_DISTANCE);
    child.primitive = nullptr;
    child.material = nullptr;
    child.group = nullptr;
    child.instance = nullptr;
    child.bsdf.lobeCount = 0;
    child.bsdf.metricsValid = false;
    child.cachedLights.newPoint();
}

// The light-sampling view of a receiving point: position, normal (none for a point without a
// surface), time, thread, source node and the shading-normal limits of the ray-tracing core.
inline LightContext receiverOf(ShadeContext const& context, ShadingPtType const type,
                               RaytracingCore const& raytracing) {
    LightContext light;
    light.position = context.getPosition();
    light.normal = type == AllDirections ? Dir(0.f, 0.f, 0.f) : context.getGeometryNormal();
    light.time = context.time;
    light.pointType = type;
    light.sourceNode = context.getSourceNode();
    light.threadId = context.threadId;
    light.geometricConeCos = raytracing.normalLimit().cosine;
    light.geometricBendSin = raytracing.normalLimit().sine;
    light.geometricBendCos = raytracing.normalLimit().cosine;
    light.receiverConeCos = raytracing.viewLimit().cosine;
    light.receiverBendSin = raytracing.viewLimit().sine;
    light.receiverBendCos = raytracing.viewLimit().cosine;
    return light;
}

// The unit direction and distance from `from` to a light sample's position; a sample at infinity
// has no distance limit. False for a sample at the point itself.
inline bool towardsSample(Pos const& from, Pos const& target, bool const atInfinity, Dir& direction,
                          float& distance) noexcept {
    Dir const offset = target - from;
    float const span = length(offset);
    if (!(span > 0.f)) {
        return false;
    }
    direction = offset / span;
    distance = atInfinity ? INFINITE_DISTANCE : span;
    return true;
}

} // namespace Tessra::PathTracerSupport
