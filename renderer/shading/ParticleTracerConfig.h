#pragma once

#include <cstdint>

namespace Tessra {

// The particle tracer hands paths to its workers in chunks of this many consecutive indices unless
// its run asks for other chunks; one worker traces all paths of a chunk, in index order.
inline constexpr std::int64_t PARTICLE_TRACER_CHUNK = 10000;

// The parameters of one particle-tracer run.
struct ParticleTracerConfig {
    // Vertices of a smaller depth are not handed to the handler.
    std::int32_t minDepth = 0;
    // No path is extended from a vertex of depth maxDepth - 1 or more; below 1 "shading.maxRayDepth"
    // is taken.
    std::int32_t maxDepth = 0;
    // The number of paths; 0 is unlimited.
    std::int64_t pathCount = 0;
    // 0 is no limit; otherwise a worker stops the run once more milliseconds than this have passed
    // since its handler was built.
    std::int32_t timeLimitMs = 0;
    // Paths start at the camera; otherwise every vertex carries ContextFlag::LIGHT_PATH.
    bool fromCamera = true;
    // Vertices whose ray hit nothing are handed to the handler too.
    bool handleMisses = false;
    // The progress of the run goes to the frame's logger.
    bool reportProgress = false;
    // Media are ignored and transparent surfaces are passed stochastically; otherwise media
    // attenuate the paths.
    bool surfacesOnly = true;
    // With surfacesOnly false: media scatter as well as attenuate.
    bool mediaScattering = false;
    // Paths a worker takes at a time. Runs whose paths are few and costly take smaller chunks so
    // that every worker gets some; handlers that key samplers or records by chunk
    // (ChunkSamplers, ChunkedLightPathHandler) need the default.
    std::int64_t chunkPaths = PARTICLE_TRACER_CHUNK;

    // `pathCount` paths from the lights, of at most `maxDepth` vertices, over surfaces only; their
    // misses are not handed to the handler.
    static ParticleTracerConfig lightPaths(std::int32_t const maxDepth, std::int64_t const pathCount) noexcept {
        ParticleTracerConfig config;
        config.maxDepth = maxDepth;
        config.pathCount = pathCount;
        config.fromCamera = false;
        return config;
    }

    // `pathCount` paths from the camera, of at most `maxDepth` vertices; their misses are handed to
    // the handler too.
    static ParticleTracerConfig cameraPaths(std::int32_t const maxDepth, std::int64_t const pathCount) noexcept {
        ParticleTracerConfig config;
        config.maxDepth = maxDepth;
        config.pathCount = pathCount;
        config.handleMisses = true;
        return config;
    }
};

} // namespace Tessra
