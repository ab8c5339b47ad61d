/*
 * Carries a path from vertex to vertex for the particle tracer. traceVertex finds where the
 * current ray ends: on a surface, at a scattering point inside a medium, or nowhere. extend then
 * samples a direction there, plays roulette and pushes the next vertex. The path state links the
 * two calls: traceVertex sets inMedium, which selects the branch extend takes, and the guide data
 * stay in it from one vertex to the next. After init the kernel's methods are const; what changes
 * lies in the vertices, the path state, and the weight and density passed by reference.
 */
#include "renderer/shading/ParticleTracerKernel.h"

#include "renderer/api/Settings.h"
#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/VolumeShader.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shading/HenyeyGreensteinPhaseFunc.h"
#include "renderer/shading/ParticleTracerHandler.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/shadingContext/TextureCache.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessra {

namespace {

constexpr float THIRD = 0.33333334f;
// A mean transparency from here up passes, and one below NEVER_PASSED stops, without a random
// draw.
constexpr float ALWAYS_PASSED = 0.9999f;
constexpr float NEVER_PASSED = 0.00001f;
// A smaller sum of the lobe means ends the path, which also keeps the division by that sum away
// from zero.
constexpr float MIN_LOBE_WEIGHT = 0.000002f;
constexpr float MIN_DENSITY = 0.000001f;
constexpr float ONE_BELOW_ONE = 0.99999988f;
// Sampled directions denser than this count as glossy continuations of the parent's ray type.
constexpr float GLOSSY_DENSITY = 0.32830986f;
// Below this largest weight component a medium path is continued by roulette.
constexpr float PHASE_ROULETTE = 0.9f;
// Replaces PHASE_ROULETTE when the direction came from the guided sampler.
constexpr float GUIDED_ROULETTE = 0.5f;

float mean3(WideRGB const& color) noexcept {
    return color.r * THIRD + color.g * THIRD + color.b * THIRD;
}

bool isZero(Dir const& direction) noexcept {
    return direction.x == 0.f && direction.y == 0.f && direction.z == 0.f;
}

float drawR1(ShadeContext const& vertex, RandomId const id) {
    float u = 0.f;
    vertex.sampler->getR1(id, 1, &u);
    return u;
}

Vector2 drawR2(ShadeContext const& vertex, RandomId const id) {
    Vector2 u;
    vertex.sampler->getR2(id, 1, &u);
    return u;
}

// The ray type of a continuation: diffuse continuations and everything after a diffuse one are
// base rays; delta and glossy ones reflect or refract by the side of the shading normal.
RayType continuationType(ShadeContext const& vertex, Dir const& direction, bool const delta, float const density) {
    if (vertex.rayType == RayType::BASE) {
        return RayType::BASE;
    }
    bool const sharp = delta || density > GLOSSY_DENSITY;
    switch (vertex.hitType()) {
    case HitType::VOLUME:
        return sharp ? RayType::REFLECT : RayType::BASE;
    case HitType::SURFACE:
        if (!sharp) {
            return RayType::BASE;
        }
        return dot(direction, vertex.getShadingNormal()) >= 0.f ? RayType::REFLECT : RayType::REFRACT;
    default:
        return RayType::BASE;
    }
}

// Whether the vertex's ray leaves its parent's surface into the medium that the surface bounds.
bool entersParentMedium(ShadeContext const& vertex) noexcept {
    // A direction against the geometry normal leads to the inner side. A parent inside a medium
    // has no primitive, so the answer for it is false.
    ShadeContext const* const parent = vertex.parent;
    return parent && parent->primitive && parent->material && parent->material->enclosesMedium &&
           dot(vertex.ray.direction, parent->getGeometryNormal()) < 0.f;
}

// The transmission of the frame's volume shaders over [start, start + length] of the ray.
WideRGB shaderTransmission(DirectLightingCore const* const lighting, ShadeContext const& vertex, float const start,
                           float const length) {
    // Transmissions multiply: two shaders that pass 0.5 and 0.4 give 0.2. The radiance they return
    // is dropped here.
    WideRGB total(1.f);
    if (!lighting) {
        return total;
    }
    Pos const from = vertex.ray.origin + vertex.ray.direction * start;
    Pos const to = vertex.ray.origin + vertex.ray.direction * (start + length);
    for (Abstract::VolumeShader const* const shader : lighting->volumeShaders()) {
        WideRGB radiance;
        WideRGB transmission(1.f);
        shader->evaluate(vertex, from, to, radiance, transmission);
        total = total * transmission;
    }
    return total;
}

// Exponential attenuation: a sigma of 0.5 over a length of 2 passes exp(-1), about 0.37. Testing
// sigma first also avoids zero times an infinite length, which would be NaN.
float channelTransmission(float const sigma, float const length) noexcept {
    return sigma > 0.f ? std::exp(-sigma * length) : 1.f;
}

// The path entered a medium through a surface of this geometry normal.
void enterMedium(ParticlePathState& path, Dir const& normal) noexcept {
    path.guideNormal = normal;
    // Guide data from the medium entered before no longer apply, so they are worked out again at
    // the next use.
    path.guidedReady = false;
}

// Guiding needs both the medium's subsurface flag and a recorded entry normal; a zero normal
// counts as none.
bool guidedIn(CachedMedium const& medium, ParticlePathState const& path) noexcept {
    return (medium.flags & Abstract::Material::Medium::SUBSURFACE_SCATTERING) != 0 && !isZero(path.guideNormal);
}

} // namespace

