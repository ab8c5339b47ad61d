#include "renderer/shading/ShadingCore.h"

#include "base/math/Float4Functions.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/HitInfo.h"
#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/PortalDensity.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/ExcludedList.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/VolumeShader.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/UninitialisedArray.h"
#include "renderer/shading/VolumeSegment.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/shadingContext/TextureCache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <type_traits>

namespace Tessra {

namespace {

// A ray that passes more hits than this counts as absorbed: it adds no environment.
constexpr int MAX_VISITED_HITS = 34;
constexpr int MAX_HITS = IntersectAllData::HIT_LIST_CAPACITY;
// One segment per hit and one towards the environment.
constexpr int MAX_SEGMENTS = MAX_HITS + 1;
// Continuations whose share of the path falls below this are dropped.
constexpr float MIN_SHARE = 1e-9f;
// Below this summed weight of the candidates no continuation is chosen.
constexpr float MIN_CANDIDATE_TOTAL = 1e-6f;
// Extinction below this counts as none when the medium's own light is integrated.
constexpr float MIN_EXTINCTION = 1e-6f;

// What a medium segment does to the light that crosses it, and the light that it adds itself.
struct SegmentLight {
    WideRGB transmittance{1.f};
    WideRGB emitted;
};

float channelTransmittance(float const sigma, float const length) noexcept {
    return sigma > 0.f ? std::exp(-length * sigma) : 1.f;
}

float channelEmission(float const emission, float const sigma, float const transmittance, float const length) noexcept {
    return sigma > MIN_EXTINCTION ? emission * (1.f - transmittance) / sigma : length * emission;
}

// The medium's transmittance and light over [start, start + length] of the context's ray, with
// the frame's volume shaders applied on top.
SegmentLight segmentLight(DirectLightingCore const* const lighting, ShadeContext const& context,
                          CachedMedium const& medium, float const start, float const length) {
    SegmentLight segment;
    WideRGB const& sigma = medium.extinction;
    WideRGB const& e = medium.emission;
    if (anyPositive(sigma) || anyPositive(e)) {
        WideRGB const t(channelTransmittance(sigma.r, length), channelTransmittance(sigma.g, length),
                        channelTransmittance(sigma.b, length));
        segment.transmittance = t;
        segment.emitted = WideRGB(channelEmission(e.r, sigma.r, t.r, length), channelEmission(e.g, sigma.g, t.g, length),
                                  channelEmission(e.b, sigma.b, t.b, length));
    }
    if (lighting && !lighting->volumeShaders().empty()) {
        Pos const origin = context.ray.origin;
        Dir const direction = context.ray.direction;
        Pos const from = origin + direction * start;
        Pos const to = origin + direction * (start + length);
        for (Abstract::VolumeShader const* const shader : lighting->volumeShaders()) {
            WideRGB radiance;
            WideRGB transmission(1.f);
            shader->evaluate(context, from, to, radiance, transmission);
            segment.emitted = segment.emitted + radiance;
            segment.transmittance = segment.transmittance * transmission;
        }
    }
    return segment;
}

bool scatters(CachedMedium const& medium, WideRGB const& weight) noexcept {
    return anyPositive(medium.extinction * medium.albedo * weight);
}

// The density with which the portal light of the hit primitive would choose the ray's direction,
// times the portal's selection probability; 0 when the instance has no portal light there.
float portalPdfOf(HitInfo const& hit, Ray const& ray) {
    SceneInstance const* const instance = hit.instance;
    if (!instance || !hit.primitive) {
        return 0.f;
    }
    std::int32_t const slot = hit.primitive->lightSlot;
    if (slot < 0 || slot >= instance->instanceLightTable.size()) {
        return 0.f;
    }
    auto const* const portal = static_cast<PortalTriangle const*>(instance->instanceLightTable[slot]);
    if (!portal) {
        return 0.f;
    }
    return Detail::portalDensity(*portal, ray.origin, ray.direction, hit.distance()) * portal->selectionProb;
}

// The context moved to another point: nothing prepared for the previous one applies.
void newPoint(ShadeContext& context) noexcept {
    context.bsdf.metricsValid = false;
    context.bsdf.lobeCount = 0;
    context.cachedLights.newPoint();
}

// Adds a continuation's result, scaled by its share of the path.
void addScaled(ShadeResult& result, ShadeResult const& local, WideRGB const& share) {
    result.emission = result.emission + local.emission * share;
    result.emissionPdf += local.emissionPdf;
    result.customShading = result.customShading + local.customShading * share;
    result.shadows = result.shadows + local.shadows * share;
    for (int c = 0; c < ShadeResult::COMPONENT_COUNT; ++c) {
        result.direct[c] = result.direct[c] + local.direct[c] * share;
        result.indirect[c] = result.indirect[c] + local.indirect[c] * share;
    }
    result.visibleDiffuse = result.visibleDiffuse + local.visibleDiffuse * share;
    result.hybridColor = result.hybridColor + local.hybridColor * share;
    result.volumetricDirect = result.volumetricDirect + local.volumetricDirect * share;
    result.volumetricIndirect = result.volumetricIndirect + local.volumetricIndirect * share;
    result.transparency += local.transparency * share.average();
    result.hybridDistance += local.hybridDistance;
    result.visibleNormal = result.visibleNormal + local.visibleNormal;
}

// The medium states of the visited hits, written when a hit is visited: the slots of the hits
// that a ray does not reach are never initialised.
class HitMedia {
public:
    void store(int const index, MediumStack const& media) {
        ::new (static_cast<void*>(mSlots[index].bytes)) MediumStack(media);
    }

