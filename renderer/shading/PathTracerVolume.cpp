#include "renderer/shading/PathTracer.h"

#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/lights/EnviroLightInterface.h"
#include "renderer/lights/LightSampleFlags.h"
#include "renderer/scene/LightShader.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/HenyeyGreensteinPhaseFunc.h"
#include "renderer/shading/PathTracerSupport.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shading/VolumeSegment.h"

#include <cmath>
#include <utility>

namespace Tessra {

using namespace PathTracerSupport;

namespace {

constexpr float GOLDEN_STEP = 0.38196602f;

float channel(WideRGB const& color, int const c) noexcept {
    return c == 0 ? color.r : c == 1 ? color.g : color.b;
}

WideRGB expNegative(WideRGB const& exponent) noexcept {
    return {std::exp(-exponent.r), std::exp(-exponent.g), std::exp(-exponent.b)};
}

// Distance sampling inside one homogeneous segment: a channel is picked by its weight, then the
// distance from that channel's exponential restricted to the segment; the density is the mixture
// over the channels.
class SegmentSampler {
public:
    SegmentSampler(CachedMedium const& medium, WideRGB const& throughput, float const length)
        : mExtinction(medium.extinction), mLength(length) {
        WideRGB const scatterProbability = WideRGB(1.f) - expNegative(mExtinction * length);
        mProbability = scatterProbability;
        WideRGB weights = throughput * medium.albedo * scatterProbability;
        float sum = channelSum(weights);
        if (sum < 1e-12f) {
            weights = {medium.albedo.r > 0.f ? 1.f : 0.f, medium.albedo.g > 0.f ? 1.f : 0.f,
                       medium.albedo.b > 0.f ? 1.f : 0.f};
            sum = channelSum(weights);
        }
        mWeights = sum > 0.f ? weights / sum : WideRGB(0.f);
        for (int c = 0; c < 3; ++c) {
            float const p = channel(scatterProbability, c);
            mDensity[c] = p > 0.f ? channel(mExtinction, c) / p : 0.f;
        }
    }

    // The distance for u in stratum k of n with its transmittance and mixture density; false for a
    // sample to drop.
    bool sample(float u, int const k, int const n, float& distance, WideRGB& transmittance, float& density) const {
        int c = 2;
        float below = mWeights.r + mWeights.g;
        if (u < mWeights.r) {
            c = 0;
            below = 0.f;
        } else if (u < mWeights.r + mWeights.g) {
            c = 1;
            below = mWeights.r;
        }
        float const weight = channel(mWeights, c);
        float const sigma = channel(mExtinction, c);
        if (!(weight > 0.f) || !(sigma > 0.f)) {
            return false;
        }
        u = (u - below) / weight;
        float const v = std::min(u, ONE_MINUS_EPSILON) / float(n) + float(k) / float(n);
        distance = -std::log(1.f - v * channel(mProbability, c)) / sigma;
        transmittance = expNegative(mExtinction * distance);
        density = mWeights.r * mDensity[0] * transmittance.r + mWeights.g * mDensity[1] * transmittance.g +
                  mWeights.b * mDensity[2] * transmittance.b;
        return density >= 1e-6f && distance < mLength;
    }

    WideRGB const& probability() const noexcept { return mProbability; }

private:
    WideRGB mExtinction;
    WideRGB mProbability;
    WideRGB mWeights;
    float mDensity[3] = {};
    float mLength;
};

// The first-order pairs of a batch of scattered rays: one drawn pair spread over the batch and
// shuffled, or a single drawn pair.
void scatterPairs(Abstract::PixelSampler& sampler, RandomId const id, int const count, Vector2* const pairs) {
    if (count <= 1) {
        sampler.getR2(id, 1, pairs);
        return;
    }
    Vector2 seed;
    sampler.getR2(id, 1, &seed);
    float const n = float(count);
    for (int k = 0; k < count; ++k) {
        float const second = seed.y + float(k) * GOLDEN_STEP;
        pairs[k] = Vector2(std::min((seed.x + float(k)) / n, ONE_MINUS_EPSILON), second - std::floor(second));
    }
    float shuffle[BATCH];
    sampler.getR1(RandomId::Other, count, shuffle);
    for (int k = 0; k < count; ++k) {
        int const other = std::min(int(shuffle[k] * n), count - 1);
        std::swap(pairs[k], pairs[other]);
    }
}

// A phase-function sample whose density is below this is dropped.
constexpr float MIN_PHASE_PDF = 1e-6f;
// Russian roulette keeps a faded volume continuation at least in proportion to its throughput over
// this.
constexpr float ROULETTE_THROUGHPUT_SCALE = 0.01f;

// The sample counts of one medium segment: a budget from the path's weight (or its throughput,
// whichever is larger) and the medium's albedo buys the scattered and the light samples, each at
// least one; a single scattered sample on a faded path plays Russian roulette.
struct SegmentCounts {
    int scatter = 0;
    int light = 0;
    // The scattered samples that share multiple importance sampling with the light samples.
    int mis = 0;
    bool roulette = false;