void ParticleTracerKernel::init(SolverParts const& parts, ParticleTracerConfig const& config) {
    mRaytracing = parts.shading.raytracingCore;
    mDirectLighting = parts.directLighting;
    minDepth = config.minDepth;
    maxDepth = config.maxDepth;
    pathCount = config.pathCount;
    timeLimitMs = config.timeLimitMs;
    fromCamera = config.fromCamera;
    handleMisses = config.handleMisses;
    reportProgress = config.reportProgress;
    surfacesOnly = config.surfacesOnly;
    mediaScattering = config.mediaScattering;
    chunkPaths = std::max<std::int64_t>(1, config.chunkPaths);
    if (maxDepth < 1) {
        maxDepth = parts.settings->value<SettingId::ShadingMaxRayDepth>();
    }
    // An unlimited run becomes the largest 64-bit count, so the tracer can compare path numbers
    // with it without a special case.
    if (pathCount <= 0) {
        pathCount = std::numeric_limits<std::int64_t>::max();
    }
}

// Returns true for a surface hit and for a medium point. The two flags describe one vertex and are
// cleared first; terminalMedium is left alone, because it was set for this vertex when the
// previous one scattered.
bool ParticleTracerKernel::traceVertex(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight) const {
    ShadeContext& vertex = stack.currentVertex();
    path.endAfterVertex = false;
    path.inMedium = false;
    bool const reached = surfacesOnly ? traceSurfacesOnly(vertex) : traceThroughMedia(vertex, path, weight);
    if (reached && vertex.primitive) {
        prepareMetrics(vertex);
    }
    return reached;
}

// Uses the mean transparency as the chance to pass: at 0.3 the ray goes on when the number drawn
// is at most 0.3. The path weight is left unchanged either way.
bool ParticleTracerKernel::stopsAt(ShadeContext& vertex) const {
    float const passed = mean3(vertex.transparency);
    if (passed < NEVER_PASSED) {
        return true;
    }
    if (passed >= ALWAYS_PASSED) {
        return false;
    }
    return drawR1(vertex, RandomId::Other) > passed;
}