    MediumStack const& operator[](int const index) const {
        return *std::launder(reinterpret_cast<MediumStack const*>(mSlots[index].bytes));
    }

private:
    static_assert(std::is_trivially_destructible_v<MediumStack>);

    struct alignas(MediumStack) Slot {
        std::byte bytes[sizeof(MediumStack)];
    };

    Slot mSlots[MAX_HITS];
};

// A pending continuation: a queued medium segment or a visited hit.
struct Candidate {
    // Index into the segments, or -1 for a hit.
    std::int32_t segment = -1;
    // The hit for a hit candidate.
    std::int32_t hit = -1;
    float weight = 0.f;
};

// One walk of a ray through the hits found along it (ShadingCore::walkHits), and its steps. The
// walk gathers what every hit and medium segment emits, attenuated by what lies in front of it,
// then continues the path from the hits and segments that still matter.
struct HitWalk {
    HitWalk(ShadingCore const& core, bool const shadeFully, ShadeContext& context, int const hitCount,
            Iterator<HitInfo const> const hits, ShadeResult& result, bool const scatterInFirstMedium)
        : core(core),
          context(context),
          hits(hits),
          hitCount(hitCount),
          result(result),
          lighting(core.directLightingCore()),
          ray(context.ray.origin, context.ray.direction),
          shadeFully(shadeFully),
          scatterInFirstMedium(scatterInFirstMedium),
          continuePath(shadeFully && context.rayDepth < core.maxRayDepth()) {}

    void enterFirstMedium();
    void visitHits();
    void leaveScene();
    void queueSegment(CachedMedium const& medium, WideRGB const& transmittance, float start, float length,
                      int hitIndex, bool behindHit);
    bool chooseContinuations(int& first, int& end, float& probability);
    void continueSegment(VolumeSegment const& segment, float probability);
    void continueHit(int hit, float probability);

    ShadingCore const& core;
    ShadeContext& context;
    Iterator<HitInfo const> const hits;
    int const hitCount;
    ShadeResult& result;
    DirectLightingCore const* const lighting;
    Ray const ray;
    bool const shadeFully;
    bool const scatterInFirstMedium;
    // The path goes on from this ray's hits and segments.
    bool const continuePath;
    TextureCache cache;

    // The medium state in which the ray leaves the scene when it hits nothing.
    MediumStack escapeMedia;
    // The path's throughput, and its square scaled to a largest channel of 1: shares of the path are
    // measured in it.
    WideRGB throughput;
    float largest = 0.f;
    WideRGB normalisedSquare;

