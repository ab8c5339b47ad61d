#include "renderer/shading/PathTracer.h"

#include "base/common/Exception.h"
#include "renderer/api/Settings.h"
#include "renderer/api/StopTexts.h"
#include "renderer/colorMapping/ColorMapping.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/ShadingPointType.h"
#include "renderer/lights/EnviroLightInterface.h"
#include "renderer/lights/LightSampleFlags.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/PathTracerSupport.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shading/UninitialisedArray.h"

#include <cmath>

namespace Tessra {

using namespace PathTracerSupport;

namespace {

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

// Floors the denominators of a shadow catcher's ratios, so that a channel without light stays finite.
constexpr float RATIO_FLOOR = 1e-9f;
// A shadow ray that lets at least this much of every channel through casts no shadow.
constexpr float UNSHADOWED = 0.999999f;
// BSDF samples with a lower density are dropped: their weight 1 / pdf is too large to be useful.
constexpr float MIN_BSDF_PDF = 1e-7f;
// Below this rough albedo a surface counts as smooth: the diffuse albedo seen through it is
// recorded for the render elements.
constexpr float SMOOTH_ROUGH_ALBEDO = 0.1f;
// Paths deeper than this many bounces give their BSDF samples less and less weight.
constexpr int FADE_START_DEPTH = 10;
// A delta bounce follows at most this many lobes (a mirror and a refraction).
constexpr int MAX_DELTA_SAMPLES = 2;
// A delta continuation keeps at least this share of the path's weight, so that a dim mirror's
// reflection still gets the samples of the path.
constexpr float MIN_DELTA_WEIGHT_SHARE = 0.2f;
// The share of a delta continuation's own hybrid distance that counts at its parent.
constexpr float HYBRID_DISTANCE_SHARE = 0.25f;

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
        return {shadowed.r / std::max(unshadowed.r, RATIO_FLOOR), shadowed.g / std::max(unshadowed.g, RATIO_FLOOR),
                shadowed.b / std::max(unshadowed.b, RATIO_FLOOR)};
    }
    return {1.f - blocked.r / std::max(total.r, RATIO_FLOOR), 1.f - blocked.g / std::max(total.g, RATIO_FLOOR),
            1.f - blocked.b / std::max(total.b, RATIO_FLOOR)};
}

// The sample counts of one scattering bounce. A budget that grows with the path's weight and the
// surface's roughness buys extra BSDF samples and the light samples; a bounce without extra BSDF
// samples on a faded path plays Russian roulette with its single sample instead.
struct ScatterCounts {
    int bsdf = 0;
    int light = 0;
    // The BSDF samples that share multiple importance sampling with the light samples: none when
    // lights hit by BSDF samples do not count.
    int mis = 0;
    bool roulette = false;

    static ScatterCounts of(PathTracer const& tracer, ShadeContext const& parent) noexcept {
        float const budget =
            tracer.giToAaRatio * parent.weight * budgetScale(std::min(1.f, parent.bsdf.roughAlbedo));
        int const extra = truncatedCount(budget);
        ScatterCounts counts;
        counts.bsdf = extra + 1;
        counts.light = tracer.sampleLights ? std::max(truncatedCount(budget * tracer.lightSamplesMult), 1) : 0;
        counts.roulette = extra == 0 && parent.throughput.maxComponent() < ROULETTE_THROUGHPUT;
        counts.mis = tracer.bsdfHitsCountLights ? counts.bsdf : 0;
        return counts;
    }
};

// The Russian-roulette outcome of one BSDF sample: whether its continuation is shaded fully, and the
// factor that makes up for the paths that roulette ended.
struct Survival {
    bool shadeFully = true;
    float factor = 1.f;
};

// One scattering bounce of PATHTRACE_scatter: the state that its steps share, and the steps.
struct ScatterBounce {
    ScatterBounce(PathTracer const& tracer, ShadeContext const& parent, ShadeResult& result)
        : tracer(tracer),
          parent(parent),
          metrics(parent.bsdf),
          bsdf(*parent.material->bsdf),
          shading(tracer.shading()),
          raytracing(tracer.raytracing()),
          lighting(tracer.lighting()),
          sampler(*parent.sampler),
          result(result),
          counts(ScatterCounts::of(tracer, parent)),
          lightTotal(float(counts.light)),
          misTotal(float(counts.mis)),
          origin(parent.getPosition()),
          wo(-parent.ray.direction),
          catcher(isShadowCatcher(parent.material)) {}