// Moves the near end of the ray beyond the hit and forgets the surface, so the next intersect call
// searches on along the same ray.
void ParticleTracerKernel::passThrough(ShadeContext& vertex) const {
    Pos const position = vertex.getPosition();
    float const fromOrigin = length(Dir(position.x, position.y, position.z));
    float const objectOffset = vertex.group ? vertex.group->maxInstanceTranslation : 0.f;
    // The offset scales with the distance from the world origin, or with the group's translation
    // if that is larger, because float positions get coarser there. At 1000 units and a bias of
    // 0.0001, tNear lies 0.1 behind the hit.
    vertex.ray.tNear = vertex.hit.distance() + std::max(fromOrigin, objectOffset) * mRaytracing->shadowBias();
    vertex.primitive = nullptr;
    vertex.material = nullptr;
    vertex.group = nullptr;
    vertex.instance = nullptr;
    vertex.bsdf.metricsValid = false;
    vertex.bsdf.lobeCount = 0;
}

bool ParticleTracerKernel::traceSurfacesOnly(ShadeContext& vertex) const {
    bool hit = mRaytracing->intersect(vertex);
    while (hit && !stopsAt(vertex)) {
        passThrough(vertex);
        hit = mRaytracing->intersect(vertex);
    }
    // Media are resolved once, at the surface where the ray stops; a miss leaves them as they
    // were.
    if (hit) {
        ShadeContext const* const parent = vertex.parent;
        TextureCache cache;
        vertex.media.resolveMedia(vertex, &cache, parent ? &parent->media : nullptr,
                                  parent ? parent->material : nullptr, entersParentMedium(vertex));
    }
    return hit;
}

// Walks the ray in segments between the transparent surfaces it passes. A round settles the
// segment's medium, then either scatters inside it or attenuates the weight over its length, and
// goes on if the surface at the end lets the ray through.
bool ParticleTracerKernel::traceThroughMedia(ShadeContext& vertex, ParticlePathState& path, WideRGB& weight) const {
    TextureCache cache;
    ShadeContext const* const parent = vertex.parent;
    float segmentStart = 0.f;
    Abstract::Material* passedMaterial = nullptr;
    Dir passedNormal;
    for (;;) {
        bool const hit = mRaytracing->intersect(vertex);
        // The first segment gets its medium from the parent vertex, later ones from the surface
        // just passed.
        if (!passedMaterial) {
            bool const entering = entersParentMedium(vertex);
            if (hit || !parent) {
                vertex.media.resolveMedia(vertex, &cache, parent ? &parent->media : nullptr,
                                          parent ? parent->material : nullptr, entering);
            } else {
                // Nothing is hit: the ray stays in the medium it leaves its parent into.
                vertex.media = parent->media;
                if (entering) {
                    vertex.media.current = parent->media.behind;
                }
            }
            // entering is true only with a parent, so the pointer can be used here.
            if (entering) {
                enterMedium(path, parent->getGeometryNormal());
            }
        } else {
            bool const entering = passedMaterial->enclosesMedium;
            // Copied, because resolveMedia works on vertex.media while it takes the old stack as
            // input.
            MediumStack const previous = vertex.media;
            if (hit) {
                vertex.media.resolveMedia(vertex, &cache, &previous, passedMaterial, entering);
            } else if (entering) {
                vertex.media.current = previous.behind;
            }
            if (entering) {
                enterMedium(path, passedNormal);
            }
        }

        // The hit distance counts from the ray's origin: a surface passed at 3 and a hit at 8
        // leave a segment of 5.
        float const segmentLength = hit ? vertex.hit.distance() - segmentStart : mRaytracing->enviroDistance();
        WideRGB const shaders = shaderTransmission(mDirectLighting, vertex, segmentStart, segmentLength);
        CachedMedium const& medium = vertex.media.current;
        if (mediaScattering && anyPositive(medium.albedo)) {
            bool const guided = guidedIn(medium, path);
            // The guide channels are computed once and kept until the path enters a medium through
            // another surface.
            if (guided && !path.guidedReady) {
                path.guided = ParticleTracerMedia::guidedChannels(medium.albedo);
                path.guidedReady = true;
            }
            float const mu = std::clamp(-vertex.ray.direction.y, -1.f, 0.999999f);
            float const u = drawR1(vertex, RandomId::Other);
            ParticleTracerMedia::DistanceSample const sample = ParticleTracerMedia::sampleDistance(
                medium, weight, segmentLength, u, guided ? &path.guided : nullptr, mu, shaders);
            // No usable distance: the weight stays as it is, and the tracer ends the path after
            // handling this vertex.
            if (sample.degenerate) {
                path.endAfterVertex = true;
                return hit;
            }
            weight = weight * sample.factor;
            // A distance short of the segment's end is a scattering event: a sample of 2 in a
            // segment that starts at 3 puts the point at 5 along the ray. Otherwise the path goes
            // on to the surface test below.
            if (sample.distance < segmentLength) {
                becomeMediumPoint(vertex, medium, segmentStart + sample.distance);
                path.inMedium = true;
                return true;
            }
        } else {
            WideRGB const& sigma = medium.extinction;
            // Without scattering, the loss is applied as a plain factor per channel and no random
            // number is drawn.
            weight = weight * shaders *
                     WideRGB(channelTransmission(sigma.r, segmentLength), channelTransmission(sigma.g, segmentLength),
                             channelTransmission(sigma.b, segmentLength));
        }

        if (!hit || stopsAt(vertex)) {
            return hit;
        }
        // Saved before passThrough clears the material, while the vertex still describes this hit.
        passedMaterial = vertex.material;
        passedNormal = vertex.getGeometryNormal();
        segmentStart = vertex.hit.distance();
        passThrough(vertex);
    }
}

