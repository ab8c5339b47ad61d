#pragma once

#include "renderer/shading/ParticleTracerConfig.h"
#include "renderer/shading/ParticleTracerMedia.h"
#include "renderer/structs/Dir.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

class DirectLightingCore;
class RaytracingCore;
struct SolverParts;
class ShadeContext;
class TracerHandlerParent;
struct CachedMedium;

// Why a traced path ended.
enum class ParticlePathEnd : std::int32_t {
    // The last ray reached nothing (or the handler ended the path).
    MISS,
    // The surface scatters nothing: the BSDF's two sampling weights sum below 2e-6, or it has none.
    NO_SCATTERING,
    // The vertex lies at the maximum depth.
    DEPTH,
    // Russian roulette ended the path.
    ROULETTE,
    // No direction was sampled, or it had no density or weight.
    FAILED_SAMPLE,
};

// One scattering step of the kernel, as it chose and weighed it: what a handler's optional scatter
// hook receives for the vertex that scattered.
struct ParticleScatter {
    // The delta lobes were chosen (false inside a medium).
    bool delta = false;
    // The step's weight before the division by the survival probability: the BSDF value and cosine
    // over the lobe choice's probability and over `density`.
    WideRGB weight{0.f};
    // The density of the sampled direction per unit solid angle; 1000 for delta lobes.
    float density = 0.f;
    // The survival probability of the roulette that the step passed (1 when none was played).
    float survival = 1.f;
};

// What a path carries from vertex to vertex besides its vertex stack.
struct ParticlePathState {
    // The last step from the current vertex; its lobe kind is set as soon as it is chosen.
    ParticleScatter scatter;
    // Why the path ended; set when an extension fails.
    ParticlePathEnd end = ParticlePathEnd::MISS;
    // Set by a single-scattering medium: the path ends at its next vertex.
    bool terminalMedium = false;
    // The mixture density of a medium segment was too small: the path ends after this vertex.
    bool endAfterVertex = false;
    // The current vertex is a scattering point inside a medium.
    bool inMedium = false;
    // The geometry normal of the surface through which the path last entered a medium; zero when
    // there is none.
    Dir guideNormal{0.f, 0.f, 0.f};
    // Guided sampling's channels of the current medium, made when first needed after an entry.
    bool guidedReady = false;
    ParticleTracerMedia::GuidedChannels guided;
};

// The path steps of the particle tracer that do not depend on the handler: tracing a vertex's ray
// through transparent surfaces and media, and extending the path from the vertex by BSDF or phase
// function sampling with Russian roulette. Set up once per run, then only read by every worker.
class ParticleTracerKernel {
public:
    // Copies the configuration and keeps the frame's ray queries and light shaders; maxDepth below 1
    // becomes "shading.maxRayDepth" and pathCount 0 the largest count.
    void init(SolverParts const& parts, ParticleTracerConfig const& config);

    // Traces the current vertex's ray and leaves the vertex at what it reached: a surface hit, a
    // scattering point inside a medium, or nothing. The path weight takes the media crossed.
    // Returns whether something was reached.
    bool traceVertex(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight) const;

    // Continues the path from the current vertex: on success a new vertex is pushed, the weight
    // carries the step's weight and `density` the density of the new direction.
    bool extend(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight, float& density) const;

    std::int32_t minDepth = 0;
    std::int32_t maxDepth = 0;
    std::int64_t pathCount = 0;
    std::int32_t timeLimitMs = 0;
    bool fromCamera = true;
    bool handleMisses = false;
    bool reportProgress = false;
    bool surfacesOnly = true;
    bool mediaScattering = false;
    std::int64_t chunkPaths = PARTICLE_TRACER_CHUNK;

private:
    bool traceSurfacesOnly(ShadeContext& vertex) const;
    bool traceThroughMedia(ShadeContext& vertex, ParticlePathState& path, WideRGB& weight) const;
    // Whether the path stops at the vertex's surface hit rather than passing through it.
    bool stopsAt(ShadeContext& vertex) const;
    // Moves the ray's start beyond the vertex's hit and forgets the hit.
    void passThrough(ShadeContext& vertex) const;
    // The BSDF metrics of a surface hit, once per vertex.
    void prepareMetrics(ShadeContext& vertex) const;
    // Makes the vertex the point at `distance` along its ray inside the medium.
    void becomeMediumPoint(ShadeContext& vertex, CachedMedium const& medium, float distance) const;
    bool extendFromSurface(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight,
                           float& density) const;
    bool extendFromMedium(TracerHandlerParent& stack, ParticlePathState& path, WideRGB& weight,
                          float& density) const;

    RaytracingCore const* mRaytracing = nullptr;
    // The volume shaders' transmission along medium segments; none without it.
    DirectLightingCore const* mDirectLighting = nullptr;
};

} // namespace Tessra