    void addLightSamples();
    int keepReachable(int written, Pos const* positions, ColorPdf* samples, std::uint8_t* flags, float* distances);
    void addLightSample(LightContext const& light, ColorPdf const& sample, std::uint8_t flags, Dir const& direction,
                        float distance, BsdfComponents value, float bsdfPdf);
    void addBsdfSamples(bool shadeFully, ShadeContext& child);
    void addBsdfSample(bool shadeFully, ShadeContext& child, float baseWeight, Dir const& direction,
                       BsdfComponents const& value, float pdf);
    Survival roulette(bool shadeFully, WideRGB const& valueSum, float pdf);
    bool catchBsdfSample(ShadeContext const& child, BsdfComponents const& value, float pdf, ShadeResult const& local);
    void finish();
    void addDirect(float emissionScale, float lightScale);

    PathTracer const& tracer;
    ShadeContext const& parent;
    BsdfContext const& metrics;
    Abstract::Bsdf const& bsdf;
    ShadingCore const& shading;
    RaytracingCore const& raytracing;
    DirectLightingCore const* const lighting;
    Abstract::PixelSampler& sampler;
    ShadeResult& result;
    ScatterCounts const counts;
    float const lightTotal;
    float const misTotal;
    Pos const origin;
    Dir const wo;
    bool const catcher;
    ScatterSums sums;
    CatcherSums caught;

    // One batch of directions with their BSDF values and densities, and the random pairs that drew
    // them; the light step and the BSDF step take turns with them. Each step writes the entries of
    // its batch before it reads them.
    UninitialisedArray<Dir, BATCH> directions;
    UninitialisedArray<BsdfComponents, BATCH> values;
    UninitialisedArray<float, BATCH> pdfs;
    UninitialisedArray<Vector2, BATCH> pairs;
};

// Direct light by light samples: the solver draws points on the lights in batches, the BSDF weighs
// each one towards its light and a shadow ray finds how much of it arrives.
void ScatterBounce::addLightSamples() {
    if (!(counts.light > 0 && lighting && lighting->solver() && lighting->lightFlux() > MIN_TOTAL_FLUX)) {
        return;
    }
    LightContext light = receiverOf(parent, shadingPtTypeOf(parent), raytracing);
    // The solver writes every sample it returns: position, colour, density and flags.
    UninitialisedArray<Pos, BATCH> positions;
    UninitialisedArray<ColorPdf, BATCH> samples;
    std::uint8_t flags[BATCH];
    float distances[BATCH];
    light.randoms = pairs.data();
    light.outPositions = positions.data();
    light.outSamples = samples.data();
    light.outFlags = flags;
    RandomId const id = randomIdAt(RandomId::EyeVolume, parent.rayDepth);
    for (int start = 0; start < counts.light; start += BATCH) {
        int const batch = std::min(BATCH, counts.light - start);
        sampler.getR2(id, batch, pairs.data());
        int const written = lighting->solver()->getLightSamples(light, batch, parent.cachedLights);
        int const usable = keepReachable(written, positions.data(), samples.data(), flags, distances);
        bsdf.transportedCos(metrics, wo, Iterator<Dir const>(directions.data()), usable,
                            Iterator<BsdfComponents>(values.data()), Iterator<float>(pdfs.data()));
        for (int j = 0; j < usable; ++j) {
            addLightSample(light, samples[j], flags[j], directions[j], distances[j], values[j], pdfs[j]);
        }
    }
}

// Moves the written samples with a density that lie away from the point to the front of the batch,
// with their directions and distances; returns how many there are.
int ScatterBounce::keepReachable(int const written, Pos const* const positions, ColorPdf* const samples,
                                 std::uint8_t* const flags, float* const distances) {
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
    return usable;
}