// Without a BSDF metricsValid stays false, and extendFromSurface ends the path at this vertex.
void ParticleTracerKernel::prepareMetrics(ShadeContext& vertex) const {
    if (vertex.bsdf.metricsValid) {
        return;
    }
    Abstract::Material const* const material = vertex.material;
    Abstract::Bsdf const* const bsdf = material ? material->bsdf.get() : nullptr;
    if (!bsdf) {
        return;
    }
    TextureCache cache;
    bsdf->getMetrics(vertex, cache);
    vertex.bsdf.geometryNormal = vertex.getGeometryNormal();
    vertex.bsdf.shadingNormal = vertex.getShadingNormal();
    vertex.bsdf.metricsValid = true;
}

// Turns the vertex into a point inside the medium. The cleared primitive is what tells it from a
// surface hit in traceVertex and entersParentMedium. The medium stack stays in place, since
// extendFromMedium reads the current medium from it.
void ParticleTracerKernel::becomeMediumPoint(ShadeContext& vertex, CachedMedium const& medium,
                                             float const distance) const {
    vertex.hit.setDistance(distance);
    vertex.hit.setPosition(vertex.ray.origin + vertex.ray.direction * distance);
    vertex.hit.setShadingNormal(Dir(0.f, 0.f, 0.f));
    vertex.hit.setGeometryNormal(Dir(0.f, 0.f, 0.f));
    vertex.interpolatedNormal = Dir(0.f, 0.f, 0.f);
    vertex.material = medium.material;
    vertex.primitive = nullptr;
    vertex.group = nullptr;
    vertex.instance = nullptr;
    vertex.bsdf.metricsValid = false;
    vertex.bsdf.lobeCount = 0;
    vertex.cachedLights.newPoint();
}

bool ParticleTracerKernel::extend(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight,
                                  float& density) const {
    // Reset first, so a failed step does not leave the numbers of the previous one behind.
    path.scatter = ParticleScatter();
    return path.inMedium ? extendFromMedium(stack, path, weight, density)
                         : extendFromSurface(stack, path, weight, density);
}