    // The share of the ray's light that passes everything up to the current point.
    WideRGB weight{1.f};
    // The summed portal densities of the portals that the ray crossed.
    float portalPdf = 0.f;
    // How many hits were visited, and where the last one lies and what it is made of.
    int visited = 0;
    float previousDistance = 0.f;
    Abstract::Material* previousMaterial = nullptr;

    // The medium state at every visited hit, the path share that stops at it, and the queued
    // medium segments.
    HitMedia media;
    UninitialisedArray<WideRGB, MAX_HITS> stopWeights;
    UninitialisedArray<VolumeSegment, MAX_SEGMENTS> segments;
    int segmentCount = 0;

    // The continuations to choose from: the queued segments, then the visited hits.
    UninitialisedArray<Candidate, MAX_SEGMENTS + MAX_HITS> candidates;
    int candidateCount = 0;
    // The path weight that the ray arrived with; continuations take shares of it.
    float incomingWeight = 0.f;
    // Whether a continued hit has started the hybrid colour.
    bool hybridSet = false;
};

// The media before the first hit follow from the vertex the ray leaves: the ray enters a medium
// when it leaves a surface that encloses one against its geometric normal.
void HitWalk::enterFirstMedium() {
    ShadeContext const* const parent = context.parent;
    Abstract::Material* const parentMaterial = parent ? parent->material : nullptr;
    bool const entering = parent && parent->primitive && parentMaterial && parentMaterial->enclosesMedium &&
                          dot(ray.direction, parent->hit.geometryNormal()) < 0.f;
    if (hitCount > 0) {
        hits[0].toContext(context);
    } else {
        context.primitive = nullptr;
        context.material = nullptr;
    }
    newPoint(context);
    if (hitCount > 0 || !parent) {
        context.media.resolveMedia(context, &cache, parent ? &parent->media : nullptr, parentMaterial, entering);
    } else {
        // Nothing is hit: the ray stays in the medium it leaves the vertex into.
        context.media = parent->media;
        if (entering) {
            context.media.current = parent->media.behind;
        }
    }
    escapeMedia = context.media;

    throughput = context.throughput;
    largest = throughput.maxComponent();
    WideRGB const normalised = largest > 0.f ? throughput / largest : WideRGB(0.f);
    normalisedSquare = normalised * normalised;
}

// Visits the hits in distance order while light still passes: each adds its emission (and, when
// not shading fully, its custom shading) and the medium segment in front of it adds its own light,
// all attenuated by what lies before; the segment is queued for scattering and the share of the
// path that stops at the hit is kept for continuing from it.
void HitWalk::visitHits() {
    for (int i = 0; i < hitCount && anyPositive(weight); ++i) {
        HitInfo const& hit = hits[i];
        // Past the first hit the context moves to this one and the media change where the previous
        // hit's material encloses a medium.
        if (i > 0) {
            hit.toContext(context);
            newPoint(context);
            MediumStack const previousMedia = context.media;
            bool const crossed = previousMaterial && previousMaterial->enclosesMedium;
            context.media.resolveMedia(context, &cache, &previousMedia, previousMaterial, crossed);
        }
        media.store(i, context.media);
        visited = i + 1;

        // The medium between the previous hit and this one: its own light, and what it lets through.
        float const distance = hit.distance();
        float const start = previousDistance;
        float const length = distance - start;
        CachedMedium const& medium = context.media.current;
        SegmentLight const segment = segmentLight(lighting, context, medium, start, length);
        WideRGB const& transmittance = segment.transmittance;
        result.customShading = result.customShading + segment.emitted * weight;

        // The hit's own contributions, seen through that medium.
        Abstract::Material* const material = hit.material;
        if (material && material->portal) {
            portalPdf += portalPdfOf(hit, ray);
        }
        if (lighting) {
            ColorPdf const emitted = lighting->emittedFromPrimitive(context);
            result.emission = result.emission + emitted.color * weight * transmittance;
            result.emissionPdf += emitted.pdf;
        }
        if (!shadeFully && material) {
            result.customShading = result.customShading + material->customShade(context) * weight * transmittance;
        }
        if (scatterInFirstMedium || i > 0) {
            queueSegment(medium, transmittance, start, length, i, false);
        }

        // The share that stops here is kept for continuing the path from this hit; the rest passes on.
        stopWeights[i] = (WideRGB(1.f) - hit.transparency) * weight * transmittance;
        weight = weight * transmittance * hit.transparency;
        previousDistance = distance;
        previousMaterial = material;
    }
    result.transparency = weight.average();
}

// The ray leaves the scene behind its last hit (unless it passed too many to count): the medium it
// leaves in adds its light up to enviroDistance and the environment its emission.
void HitWalk::leaveScene() {
    bool const leavesInto = visited > 0 && previousMaterial && previousMaterial->enclosesMedium;
    if (!(visited <= MAX_VISITED_HITS && anyPositive(weight))) {
        return;
    }
    CachedMedium const& medium = leavesInto ? context.media.behind : context.media.current;
    SegmentLight const segment = segmentLight(lighting, context, medium, previousDistance, core.enviroDistance());
    result.customShading = result.customShading + segment.emitted * weight;
    if (lighting) {
        ColorPdf const emitted = lighting->emittedFromEnviro(context, portalPdf, true);
        result.emission = result.emission + emitted.color * weight * segment.transmittance;
        result.emissionPdf += emitted.pdf;
    }
    if (scatterInFirstMedium || visited > 0) {
        queueSegment(medium, segment.transmittance, previousDistance, core.enviroDistance(), visited - 1, leavesInto);
    }
}

// Queues a medium segment for scattering when the path goes on and the medium scatters what
// reaches it; its importance is the share of the path that scatters in it.
void HitWalk::queueSegment(CachedMedium const& medium, WideRGB const& transmittance, float const start,
                           float const length, int const hitIndex, bool const behindHit) {
    if (!continuePath || !scatters(medium, weight)) {
        return;
    }
    float const importance = ((WideRGB(1.f) - transmittance) * weight * normalisedSquare).maxComponent();
    if (importance > 0.f) {
        segments[segmentCount++] = VolumeSegment{weight, importance, start, length, hitIndex, behindHit};
    }
}

// Lists the continuations and picks the range [first, end) of them to follow, with the
// probability of that pick. Paths that still matter much follow all of them; the others follow
// one, chosen by weight. False when there is nothing to follow.
bool HitWalk::chooseContinuations(int& first, int& end, float& probability) {
    // The candidates: every queued medium segment, then every surface hit where the path stopped,
    // each weighted by the share of the path it carries.
    for (int s = 0; s < segmentCount; ++s) {
        candidates[candidateCount++] = Candidate{s, -1, segments[s].importance};
    }
    for (int i = 0; i < visited; ++i) {
        candidates[candidateCount++] = Candidate{-1, i, (stopWeights[i] * normalisedSquare).maxComponent()};
    }
    incomingWeight = context.weight;
    first = 0;
    end = candidateCount;
    probability = 1.f;
    // A path brighter than one or above the split weight follows every candidate (probability 1).
    if (largest > 1.f || incomingWeight > core.giSplit()) {
        return true;
    }
    // Otherwise one candidate: count those with weight; a single one is followed for sure.
    int positive = 0;
    float total = 0.f;
    for (int k = 0; k < candidateCount; ++k) {
        if (candidates[k].weight > 0.f) {
            ++positive;
            total += candidates[k].weight;
            first = k;
        }
    }
    if (positive == 0) {
        return false;
    }
    if (positive > 1) {
        if (total < MIN_CANDIDATE_TOTAL) {
            return false;
        }
        // Several: pick one in proportion to its weight and divide by that probability later.
        float u = 0.f;
        context.sampler->getR1(RandomId::Other, 1, &u);
        float const target = u * total;
        float running = 0.f;
        for (int k = 0; k < candidateCount; ++k) {
            if (candidates[k].weight > 0.f) {
                first = k;
                running += candidates[k].weight;
                if (target < running) {
                    break;
                }
            }
        }
        probability = candidates[first].weight / total;
    }
    end = first + 1;
    return true;
}

// Scatters inside a queued medium segment through the volume kernel, from the medium state of the
// hit that ends it (or the escape state).
void HitWalk::continueSegment(VolumeSegment const& segment, float const probability) {
    if (!(segment.importance > MIN_SHARE) || !anyPositive(segment.weight * throughput)) {
        return;
    }
    if (segment.hitIndex >= 0) {
        hits[segment.hitIndex].toContext(context);
        context.media = media[segment.hitIndex];
    } else {
        context.primitive = nullptr;
        context.material = nullptr;
        context.media = escapeMedia;
    }
    newPoint(context);
    context.scatterBehind = segment.behindHit;
    context.weight = segment.importance * incomingWeight;
    context.throughput = throughput * segment.weight;
    CachedMedium const& medium = segment.behindHit ? context.media.behind : context.media.current;
    if (medium.albedo.maxComponent() * context.weight < MIN_SHARE) {
        return;
    }
    ShadeResult local;
    core.pathTracer().PATHTRACE_volumeSegment(true, segment, context, local);
    local.transparency = 0.f;
    addScaled(result, local, segment.weight / probability);
}

// Shades a visited hit with the share of the path that stops at it.
void HitWalk::continueHit(int const hit, float const probability) {
    WideRGB const& stop = stopWeights[hit];
    float const share = (stop * normalisedSquare).maxComponent();
    if (!(share > MIN_SHARE) || !anyPositive(stop * throughput)) {
        return;
    }
    hits[hit].toContext(context);
    context.media = media[hit];
    newPoint(context);
    context.scatterBehind = false;
    context.weight = share * incomingWeight;
    context.throughput = throughput * stop;
    if (!hybridSet) {
        // The hybrid colour starts from the light that the walk itself gathered.
        result.hybridColor = result.emission + result.customShading;
        hybridSet = true;
    }
    ShadeResult local;
    core.sContext(context, local);
    addScaled(result, local, stop / probability);
}

} // namespace

bool ShadingCore::sRay(bool const shadeFully, ShadeContext& context, ShadeResult& result,
                       ExcludedList const* const renderMask) const {
    HitListBuffer buffer;
    HitInfo* const hits = buffer.data();
    int const count = mParts.shading.raytracingCore->intersectAll(context, hits);
    if (renderMask) {
        for (int i = 0; i < count; ++i) {
            Abstract::Material const* const material = hits[i].material;
            if (material && material->countsAsSurface) {
                void const* const node = hits[i].instance ? hits[i].instance->sourceNode : nullptr;
                if (!renderMask->passes(node)) {
                    return false;
                }
                break;
            }
        }
    }
    return walkHits(shadeFully, context, count, Iterator<HitInfo const>(hits), result, true);
}

bool ShadingCore::processHitsIgnoringScatteringInFirstMedium(bool const shadeFully, ShadeContext& context,
                                                             int const hitCount, Iterator<HitInfo const> const hits,
                                                             ShadeResult& result) const {
    return walkHits(shadeFully, context, hitCount, hits, result, false);
}

bool ShadingCore::walkHits(bool const shadeFully, ShadeContext& context, int const hitCount,
                           Iterator<HitInfo const> const hits, ShadeResult& result,
                           bool const scatterInFirstMedium) const {
    HitWalk walk(*this, shadeFully, context, std::clamp(hitCount, 0, MAX_HITS), hits, result, scatterInFirstMedium);
    walk.enterFirstMedium();
    walk.visitHits();
    walk.leaveScene();

    if ((walk.segmentCount == 0 && walk.hitCount == 0) || !shadeFully) {
        return true;
    }
    if (context.rayDepth >= mMaxRayDepth) {
        // The path ends here: the exit colour stands for what lies beyond.
        result.customShading = result.customShading + mExitColor;
        return true;
    }
    int first = 0;
    int end = 0;
    float probability = 1.f;
    if (!walk.chooseContinuations(first, end, probability)) {
        return true;
    }
    for (int k = first; k < end; ++k) {
        Candidate const& candidate = walk.candidates[k];
        if (candidate.segment >= 0) {
            walk.continueSegment(walk.segments[candidate.segment], probability);
        } else {
            walk.continueHit(candidate.hit, probability);
        }
    }
    // The continuations moved the context; the caller gets back its path state.
    context.weight = walk.incomingWeight;
    context.throughput = walk.throughput;
    return true;
}

} // namespace Tessra