// One light sample: its light through the lobes that the light reaches, weighted by the power
// heuristic against the BSDF samples that could have hit the same light; a shadow catcher records
// lit and shadowed light apart instead. Blocked light goes to the shadows either way.
void ScatterBounce::addLightSample(LightContext const& light, ColorPdf const& sample, std::uint8_t const flags,
                                   Dir const& direction, float const distance, BsdfComponents value,
                                   float const bsdfPdf) {
    WideRGB const& radiance = sample.color;
    if (flags & LIGHT_NOT_IN_REFLECTIONS) {
        value.reflect = WideRGB(0.f);
    }
    if (flags & LIGHT_NOT_IN_REFRACTIONS) {
        value.refract = WideRGB(0.f);
    }
    WideRGB const total = radiance * value.sum();
    if (total.average() <= MIN_LIGHT_CONTRIBUTION) {
        return;
    }
    RayType const type =
        dominantRayType(parent.rayType, value.diffuse + value.translucency, value.reflect, value.refract);
    float portalPdf = 0.f;
    WideRGB const transmission = raytracing.shadowTransmission(&parent, direction, type, distance, portalPdf);
    float lightPdf = sample.pdf;
    if ((flags & LIGHT_OUTSIDE_PORTALS) && lighting->enviroLight()) {
        // The environment was sampled outside the portals: the shadow ray found the portal density.
        lightPdf = lighting->enviroLight()->fixPdf(light, -direction, lightPdf, portalPdf);
    }
    if (catcher && !(flags & LIGHT_SHADOWCATCHER_ILLUMINATOR)) {
        float const w =
            1.f / (lightPdf * lightTotal + (tracer.bsdfHitsCountLights ? bsdfPdf * counts.bsdf : 0.f));
        WideRGB const diffuse = radiance * value.diffuse * w;
        WideRGB const reflect = radiance * value.reflect * w;
        caught.unshadowedDiffuse = caught.unshadowedDiffuse + diffuse;
        caught.shadowedDiffuse = caught.shadowedDiffuse + diffuse * transmission;
        caught.unshadowedReflect = caught.unshadowedReflect + reflect;
        caught.shadowedReflect = caught.shadowedReflect + reflect * transmission;
    } else if (anyPositive(transmission)) {
        float const w = powerHeuristicOverPdf(lightTotal * lightPdf, misTotal * bsdfPdf, lightPdf);
        for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
            sums.light[c] = sums.light[c] + radiance * componentsOf(value, c) * transmission * w;
        }
    }
    if (!(transmission.r >= UNSHADOWED && transmission.g >= UNSHADOWED && transmission.b >= UNSHADOWED)) {
        result.shadows = result.shadows + (WideRGB(1.f) - transmission) * total / (lightPdf * lightTotal);
    }
}

// Indirect light by BSDF samples, drawn in batches, each continued by the shading core; the
// lights they hit add direct light. Deep paths fade their weight out towards maxRayDepth.
void ScatterBounce::addBsdfSamples(bool const shadeFully, ShadeContext& child) {
    float const depthFade =
        1.f - float(std::max(parent.rayDepth - FADE_START_DEPTH, 0)) / float(tracer.maxRayDepth);
    float const baseWeight = parent.weight * metrics.scatterMean * std::max(depthFade, 0.f) / float(counts.bsdf);
    RandomId const id = randomIdAt(RandomId::EyeBounce, parent.rayDepth);
    for (int start = 0; start < counts.bsdf; start += BATCH) {
        int const batch = std::min(BATCH, counts.bsdf - start);
        sampler.getR2(id, batch, pairs.data());
        int const n = bsdf.sample(metrics, wo, Iterator<Vector2 const>(pairs.data()), batch,
                                  Iterator<Dir>(directions.data()), Iterator<BsdfComponents>(values.data()),
                                  Iterator<float>(pdfs.data()));
        for (int j = 0; j < n; ++j) {
            if (pdfs[j] < MIN_BSDF_PDF) {
                continue;
            }
            addBsdfSample(shadeFully, child, baseWeight, directions[j], values[j], pdfs[j]);
        }
    }
}

// One BSDF sample: traces its continuation and adds what came back.
void ScatterBounce::addBsdfSample(bool const shadeFully, ShadeContext& child, float const baseWeight,
                                  Dir const& direction, BsdfComponents const& value, float const pdf) {
    WideRGB const valueSum = value.sum();
    Survival const survival = roulette(shadeFully, valueSum, pdf);
    float const share = 1.f / (float(counts.bsdf) * pdf);
    child.throughput = parent.throughput * valueSum * (survival.factor * share);
    if (child.throughput.maxComponent() <= MIN_THROUGHPUT) {
        return;
    }
    child.rayType = dominantRayType(parent.rayType, value.diffuse + value.translucency, value.reflect, value.refract);
    child.rayPdf = pdf;
    child.weight = baseWeight * survival.factor;
    aimChild(child, origin, direction);
    ShadeResult local;
    shading.sRay(survival.shadeFully, child, local, nullptr);

    // What the render elements see through this bounce.
    if (child.rayType == RayType::REFRACT && survival.shadeFully) {
        result.transparency += valueSum.average() * local.transparency * survival.factor * share;
    }
    bool const hitSurface = child.primitive != nullptr;
    if (hitSurface && child.bsdf.metricsValid && metrics.roughAlbedo < SMOOTH_ROUGH_ALBEDO) {
        result.visibleDiffuse =
            local.visibleDiffuse * child.weight + child.bsdf.diffuse * followedAlbedo(metrics, child.rayType);
    }

    // A catcher's sample that shows the background is its light, not indirect light.
    bool const countAsIndirect = !catcher || catchBsdfSample(child, value, pdf, local);
    if (countAsIndirect) {
        WideRGB const shaded = clampIntensity(shadedLight(local), tracer.maxSampleIntensity);
        WideRGB const custom = clampIntensity(local.customShading, tracer.maxSampleIntensity);
        WideRGB const gathered = shaded * survival.factor + custom;
        for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
            sums.indirect[c] = sums.indirect[c] + componentsOf(value, c) * share * gathered;
        }
    }
    // Lights that the sample hit, weighted by the power heuristic against the light samples.
    if (tracer.bsdfHitsCountLights) {
        float const w = powerHeuristicOverPdf(misTotal * pdf, local.emissionPdf * lightTotal, pdf);
        for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
            sums.emission[c] = sums.emission[c] + componentsOf(value, c) * local.emission * w;
        }
    }
}

