#pragma once

#include "base/common/Object.h"
#include "renderer/api/FbExrStats.h"

#include <cstdint>

namespace Tessra {

// The phases of a render whose times the statistics keep. The host announces PARSING; the core
// announces the others.
enum class RenderPhase : std::int32_t {
    NONE = 0,
    PARSING = 1,
    DISPLACEMENT = 2,
    GEOMETRY = 3,
    LIGHT_PRECOMPUTE = 4,
    SECONDARY_GI = 5,
    PRIMARY_GI = 6,
    RENDERING = 7,
    DENOISING = 8,
    SAVING = 9,
};

inline constexpr int RENDER_PHASE_COUNT = 10;

// The counters of the statistics. Ids below PER_THREAD_STATISTIC_COUNT are counted per thread and
// summed when read; the others are scene counts held once.
enum class Statistic : std::int32_t {
    // Every intersection, all-hits and shadow-transmission query of the ray-tracing core.
    RAYS = 0,
    // Every camera sample shaded and accumulated; the particle and light tracers count each path.
    SAMPLES = 1,
    PASSES = 2,
    RADIANCE_CACHE_RECORDS = 3,
    RADIANCE_CACHE_RECORDS_VISUALISED = 4,
    RADIANCE_CACHE_LOOKUPS = 5,
    RADIANCE_CACHE_REJECTED = 6,
    IRRADIANCE_CACHE_RECORDS = 7,
    IRRADIANCE_CACHE_RECORDS_RENDERING = 8,
    IRRADIANCE_CACHE_REJECTED = 9,
    IRRADIANCE_CACHE_INTERPOLATIONS = 10,
    UNASSIGNED_11 = 11,
    IRRADIANCE_CACHE_RECORDS_REPORTED = 12,
    IRRADIANCE_CACHE_RECORDS_USED = 13,
    UNASSIGNED_14 = 14,
    // Passes of distributed-rendering results merged into the frame buffer.
    MERGED_PASSES = 15,
    UNASSIGNED_16 = 16,
    PHOTONS = 17,
    // Sum over geometry groups of primitives times instances.
    PRIMITIVES_INSTANCED = 18,
    PRIMITIVES_UNIQUE = 19,
    LIGHT_SHADERS = 20,
    AREA_LIGHTS = 21,
    LIGHT_GROUPS = 22,
    GEOMETRY_GROUPS = 23,
    MATERIALS = 24,
    INSTANCES = 25,
    PORTALS = 26,
    EMBREE_ELEMENTS = 27,
    // The average error of adaptive sampling times 1000; NO_NOISE_ESTIMATE while there is none.
    NOISE_ESTIMATE = 28,
};

inline constexpr int PER_THREAD_STATISTIC_COUNT = 16;
inline constexpr int SCENE_STATISTIC_COUNT = 13;
inline constexpr int STATISTIC_COUNT = PER_THREAD_STATISTIC_COUNT + SCENE_STATISTIC_COUNT;
inline constexpr std::uint64_t NO_NOISE_ESTIMATE = ~std::uint64_t(0);

// The text that replaces a whole render stamp whose format holds an unknown or incomplete %-code.
inline constexpr char const* RENDER_STAMP_FORMAT_ERROR = "---ERROR IN RENDER STAMP FORMAT!---";

// The render statistics of a core instance as hosts, the frame-buffer window and distributed
// rendering read them.
class IStats : public Polymorphic {
public:
    virtual RenderPhase getRenderPhase() const = 0;
    // Closes the current phase's time and makes `phase` current; a phase entered again goes on
    // from the time it had.
    virtual void setRenderPhase(RenderPhase phase) = 0;
    // Milliseconds spent in the phase; for the current phase, up to now.
    virtual std::int64_t getRenderPhaseTime(RenderPhase phase) const = 0;
    // The sum of the times of every phase except NONE.
    virtual std::int64_t getTotalRenderTime() const = 0;
    // The counter; per-thread counters are summed over all threads, so values read while
    // rendering goes on are approximate.
    virtual std::uint64_t getStatistic(Statistic id) const = 0;
    // Clears counters, phase times, the current phase and the remaining time.
    virtual void reset() = 0;
    // The renderer's estimate of the remaining render time in milliseconds; 0 without one.
    virtual std::int64_t getRemainingTime() const = 0;
    // The record stored with an EXR dump: rays, samples and passes and the rendering phase's time.
    virtual FbExrStats exportExrStats() = 0;
    // Adds a record merged from an EXR dump: its counts to this thread-independent total and its
    // time to the rendering phase's time.
    virtual void accumulateExrStats(FbExrStats const& stats) = 0;
};

} // namespace Tessra
