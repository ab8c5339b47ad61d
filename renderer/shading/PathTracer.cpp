#include "renderer/shading/PathTracer.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/components/directLighting/DirectLightingCore.h"
#include "renderer/components/directLighting/DirectLightingSolver.h"
#include "renderer/components/directLighting/ShadingPointType.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/scene/lights/EnviroLightInterface.h"
#include "renderer/scene/lights/LightSampleFlags.h"
#include "renderer/scene/materials/Material.h"
#include "renderer/shading/PathTracerSupport.h"
#include "renderer/shading/ShadingCore.h"

#include <cmath>

namespace Tessra {

using namespace PathTracerSupport;

namespace {

// "shading.maxSampleIntensity", float.

// Multiple-importance accumulators of one scattering bounce, per shading component.
struct ScatterSums {
    WideRGB light[ShadeResult::COMPONENT_COUNT];
    WideRGB emission[ShadeResult::COMPONENT_COUNT];
    WideRGB indirect[ShadeResult::COMPONENT_COUNT];
};

// What a shadow catcher collects to find how much of its light is blocked: light that reaches it
// with and without occlusion, and the BSDF weight of samples that escape and that are blocked.
struct CatcherSums {
    WideRGB shadowedDiffuse;
    WideRGB unshadowedDiffuse;
    WideRGB shadowedReflect;
    WideRGB unshadowedReflect;
    WideRGB totalDiffuse;
    WideRGB totalReflect;
    WideRGB blockedDiffuse;
    WideRGB blockedReflect;
};

WideRGB componentsOf(BsdfComponents const& value, int const c) noexcept {
    switch (c) {
    case ShadeResult::DIFFUSE:
        return value.diffuse;
    case ShadeResult::TRANSLUCENCY:
        return value.translucency;
    case ShadeResult::REFLECT:
        return value.reflect;
    default:
        return value.refract;
    }
}

WideRGB sumOf(BsdfComponents const& value) noexcept {
    return value.diffuse + value.translucency + value.reflect + value.refract;
}

bool isShadowCatcher(Abstract::Material const* const material) noexcept {
    return material && material->shadowCatcherMode != ShadowCatcherMode::Ordinary;
}

// The albedo of the parent's lobe that a continuation of this ray type follows.
WideRGB followedAlbedo(BsdfContext const& metrics, RayType const type) noexcept {
    if (type == RayType::REFLECT) {
        return metrics.reflect;
    }
    if (type == RayType::REFRACT) {
        return metrics.refract;
    }
    return WideRGB(0.f);
}

// The shadow ratio of one component: shadowed over unshadowed light where light arrived, else the
// blocked share of the BSDF weight.
WideRGB shadowRatio(WideRGB const& shadowed, WideRGB const& unshadowed, WideRGB const& blocked,
                    WideRGB const& total) noexcept {
    if (anyPositive(unshadowed)) {
        return {shadowed.r / std::max(unshadowed.r, 1e-9f), shadowed.g / std::max(unshadowed.g, 1e-9f),
                shadowed.b / std::max(unshadowed.b, 1e-9f)};
    }
    return {1.f - blocked.r / std::max(total.r, 1e-9f), 1.f - blocked.g / std::max(total.g, 1e-9f),
            1.f - blocked.b / std::max(total.b, 1e-9f)};
}

} // namespace

void PathTracer::init(InternalInterface* const hub, LightSamplingMode const mode) {
    interface = hub;
    Abstract::Settings const& settings = *hub->settings;
    giToAaRatio = float(settings.value<SettingId::ShadingGiToAaRatio>());
    lightSamplesMult = settings.value<SettingId::LightsSamplesMult>();
    maxRayDepth = settings.value<SettingId::ShadingMaxRayDepth>();
    float const intensity = settings.value<SettingId::ShadingMaxSampleIntensity>();
    float const gain = hub->colorMapping.matrixScale;
    maxSampleIntensity = intensity < 1e-6f ? INFINITE_DISTANCE : intensity / (gain > 0.f ? gain : 1.f);
    bsdfHitsCountLights = mode != LightSamplingMode::LightsOnly;
    sampleLights = mode != LightSamplingMode::Bsdf;
}

void PathTracer::PATHTRACE_delta(bool shadeFully, ShadeContext& child, ShadeResult& result) const {
    ShadeContext const& parent = *child.parent;
    BsdfContext const& metrics = parent.bsdf;
    ShadingCore const& shading = *interface->shadingCore;

    float const budget = giToAaRatio * parent.weight * budgetScale(std::min(1.f, metrics.deltaMax));
    int const count = std::min(truncatedCount(budget) + 1, 2);
    float randoms[2];
    parent.sampler->getR1(randomIdAt(RandomId::EyeBounce, parent.rayDepth), count, randoms);
    float continuation = 1.f;
    if (count == 1) {
        if (randoms[0] < budget) {
            randoms[0] = std::min(randoms[0] / budget, ONE_MINUS_EPSILON);
            continuation = 1.f / budget;
        } else {
            randoms[0] = std::min((randoms[0] - budget) / (1.f - budget), ONE_MINUS_EPSILON);
            shadeFully = false;
        }
    }

    Dir directions[2];
    WideRGB weights[2];
    Pos const origin = parent.getPosition();
    Dir const normal = parent.getShadingNormal();
    int const n = parent.material->bsdf->deltaSample(metrics, -parent.ray.direction, Iterator<float const>(randoms),
                                                     count, Iterator<Dir>(directions), Iterator<WideRGB>(weights));
    child.rayPdf = 1000.f;
    for (int i = 0; i < n; ++i) {
        WideRGB const& weight = weights[i];
        child.throughput = parent.throughput * weight * continuation;
        if (child.throughput.maxComponent() <= 1e-9f) {
            continue;
        }
        child.weight = std::max(0.2f, std::min(1.f, weight.maxComponent())) * parent.weight * continuation;
        bool const mirrored = dot(directions[i], normal) > 0.f;
        child.rayType = parent.rayType == RayType::BASE ? RayType::BASE
                        : mirrored                      ? RayType::REFLECT
                                                        : RayType::REFRACT;
        aimChild(child, origin, directions[i]);
        ShadeResult local;
        shading.sRay(shadeFully, child, local, nullptr);

        int const k = mirrored ? ShadeResult::REFLECT : ShadeResult::REFRACT;
        WideRGB const emitted = (local.emission + local.customShading) * weight;
        result.direct[k] = result.direct[k] + emitted;
        result.hybridColor = result.hybridColor + emitted;
        result.visibleDiffuse = result.visibleDiffuse + local.visibleDiffuse * weight;
        result.hybridDistance += local.hybridDistance * 0.25f * weight.average();
        if (child.primitive) {
            WideRGB const albedo = followedAlbedo(metrics, child.rayType);
            result.hybridDistance += albedo.average() * length(child.getPosition() - origin);
            if (parent.rayType == RayType::REFLECT) {
                result.visibleNormal = result.visibleNormal + child.getShadingNormal();
            }
            if (child.bsdf.metricsValid) {
                result.visibleDiffuse = result.visibleDiffuse + albedo * child.bsdf.diffuse;
            }
        }
        if (shadeFully) {
            result.indirect[k] = result.indirect[k] + weight * continuation * shadedLight(local);
            if (child.rayType == RayType::REFRACT) {
                result.transparency += weight.average() * local.transparency * continuation;
            }
        }
    }
}

void PathTracer::PATHTRACE_scatter(bool const shadeFully, ShadeContext& child, ShadeResult& result) const {
    ShadeContext const& parent = *child.parent;
    if (!parent.primitive && !parent.material) {
        // Neither a surface nor a medium point: nothing to sample light for.
        throw Exception(String("STOP@TessraCore/structs/ShadeContext(447)"));
    }
    BsdfContext const& metrics = parent.bsdf;
    Abstract::Bsdf const& bsdf = *parent.material->bsdf;
    ShadingCore const& shading = *interface->shadingCore;
    DirectLightingCore const* const lighting = interface->directLightingCore;
    RaytracingCore const& raytracing = *interface->raytracingCore;
    Abstract::PixelSampler& sampler = *parent.sampler;

    float const budget = giToAaRatio * parent.weight * budgetScale(std::min(1.f, metrics.roughAlbedo));
    int const extra = truncatedCount(budget);
    int const bsdfCount = extra + 1;
    int const lightCount = sampleLights ? std::max(truncatedCount(budget * lightSamplesMult), 1) : 0;
    bool const roulette = extra == 0 && parent.throughput.maxComponent() < 0.95f;
    int const misCount = bsdfHitsCountLights ? bsdfCount : 0;
    float const lightTotal = float(lightCount);
    float const misTotal = float(misCount);

    Pos const origin = parent.getPosition();
    Dir const wo = -parent.ray.direction;
    bool const catcher = isShadowCatcher(parent.material);
    ScatterSums sums;
    CatcherSums caught;

    Dir directions[BATCH];
    BsdfComponents values[BATCH];
    float pdfs[BATCH];
    Vector2 pairs[BATCH];

    if (lightCount > 0 && lighting && lighting->solver && lighting->totalFlux > 1e-6f) {
        LightContext light = receiverOf(parent, shadingPtTypeOf(parent), raytracing);
        Pos positions[BATCH];
        ColorPdf samples[BATCH];
        std::uint8_t flags[BATCH];
        float distances[BATCH];
        light.randoms = pairs;
        light.outPositions = positions;
        light.outSamples = samples;
        light.outFlags = flags;
        RandomId const id = randomIdAt(RandomId::EyeVolume, parent.rayDepth);
        for (int start = 0; start < lightCount; start += BATCH) {
            int const batch = std::min(BATCH, lightCount - start);
            sampler.getR2(id, batch, pairs);
            int const written = lighting->solver->getLightSamples(light, batch, parent.cachedLights);
            int usable = 0;
            for (int j = 0; j < written; ++j) {
                Dir direction;
                float distance = 0.f;
                if (samples[j].pdf > 0.f &&
                    towardsSample(origin, positions[j], (flags[j] & LIGHT_AT_INFINITY) != 0, direction, distance)) {
                    directions[usable] = direction;
                    distances[usable] = distance;
                    samples[usable] = samples[j];
                    flags[usable] = flags[j];
                    ++usable;
                }
            }
            bsdf.transportedCos(metrics, wo, Iterator<Dir const>(directions), usable, Iterator<BsdfComponents>(values),
                                Iterator<float>(pdfs));
            for (int j = 0; j < usable; ++j) {
                WideRGB const& radiance = samples[j].color;
                BsdfComponents value = values[j];
                if (flags[j] & LIGHT_NOT_IN_REFLECTIONS) {
                    value.reflect = WideRGB(0.f);
                }
                if (flags[j] & LIGHT_NOT_IN_REFRACTIONS) {
                    value.refract = WideRGB(0.f);
                }
                WideRGB const total = radiance * sumOf(value);
                if (total.average() <= 1e-9f) {
                    continue;
                }
                RayType const type =
                    dominantRayType(parent.rayType, value.diffuse + value.translucency, value.reflect, value.refract);
                float portalPdf = 0.f;
                WideRGB const transmission =
                    raytracing.shadowTransmission(&parent, directions[j], type, distances[j], portalPdf);
                float lightPdf = samples[j].pdf;
                if ((flags[j] & LIGHT_OUTSIDE_PORTALS) && lighting->enviroLight) {
                    lightPdf = lighting->enviroLight->fixPdf(light, -directions[j], lightPdf, portalPdf);
                }
                if (catcher && !(flags[j] & LIGHT_SHADOWCATCHER_ILLUMINATOR)) {
                    float const w = 1.f / (lightPdf * lightTotal + (bsdfHitsCountLights ? pdfs[j] * bsdfCount : 0.f));
                    WideRGB const diffuse = radiance * value.diffuse * w;
                    WideRGB const reflect = radiance * value.reflect * w;
                    caught.unshadowedDiffuse = caught.unshadowedDiffuse + diffuse;
                    caught.shadowedDiffuse = caught.shadowedDiffuse + diffuse * transmission;
                    caught.unshadowedReflect = caught.unshadowedReflect + reflect;
                    caught.shadowedReflect = caught.shadowedReflect + reflect * transmission;
                } else if (anyPositive(transmission)) {
                    float const lightShare = lightTotal * lightPdf;
                    float const bsdfShare = misTotal * pdfs[j];
                    float const w =
                        lightShare * lightShare / (lightPdf * (lightShare * lightShare + bsdfShare * bsdfShare));
                    for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
                        sums.light[c] = sums.light[c] + radiance * componentsOf(value, c) * transmission * w;
                    }
                }
                if (!(transmission.r >= 0.999999f && transmission.g >= 0.999999f && transmission.b >= 0.999999f)) {
                    result.shadows = result.shadows + (WideRGB(1.f) - transmission) * total / (lightPdf * lightTotal);
                }
            }
        }
    }