// Russian roulette on a faded path's single sample: it continues fully with the probability that
// its expected contribution earns, and its survivors count 1 / that probability.
Survival ScatterBounce::roulette(bool const shadeFully, WideRGB const& valueSum, float const pdf) {
    Survival survival;
    survival.shadeFully = shadeFully;
    if (counts.roulette) {
        float const q = std::min(1.f, std::max(metrics.scatterMax, valueSum.maxComponent() / pdf) * parent.weight *
                                          tracer.giToAaRatio);
        float r = 0.f;
        sampler.getR1(RandomId::Other, 1, &r);
        survival.shadeFully = survival.shadeFully && q > r;
        survival.factor = q > 0.f ? 1.f / q : 0.f;
    }
    return survival;
}

// A shadow catcher's bookkeeping of one BSDF sample: the light it brought counts as lit and as
// shadowed; a sample that escaped or met another catcher adds to the weight that saw the
// background, one that a surface blocked adds to the blocked weight and the environment behind the
// blocker to the unshadowed light. Returns whether the sample still counts as indirect light.
bool ScatterBounce::catchBsdfSample(ShadeContext const& child, BsdfComponents const& value, float const pdf,
                                    ShadeResult const& local) {
    bool const hitSurface = child.primitive != nullptr;
    bool const hitCatcher = hitSurface && isShadowCatcher(child.material);
    float const w = 1.f / (pdf * float(counts.bsdf) + local.emissionPdf * lightTotal);
    WideRGB const diffuse = local.emission * value.diffuse * w;
    WideRGB const reflect = local.emission * value.reflect * w;
    caught.shadowedDiffuse = caught.shadowedDiffuse + diffuse;
    caught.unshadowedDiffuse = caught.unshadowedDiffuse + diffuse;
    caught.shadowedReflect = caught.shadowedReflect + reflect;
    caught.unshadowedReflect = caught.unshadowedReflect + reflect;
    if (!hitSurface || hitCatcher) {
        caught.totalDiffuse = caught.totalDiffuse + value.diffuse;
        caught.totalReflect = caught.totalReflect + value.reflect;
        return false;
    }
    caught.blockedDiffuse = caught.blockedDiffuse + value.diffuse;
    caught.blockedReflect = caught.blockedReflect + value.reflect;
    if (lighting) {
        ColorPdf const behind = lighting->emittedFromEnviro(child, 0.f, true);
        float const wEnv = 1.f / (pdf * float(counts.bsdf) + behind.pdf * lightTotal);
        caught.unshadowedDiffuse = caught.unshadowedDiffuse + behind.color * value.diffuse * wEnv;
        caught.unshadowedReflect = caught.unshadowedReflect + behind.color * value.reflect * wEnv;
    }
    return true;
}

// Adds the bounce's sums to the result. A shadow catcher shows how much of its light is blocked
// rather than the light: its shadow scales the custom shading, or, for a composite catcher seen by
// the camera, becomes transparency to composite over the background.
void ScatterBounce::finish() {
    float const emissionScale = counts.mis < 1 ? 1.f : 1.f / misTotal;
    float const lightScale = counts.light < 1 ? 1.f : 1.f / lightTotal;
    for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
        result.indirect[c] = result.indirect[c] + sums.indirect[c];
    }
    if (!catcher) {
        addDirect(emissionScale, lightScale);
        return;
    }

    // The diffuse and reflective shadow ratios, mixed by the albedos of the two lobes.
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
    addDirect(emissionScale, lightScale);
    result.customShading = result.customShading * shadowed;
}