    static SegmentCounts of(PathTracer const& tracer, ShadeContext const& context,
                            CachedMedium const& medium) noexcept {
        WideRGB const& throughput = context.throughput;
        float const budget = std::max(tracer.giToAaRatio * context.weight, throughput.maxComponent());
        float const albedoMax = std::min(medium.albedo.maxComponent(), 1.f);
        float const scaled = budget * budgetScale(albedoMax);
        SegmentCounts counts;
        counts.scatter = std::max(truncatedCount(scaled + 0.5f), 1);
        counts.light = tracer.sampleLights ? std::max(truncatedCount(scaled * tracer.lightSamplesMult + 0.5f), 1) : 0;
        counts.mis = tracer.bsdfHitsCountLights ? counts.scatter : 0;
        counts.roulette = counts.scatter == 1 && throughput.maxComponent() < ROULETTE_THROUGHPUT;
        return counts;
    }
};

// One medium segment of PATHTRACE_volumeSegment: the state that its steps share, and the steps.
// Every step draws distances along the segment and moves the scattering point there.
struct SegmentScattering {
    SegmentScattering(PathTracer const& tracer, VolumeSegment const& segment, ShadeContext& context,
                      ShadeResult& result, DirectLightingCore const* lighting)
        : tracer(tracer),
          segment(segment),
          context(context),
          result(result),
          lighting(lighting),
          medium(segment.behindHit ? context.media.behind : context.media.current),
          raytracing(tracer.raytracing()),
          sampler(*context.sampler),
          throughput(context.throughput),
          albedo(medium.albedo),
          scattering(medium.extinction * albedo),
          distances(medium, throughput, segment.length),
          counts(SegmentCounts::of(tracer, context, medium)),
          point(context.parts, context.threadId, context.sampler),
          ray(context.getRay()),
          wo(-ray.direction) {
        // The scattering point is a path vertex without a surface: the medium's material, and the
        // medium state of the segment with the scattering medium as the one the point lies in.
        // Shadow rays and light queries start from it; scattered rays are traced by a child of it.
        point.parent = &context;
        point.rayDepth = context.rayDepth;
        point.rayType = context.rayType;
        point.time = context.time;
        point.flags = context.flags;
        point.weight = context.weight;
        point.throughput = context.throughput;
        point.ray = context.ray;
        point.material = medium.material;
        point.media = context.media;
        point.media.current = medium;
        point.scatterBehind = segment.behindHit;
    }

    void addLightSamples();
    void addScatteredSamples(bool shadeFully);
    // What Russian roulette makes of one scattered sample's continuation: whether it is shaded
    // fully, the factor its survivors count, and its weight.
    struct Continuation {
        bool fully;
        float survival;
        float weight;
    };
    Continuation roulette(bool shadeFully, WideRGB const& childThroughput, WideRGB const& transmittance, float density);
    void addLightShaders();
    void finish();

    // Moves the scattering point to distance t into the segment.
    void placePoint(float const t) {
        point.hit.setPosition(ray.at(segment.start + t));
        point.cachedLights.newPoint();
    }

    PathTracer const& tracer;
    VolumeSegment const& segment;
    ShadeContext& context;
    ShadeResult& result;
    DirectLightingCore const* const lighting;
    CachedMedium const& medium;
    RaytracingCore const& raytracing;
    Abstract::PixelSampler& sampler;
    WideRGB const& throughput;
    WideRGB const& albedo;
    WideRGB const scattering;
    SegmentSampler const distances;
    SegmentCounts const counts;
    ShadeContext point;
    Ray const ray;
    Dir const wo;
    HenyeyGreensteinPhaseFunc const phase;