    float const depthFade = 1.f - float(std::max(parent.rayDepth - 10, 0)) / float(maxRayDepth);
    float const baseWeight = parent.weight * metrics.scatterMean * std::max(depthFade, 0.f) / float(bsdfCount);
    RandomId const id = randomIdAt(RandomId::EyeBounce, parent.rayDepth);
    for (int start = 0; start < bsdfCount; start += BATCH) {
        int const batch = std::min(BATCH, bsdfCount - start);
        sampler.getR2(id, batch, pairs);
        int const n = bsdf.sample(metrics, wo, Iterator<Vector2 const>(pairs), batch, Iterator<Dir>(directions),
                                  Iterator<BsdfComponents>(values), Iterator<float>(pdfs));
        for (int j = 0; j < n; ++j) {
            float const pdf = pdfs[j];
            if (pdf < 1e-7f) {
                continue;
            }
            BsdfComponents const& value = values[j];
            WideRGB const valueSum = sumOf(value);
            bool fully = shadeFully;
            float survival = 1.f;
            if (roulette) {
                float const q = std::min(1.f, std::max(metrics.scatterMax, valueSum.maxComponent() / pdf) *
                                                  parent.weight * giToAaRatio);
                float r = 0.f;
                sampler.getR1(RandomId::Other, 1, &r);
                fully = fully && q > r;
                survival = q > 0.f ? 1.f / q : 0.f;
            }
            float const share = 1.f / (float(bsdfCount) * pdf);
            child.throughput = parent.throughput * valueSum * (survival * share);
            if (child.throughput.maxComponent() <= 1e-9f) {
                continue;
            }
            child.rayType =
                dominantRayType(parent.rayType, value.diffuse + value.translucency, value.reflect, value.refract);
            child.rayPdf = pdf;
            child.weight = baseWeight * survival;
            aimChild(child, origin, directions[j]);
            ShadeResult local;
            shading.sRay(fully, child, local, nullptr);

            WideRGB const shaded = clampIntensity(shadedLight(local), maxSampleIntensity);
            WideRGB const custom = clampIntensity(local.customShading, maxSampleIntensity);
            if (child.rayType == RayType::REFRACT && fully) {
                result.transparency += valueSum.average() * local.transparency * survival * share;
            }
            bool const hitSurface = child.primitive != nullptr;
            if (hitSurface && child.bsdf.metricsValid && metrics.roughAlbedo < 0.1f) {
                result.visibleDiffuse =
                    local.visibleDiffuse * child.weight + child.bsdf.diffuse * followedAlbedo(metrics, child.rayType);
            }

            bool countAsIndirect = true;
            if (catcher) {
                bool const hitCatcher = hitSurface && isShadowCatcher(child.material);
                float const w = 1.f / (pdf * float(bsdfCount) + local.emissionPdf * lightTotal);
                WideRGB const diffuse = local.emission * value.diffuse * w;
                WideRGB const reflect = local.emission * value.reflect * w;
                if (!hitSurface || hitCatcher) {
                    caught.shadowedDiffuse = caught.shadowedDiffuse + diffuse;
                    caught.unshadowedDiffuse = caught.unshadowedDiffuse + diffuse;
                    caught.shadowedReflect = caught.shadowedReflect + reflect;
                    caught.unshadowedReflect = caught.unshadowedReflect + reflect;
                    caught.totalDiffuse = caught.totalDiffuse + value.diffuse;
                    caught.totalReflect = caught.totalReflect + value.reflect;
                    countAsIndirect = false;
                } else {
                    caught.shadowedDiffuse = caught.shadowedDiffuse + diffuse;
                    caught.unshadowedDiffuse = caught.unshadowedDiffuse + diffuse;
                    caught.shadowedReflect = caught.shadowedReflect + reflect;
                    caught.unshadowedReflect = caught.unshadowedReflect + reflect;
                    caught.blockedDiffuse = caught.blockedDiffuse + value.diffuse;
                    caught.blockedReflect = caught.blockedReflect + value.reflect;
                    if (lighting) {
                        ColorPdf const behind = lighting->emittedFromEnviro(child, 0.f, true);
                        float const wEnv = 1.f / (pdf * float(bsdfCount) + behind.pdf * lightTotal);
                        caught.unshadowedDiffuse = caught.unshadowedDiffuse + behind.color * value.diffuse * wEnv;
                        caught.unshadowedReflect = caught.unshadowedReflect + behind.color * value.reflect * wEnv;
                    }
                }
            }
            if (countAsIndirect) {
                WideRGB const gathered = shaded * survival + custom;
                for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
                    sums.indirect[c] = sums.indirect[c] + componentsOf(value, c) * share * gathered;
                }
            }
            if (bsdfHitsCountLights) {
                float const lightShare = local.emissionPdf * lightTotal;
                float const bsdfShare = misTotal * pdf;
                float const w = bsdfShare * bsdfShare / ((lightShare * lightShare + bsdfShare * bsdfShare) * pdf);
                for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
                    sums.emission[c] = sums.emission[c] + componentsOf(value, c) * local.emission * w;
                }
            }
        }
    }

    float const emissionScale = misCount < 1 ? 1.f : 1.f / misTotal;
    float const lightScale = lightCount < 1 ? 1.f : 1.f / lightTotal;
    for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
        result.indirect[c] = result.indirect[c] + sums.indirect[c];
    }
    if (!catcher) {
        for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
            result.direct[c] = result.direct[c] + sums.emission[c] * emissionScale + sums.light[c] * lightScale;
        }
        return;
    }

    WideRGB const diffuseRatio =
        shadowRatio(caught.shadowedDiffuse, caught.unshadowedDiffuse, caught.blockedDiffuse, caught.totalDiffuse);
    WideRGB const reflectRatio =
        shadowRatio(caught.shadowedReflect, caught.unshadowedReflect, caught.blockedReflect, caught.totalReflect);
    float const diffuseMean = metrics.diffuse.average();
    float const reflectMean = metrics.reflect.average();
    float const albedoSum = diffuseMean + reflectMean;
    float const f = albedoSum > 0.f ? diffuseMean / albedoSum : 1.f;
    WideRGB const shadowed = diffuseRatio * f + reflectRatio * (1.f - f);
    if (parent.material->shadowCatcherMode == ShadowCatcherMode::Composite && parent.rayType == RayType::DIRECT) {
        result.transparency += shadowed.average();
        result.customShading = WideRGB(0.f);
        return;
    }
    for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
        result.direct[c] = result.direct[c] + sums.emission[c] * emissionScale + sums.light[c] * lightScale;
    }
    result.customShading = result.customShading * shadowed;
}

} // namespace Tessra