// Chooses between the delta and the scattering lobes, samples a direction, plays roulette and
// pushes the next vertex. path.end is set ahead of the tests it describes, so a false return
// already carries its reason.
bool ParticleTracerKernel::extendFromSurface(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight,
                                             float& density) const {
    ShadeContext const& vertex = stack.currentVertex();
    path.end = ParticlePathEnd::NO_SCATTERING;
    if (!vertex.primitive || !vertex.bsdf.metricsValid) {
        return false;
    }
    BsdfContext const& metrics = vertex.bsdf;
    float const deltaWeight = metrics.deltaMean;
    float const scatterWeight = metrics.scatterMean;
    float const lobeWeight = deltaWeight + scatterWeight;
    // Written as a negation so that NaN ends the path too.
    if (!(lobeWeight >= MIN_LOBE_WEIGHT)) {
        return false;
    }
    // A delta mean of 0.2 and a scatter mean of 0.6 give a probability of 0.25.
    float const deltaProbability = deltaWeight / lobeWeight;
    int const depth = vertex.rayDepth;
    Vector2 const u = drawR2(vertex, randomIdAt(RandomId::LightBounce, depth));
    bool const delta = u.x < deltaProbability;
    path.scatter.delta = delta;
    // Tested after the lobe choice, so the delta flag that pathEnded receives is set for paths cut
    // by depth as well. With maxDepth 4, a vertex of depth 3 gets no successor.
    if (depth >= maxDepth - 1) {
        path.end = ParticlePathEnd::DEPTH;
        return false;
    }
    path.end = ParticlePathEnd::FAILED_SAMPLE;

    Abstract::Bsdf const& bsdf = *vertex.material->bsdf;
    Dir const wo = -vertex.ray.direction;
    Dir direction;
    WideRGB step;
    float nextDensity = ShadeContext::UNSAMPLED_RAY_PDF;
    if (delta) {
        // u.x was spent on choosing the lobe, so the delta sample uses u.y.
        float const numbers[2] = {u.y, u.y};
        Dir directions[2];
        WideRGB weights[2];
        int const count = bsdf.deltaSample(metrics, wo, Iterator<float const>(numbers), 1, Iterator<Dir>(directions),
                                           Iterator<WideRGB>(weights));
        if (count < 1) {
            return false;
        }
        direction = directions[0];
        // Dividing by the chance of this choice keeps the estimate unbiased. nextDensity stays at
        // UNSAMPLED_RAY_PDF, as a delta direction has no finite density.
        step = weights[0] / deltaProbability;
    } else {
        // Stretches what is left of u.x back to the range from 0 to 1: with a delta probability of
        // 0.25, 0.4 becomes 0.15 / 0.75 = 0.2.
        Vector2 const pair(std::min((u.x - deltaProbability) / (1.f - deltaProbability), ONE_BELOW_ONE), u.y);
        BsdfComponents value;
        int const count = bsdf.sample(metrics, wo, Iterator<Vector2 const>(&pair), 1, Iterator<Dir>(&direction),
                                      Iterator<BsdfComponents>(&value), Iterator<float>(&nextDensity));
        if (count < 1 || !(nextDensity >= MIN_DENSITY)) {
            return false;
        }
        WideRGB const sum = value.sum();
        // A value of 0.3 with a scatter chance of 0.75 and a density of 0.5 gives 0.3 / 0.75 / 0.5
        // = 0.8.
        step = sum / (1.f - deltaProbability) / nextDensity;
        if (!(mean3(step) > 0.f)) {
            return false;
        }
    }
    RayType const nextType = continuationType(vertex, direction, delta, nextDensity);

    // Russian roulette by the largest albedo or step weight.
    float const largest = std::max({metrics.deltaMax, metrics.scatterMax, lobeWeight, step.maxComponent()});
    float const survival = std::min(1.f, largest);
    // The number is drawn even when largest is 1 or more and the path is sure to survive, so the
    // count of draws does not depend on the albedo.
    if (drawR1(vertex, RandomId::Other) >= survival && largest < 1.f) {
        path.end = ParticlePathEnd::ROULETTE;
        return false;
    }
    // Survivors make up for the ended paths: a step of 0.4 at a survival of 0.8 scales the weight
    // by 0.5.
    WideRGB const next = weight * (step / survival);
    if (!anyPositive(next)) {
        return false;
    }
    // The step is recorded without the roulette factor, which survival holds separately.
    path.scatter.weight = step;
    path.scatter.density = nextDensity;
    path.scatter.survival = survival;
    // The push may move the vertices, so vertex and metrics must not be read from here on;
    // direction and type are held in locals.
    ShadeContext& child = stack.pushVertex();
    child.ray.direction = direction;
    child.rayType = nextType;
    weight = next;
    density = nextDensity;
    return true;
}

