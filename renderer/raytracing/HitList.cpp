/*
 * Orders a ray's hits by distance, shortens the list from its far end and finalises the entries
 * whose material is still unresolved.
 */
#include "renderer/raytracing/HitList.h"

#include "renderer/raytracing/HitInfo.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"

#include <algorithm>

namespace Tessra::Detail {

namespace {

// The material is tested first because an unresolved hit has no transparency written yet.
bool endsList(HitInfo const& hit) noexcept {
    return hit.material == INVALID_MTL ||
           (!(hit.transparency.r > 0.f) && !(hit.transparency.g > 0.f) && !(hit.transparency.b > 0.f));
}

} // namespace

int prepareHitList(RaytracingCore const& core, ShadeContext& context, HitInfo* const hits, int count) {
    if (count > 1) {
        std::sort(hits, hits + count);
        while (count > 2 && endsList(hits[count - 2])) {
            --count;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (hits[i].material == INVALID_MTL) {
            // finalize works on a context, so the hit goes through it and back, overwriting the
            // caller's hit block.
            hits[i].toContext(context);
            core.finalize(context);
            hits[i] = HitInfo::fromContext(context);
        }
    }
    return count;
}

} // namespace Tessra::Detail