    // One batch of random pairs and numbers, shared by the steps in turn.
    Vector2 pairs[BATCH];
    float floats[BATCH];
    WideRGB lightSum;
    WideRGB emissionSum;
    WideRGB indirectSum;
};

// Direct light by light samples: each draws a distance along the segment and a point on a light
// from there; the light arriving past the occluders is weighted by the power heuristic against the
// scattered samples that could have reached the same light.
void SegmentScattering::addLightSamples() {
    if (!(counts.light > 0 && lighting && lighting->solver() && lighting->lightFlux() > MIN_TOTAL_FLUX)) {
        return;
    }
    RandomId const id = randomIdAt(RandomId::EyeVolume, context.rayDepth);
    Pos lightPosition;
    ColorPdf lightSample;
    std::uint8_t lightFlags = 0;
    for (int start = 0; start < counts.light; start += BATCH) {
        int const batch = std::min(BATCH, counts.light - start);
        sampler.getR2(id, batch, pairs);
        sampler.getR1(RandomId::Other, batch, floats);
        for (int j = 0; j < batch; ++j) {
            float t = 0.f;
            WideRGB transmittance;
            float density = 0.f;
            if (!distances.sample(floats[j], start + j, counts.light, t, transmittance, density)) {
                continue;
            }
            // A point on a light, as seen from the scattering point at distance t.
            placePoint(t);
            LightContext light = receiverOf(point, AllDirections, raytracing);
            // The include and exclude lists of the lights test the node of the medium's surface.
            light.sourceNode = context.getSourceNode();
            light.randoms = &pairs[j];
            light.outPositions = &lightPosition;
            light.outSamples = &lightSample;
            light.outFlags = &lightFlags;
            if (lighting->solver()->getLightSamples(light, 1, point.cachedLights) < 1 || !(lightSample.pdf > 0.f)) {
                continue;
            }
            Dir direction;
            float distance = 0.f;
            if (!towardsSample(light.position, lightPosition, (lightFlags & LIGHT_AT_INFINITY) != 0, direction,
                               distance)) {
                continue;
            }
            // What the phase function sends from the light towards the eye; faint samples skip the
            // shadow ray.
            WideRGB phaseWeight;
            float phaseDensity = 0.f;
            phase.transported(medium, wo, Iterator<Dir const>(&direction), 1, Iterator<WideRGB>(&phaseWeight),
                              Iterator<float>(&phaseDensity));
            WideRGB const contribution = transmittance * scattering * lightSample.color * phaseDensity;
            if (contribution.maxComponent() <= MIN_LIGHT_CONTRIBUTION) {
                continue;
            }
            // The shadow ray; behind portals the environment light corrects its density.
            float portalPdf = 0.f;
            WideRGB const transmission =
                raytracing.shadowTransmission(&point, direction, RayType::BASE, distance, portalPdf);
            float lightPdf = lightSample.pdf;
            if ((lightFlags & LIGHT_OUTSIDE_PORTALS) && lighting->enviroLight()) {
                lightPdf = lighting->enviroLight()->fixPdf(light, -direction, lightPdf, portalPdf);
            }
            if (anyPositive(transmission)) {
                float const w = powerHeuristicOverPdf(float(counts.light) * density * lightPdf,
                                                      phaseDensity * density * float(counts.mis), density * lightPdf);
                lightSum = lightSum + contribution * transmission * w;
            }
        }
    }
}

// The continuation survives with the probability that its reach and throughput earn, and its
// survivors count 1 / that probability; without roulette it is shaded as asked and counts once.
SegmentScattering::Continuation SegmentScattering::roulette(bool const shadeFully, WideRGB const& childThroughput,
                                                            WideRGB const& transmittance, float const density) {
    int const scatterCount = counts.scatter;
    Continuation continuation{shadeFully, 1.f, context.weight / float(scatterCount)};
    if (!(counts.roulette && shadeFully)) {
        return continuation;
    }
    float const reach =
        std::max(albedo.maxComponent(), (transmittance * distances.probability()).maxComponent() / density);
    float const keep = std::min(childThroughput.maxComponent() / ROULETTE_THROUGHPUT_SCALE,
                                context.weight * tracer.giToAaRatio * reach);
    if (keep < 1.f) {
        float r = 0.f;
        sampler.getR1(RandomId::Other, 1, &r);
        continuation.fully = r < keep;
        continuation.survival = keep > 0.f ? 1.f / keep : 0.f;
        continuation.weight = context.weight / float(scatterCount) * albedo.maxComponent() * continuation.survival;
    }
    return continuation;
}

// Indirect light by scattered samples: a direction from the phase function and a distance along
// the segment, continued by the shading core from the scattering point; the lights they hit add
// direct light, weighted against the light samples.
void SegmentScattering::addScatteredSamples(bool const shadeFully) {
    ShadingCore const& shading = tracer.shading();
    bool const singleScattering = (medium.flags & Abstract::Material::Medium::SINGLE_SCATTERING_ONLY) != 0;
    ShadeContext child(context.parts, context.threadId, context.sampler);
    child.parent = &point;
    child.rayDepth = context.rayDepth + 1;
    child.time = context.time;
    child.flags = context.flags;

    Dir directions[BATCH];
    WideRGB phaseWeights[BATCH];
    float phaseDensities[BATCH];
    int const scatterCount = counts.scatter;
    RandomId const scatterId = randomIdAt(RandomId::EyeBounce, context.rayDepth);
    for (int start = 0; start < scatterCount; start += BATCH) {
        int const batch = std::min(BATCH, scatterCount - start);
        scatterPairs(sampler, scatterId, batch, pairs);
        phase.sample(medium, wo, Iterator<Vector2 const>(pairs), batch, Iterator<Dir>(directions),
                     Iterator<WideRGB>(phaseWeights), Iterator<float>(phaseDensities));
        sampler.getR1(RandomId::Other, batch, floats);
        for (int k = 0; k < batch; ++k) {
            float const q = phaseDensities[k];
            if (q < MIN_PHASE_PDF) {
                continue;
            }
            float t = 0.f;
            WideRGB transmittance;
            float density = 0.f;
            if (!distances.sample(floats[k], start + k, scatterCount, t, transmittance, density)) {
                continue;
            }
            // The sample's estimator weight: what scatters towards it over the densities of its
            // direction and distance, shared among the segment's scattered samples.
            WideRGB const scattered = scattering * phaseWeights[k] * transmittance;
            WideRGB const weight = scattered / (float(scatterCount) * q * density);
            WideRGB childThroughput = throughput * weight;
            Continuation const continued = roulette(shadeFully, childThroughput, transmittance, density);
            bool const fully = continued.fully;
            float const survival = continued.survival;
            float const childWeight = continued.weight;
            childThroughput = childThroughput * survival;
            if (childThroughput.maxComponent() <= MIN_THROUGHPUT) {
                continue;
            }
            // Continue the path from the scattering point; in a single-scattering medium it only
            // collects what it reaches and scatters no further.
            placePoint(t);
            aimChild(child, point.getPosition(), directions[k]);
            child.rayType = context.rayType == RayType::BASE ? RayType::BASE : RayType::REFLECT;
            child.rayPdf = q;
            child.weight = childWeight;
            child.throughput = childThroughput;
            ShadeResult local;
            shading.sRay(fully && !singleScattering, child, local, nullptr);

            // Clamped light from the continuation; a light it hits counts here only with its MIS weight
            // against the light samples.
            WideRGB const shaded = clampIntensity(shadedLight(local), tracer.maxSampleIntensity);
            WideRGB const custom = clampIntensity(local.customShading, tracer.maxSampleIntensity);
            indirectSum = indirectSum + weight * (shaded * survival + custom);
            if (tracer.bsdfHitsCountLights) {
                float const w = powerHeuristicOverPdf(float(counts.mis) * q * density,
                                                      local.emissionPdf * density * float(counts.light), q * density);
                emissionSum = emissionSum + scattered * local.emission * w;
            }
        }
    }
}

// The frame's light shaders, each at one distance along the segment that its node is not excluded
// from; what a shader blends away counts as shadow.
void SegmentScattering::addLightShaders() {
    if (!(lighting && !lighting->lightShaders().empty())) {
        return;
    }
    void const* const node = context.getSourceNode();
    int const entries = int(lighting->lightShaders().size());
    for (int start = 0; start < entries; start += BATCH) {
        int const batch = std::min(BATCH, entries - start);
        sampler.getR1(RandomId::Other, batch, floats);
        for (int j = 0; j < batch; ++j) {
            DirectLightingCore::LightShaderEntry const& entry = lighting->lightShaders()[start + j];
            if (!entry.shader || !entry.excluded.passes(node)) {
                continue;
            }
            float t = 0.f;
            WideRGB transmittance;
            float density = 0.f;
            if (!distances.sample(floats[j], 0, 1, t, transmittance, density)) {
                continue;
            }
            WideRGB const share = transmittance * scattering / density;
            if ((throughput * share).maxComponent() <= MIN_THROUGHPUT) {
                continue;
            }
            placePoint(t);
            WideRGB light[ShadeResult::COMPONENT_COUNT];
            WideRGB blend;
            entry.shader->shade(point, light, blend);
            result.volumetricDirect = result.volumetricDirect + light[0] * share * blend;
            result.shadows =
                result.shadows + (WideRGB(1.f) - blend) * share * (light[0] + light[1] + light[2] + light[3]);
        }
    }
}

// Adds the sums to the volumetric terms, each strategy averaged over its own sample count.
void SegmentScattering::finish() {
    result.volumetricDirect = result.volumetricDirect + lightSum / float(std::max(1, counts.light)) +
                              emissionSum / float(std::max(1, counts.mis));
    result.volumetricIndirect = result.volumetricIndirect + indirectSum;
}

} // namespace

void PathTracer::PATHTRACE_volumeSegment(bool const shadeFully, VolumeSegment const& segment, ShadeContext& context,
                                         ShadeResult& result) const {
    SegmentScattering scattering(*this, segment, context, result, mLighting);
    scattering.addLightSamples();
    scattering.addScatteredSamples(shadeFully);
    scattering.addLightShaders();
    scattering.finish();
}

} // namespace Tessra