bool ParticleTracerKernel::extendFromMedium(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight,
                                            float& density) const {
    ShadeContext const& vertex = stack.currentVertex();
    int const depth = vertex.rayDepth;
    // A terminal medium reports DEPTH as well.
    path.end = ParticlePathEnd::DEPTH;
    if (path.terminalMedium || depth >= maxDepth - 1) {
        return false;
    }
    path.end = ParticlePathEnd::FAILED_SAMPLE;
    Vector2 const u = drawR2(vertex, RandomId::Other);
    CachedMedium const& medium = vertex.media.current;
    HenyeyGreensteinPhaseFunc const phaseFunction;
    Dir const wo = -vertex.ray.direction;
    Dir direction;
    float directionDensity = 0.f;
    float phase = 0.f;
    WideRGB phaseWeight;
    float threshold = PHASE_ROULETTE;
    // A guided direction has a density of its own, so the phase function is evaluated separately
    // and the step is corrected by their ratio. In the other branch both numbers are equal and the
    // ratio is 1.
    if (guidedIn(medium, path)) {
        if (!path.guidedReady) {
            path.guided = ParticleTracerMedia::guidedChannels(medium.albedo);
            path.guidedReady = true;
        }
        direction = ParticleTracerMedia::sampleGuidedDirection(path.guided, weight, medium.albedo, path.guideNormal, u,
                                                               directionDensity);
        phaseFunction.transported(medium, wo, Iterator<Dir const>(&direction), 1, Iterator<WideRGB>(&phaseWeight),
                                  Iterator<float>(&phase));
        threshold = GUIDED_ROULETTE;
    } else {
        phaseFunction.sample(medium, wo, Iterator<Vector2 const>(&u), 1, Iterator<Dir>(&direction),
                             Iterator<WideRGB>(&phaseWeight), Iterator<float>(&directionDensity));
        phase = directionDensity;
    }
    if (!(directionDensity > 0.f)) {
        return false;
    }
    // An extinction of 2 and an albedo of 0.5 give a step of 1 without guiding; a phase of 0.1 at
    // a density of 0.2 halves it.
    WideRGB const step = (medium.extinction * medium.albedo) * (phase / directionDensity);
    WideRGB next = weight * step;
    float survival = 1.f;
    // The path's first vertex is exempt from roulette. Unlike at surfaces, the accumulated weight
    // decides: a largest component of 0.45 against a threshold of 0.9 survives with chance 0.5,
    // and survivors are scaled back up to 0.9.
    if (depth >= 1) {
        float const largest = next.maxComponent();
        if (largest < threshold) {
            survival = largest / threshold;
            // A survival of zero ends the path before a number is drawn and before the division
            // below.
            if (!(survival > 0.f) || !(drawR1(vertex, RandomId::Other) <= survival)) {
                path.end = ParticlePathEnd::ROULETTE;
                return false;
            }
            next = next / survival;
        }
    }
    if (!anyPositive(next)) {
        return false;
    }
    // Read before the push, because medium refers into a vertex that may move.
    bool const singleScattering = (medium.flags & Abstract::Material::Medium::SINGLE_SCATTERING_ONLY) != 0;
    path.scatter.weight = step;
    path.scatter.density = directionDensity;
    path.scatter.survival = survival;
    ShadeContext& child = stack.pushVertex();
    child.ray.direction = direction;
    child.rayType = RayType::BASE;
    // The new vertex is still traced and can reach the handler; the tracer ends the path after it.
    if (singleScattering) {
        path.terminalMedium = true;
    }
    weight = next;
    density = directionDensity;
    return true;
}

} // namespace Tessra