// The direct light of both strategies, each averaged over its own sample count.
void ScatterBounce::addDirect(float const emissionScale, float const lightScale) {
    for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
        result.direct[c] = result.direct[c] + sums.emission[c] * emissionScale + sums.light[c] * lightScale;
    }
}

} // namespace

void PathTracer::init(SolverParts const& parts, LightSamplingMode const mode) {
    mShading = parts.shading.shadingCore;
    mRaytracing = parts.shading.raytracingCore;
    mLighting = parts.directLighting;
    Abstract::Settings const& settings = *parts.settings;
    giToAaRatio = float(settings.value<SettingId::ShadingGiToAaRatio>());
    lightSamplesMult = settings.value<SettingId::LightsSamplesMult>();
    maxRayDepth = settings.value<SettingId::ShadingMaxRayDepth>();
    float const intensity = settings.value<SettingId::ShadingMaxSampleIntensity>();
    float const gain = parts.shading.colorMapping->matrixScale;
    maxSampleIntensity = intensity < 1e-6f ? INFINITE_DISTANCE : intensity / (gain > 0.f ? gain : 1.f);
    bsdfHitsCountLights = mode != LightSamplingMode::LightsOnly;
    sampleLights = mode != LightSamplingMode::Bsdf;
}

void PathTracer::PATHTRACE_delta(bool shadeFully, ShadeContext& child, ShadeResult& result) const {
    ShadeContext const& parent = *child.parent;
    BsdfContext const& metrics = parent.bsdf;
    ShadingCore const& shading = *mShading;

    // A budget of one or more buys two delta samples; below that the single sample plays Russian
    // roulette: with probability `budget` it is shaded fully and weighted up, else only traced.
    float const budget = giToAaRatio * parent.weight * budgetScale(std::min(1.f, metrics.deltaMax));
    int const count = std::min(truncatedCount(budget) + 1, MAX_DELTA_SAMPLES);
    float randoms[MAX_DELTA_SAMPLES];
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

    Dir directions[MAX_DELTA_SAMPLES];
    WideRGB weights[MAX_DELTA_SAMPLES];
    Pos const origin = parent.getPosition();
    Dir const normal = parent.getShadingNormal();
    int const n = parent.material->bsdf->deltaSample(metrics, -parent.ray.direction, Iterator<float const>(randoms),
                                                     count, Iterator<Dir>(directions), Iterator<WideRGB>(weights));
    child.rayPdf = ShadeContext::UNSAMPLED_RAY_PDF;
    for (int i = 0; i < n; ++i) {
        WideRGB const& weight = weights[i];
        child.throughput = parent.throughput * weight * continuation;
        if (child.throughput.maxComponent() <= MIN_THROUGHPUT) {
            continue;
        }
        child.weight = std::max(MIN_DELTA_WEIGHT_SHARE, std::min(1.f, weight.maxComponent())) * parent.weight *
                       continuation;
        bool const mirrored = dot(directions[i], normal) > 0.f;
        child.rayType = parent.rayType == RayType::BASE ? RayType::BASE
                        : mirrored                      ? RayType::REFLECT
                                                        : RayType::REFRACT;
        aimChild(child, origin, directions[i]);
        ShadeResult local;
        shading.sRay(shadeFully, child, local, nullptr);

        // What is seen through the delta lobe counts as direct light, and feeds the hybrid colour,
        // distance and the visible normal and diffuse albedo of the render elements.
        int const k = mirrored ? ShadeResult::REFLECT : ShadeResult::REFRACT;
        WideRGB const emitted = (local.emission + local.customShading) * weight;
        result.direct[k] = result.direct[k] + emitted;
        result.hybridColor = result.hybridColor + emitted;
        result.visibleDiffuse = result.visibleDiffuse + local.visibleDiffuse * weight;
        result.hybridDistance += local.hybridDistance * HYBRID_DISTANCE_SHARE * weight.average();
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
        // The light that the continuation gathered further on is indirect light.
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
        throw Exception(String(StopText::SCATTER_WITHOUT_POINT));
    }
    ScatterBounce bounce(*this, parent, result);
    // Light samples first: the BSDF step reuses the bounce's sample buffers after them.
    bounce.addLightSamples();
    bounce.addBsdfSamples(shadeFully, child);
    bounce.finish();
}

} // namespace Tessra
