#pragma once

#include "renderer/raytracing/HitInfo.h"

#include <embree3/rtcore.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Tessra {

class ShadeContext;

// The per-query state that travels through Embree with a ray. Embree hands the callbacks only its
// intersection context, so the context comes first and the callbacks cast it back to this record.
// The instance index of an instanced mesh goes from its intersect callback to the mesh filter
// through context.instID[0].
struct TessraRTCRay {
    RTCIntersectContext context;
    // The query's context: world ray, time, ray type, self-hit distance and the hit block.
    ShadeContext* shadeContext;
    // The caller's hit list; null for closest-hit queries.
    HitInfo* hits;
    std::int32_t count;
    std::int32_t capacity;
    bool stopAtBlocker;
    // The query's self-hit distance (the value the shade context holds).
    float epsilon;
    // The near limit of the query's ray. The ray handed to Embree may start later (embreeNear).
    float tNear;

    TessraRTCRay(ShadeContext* shadeContext, HitInfo* hits, std::int32_t capacity, bool stopAtBlocker,
                 float epsilon, float tNear = 0.f) noexcept
        : shadeContext(shadeContext), hits(hits), count(0), capacity(capacity), stopAtBlocker(stopAtBlocker),
          epsilon(epsilon), tNear(tNear) {
        rtcInitIntersectContext(&context);
    }

    // The near limit for Embree when every geometry is a triangle mesh: the triangle filter
    // rejects every hit closer than tNear + epsilon / |cos| (|cos| from estimates at most 0.08 %
    // above 1), so Embree may skip hits up to 0.99 epsilon on: fewer filter calls, same hits.
    // The near limit itself where rounding leaves no room below the filter's bound.
    float embreeNear() const noexcept {
        float const skipped = tNear + 0.99f * epsilon;
        return skipped < tNear + 0.999f * epsilon ? skipped : tNear;
    }

    static TessraRTCRay& of(RTCIntersectContext* context) noexcept {
        return *reinterpret_cast<TessraRTCRay*>(context);
    }
};

static_assert(std::is_standard_layout_v<TessraRTCRay> && offsetof(TessraRTCRay, context) == 0);

// A ray for an Embree query: every ray sets the full mask (a zero mask would miss everything) and
// no flags; the hit starts invalid.
inline void initEmbreeRay(RTCRay& ray, float const (&origin)[3], float const (&direction)[3], float const tNear,
                          float const tFar, float const time) noexcept {
    ray.org_x = origin[0];
    ray.org_y = origin[1];
    ray.org_z = origin[2];
    ray.tnear = tNear;
    ray.dir_x = direction[0];
    ray.dir_y = direction[1];
    ray.dir_z = direction[2];
    ray.time = time;
    ray.tfar = tFar;
    ray.mask = 0xFFFFFFFFu;
    ray.id = 0;
    ray.flags = 0;
}

inline void initEmbreeHit(RTCHit& hit) noexcept {
    hit.geomID = RTC_INVALID_GEOMETRY_ID;
    hit.primID = RTC_INVALID_GEOMETRY_ID;
    hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
}

} // namespace Tessra
