/*
 * Decides for one candidate hit whether it stops the ray, is listed or is passed over. A caller
 * that gathers hits rejects repeats with isListed and makes room with mergeFullList, then
 * recordHit files the hit in the query's list or in the shared shade context. That context is also
 * the scratch space for resolving transparent hits, so its contents change even when the hit is
 * refused.
 */
#include "renderer/raytracing/embree/EmbreeHitRecording.h"

#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/materialModel/Material.h"

#include <algorithm>

namespace Tessra::Detail {

namespace {

constexpr float FULLY_TRANSPARENT = 0.999999f;

bool isFullyTransparent(WideRGB const& transparency) noexcept {
    return transparency.r >= FULLY_TRANSPARENT && transparency.g >= FULLY_TRANSPARENT &&
           transparency.b >= FULLY_TRANSPARENT;
}

// Written as negated comparisons so that a NaN channel counts as letting nothing through.
bool blocks(WideRGB const& transparency) noexcept {
    return !(transparency.r > 0.f) && !(transparency.g > 0.f) && !(transparency.b > 0.f);
}

} // namespace

bool blocksShadowRays(Abstract::Material const* const material) noexcept {
    return material && material->opaque;
}

bool isListed(TessraRTCRay const& query, Abstract::Primitive const* const primitive,
              SceneInstance const* const instance) noexcept {
    for (int i = 0; i < query.count; ++i) {
        if (query.hits[i].primitive == primitive && query.hits[i].instance == instance) {
            return true;
        }
    }
    return false;
}

void mergeFullList(TessraRTCRay& query) noexcept {
    HitInfo* const hits = query.hits;
    int const count = query.count;
    std::sort(hits, hits + count);
    int chosen = -1;
    float best = 0.f;
    // With six entries whose means at indices 1 to 4 are 0.2, 0.5, 0.5 and 0.1, index 3 is chosen:
    // entry 5 replaces it and the count drops to 5. The list is no longer sorted afterwards.
    for (int i = 1; i < count - 1; ++i) {
        if (hits[i].material == INVALID_MTL) {
            continue;
        }
        WideRGB const& t = hits[i].transparency;
        float const mean = (t.r + t.g + t.b) / 3.f;
        if (mean >= best) {
            best = mean;
            chosen = i;
        }
    }
    if (chosen >= 0) {
        hits[chosen] = hits[count - 1];
    }
    query.count = count - 1;
}

bool recordHit(TessraRTCRay& query, Abstract::Material* const material, Abstract::Primitive const* const primitive,
               GeometryGroup const* const group, SceneInstance const* const instance, HitGeometry const& geometry) {
    ShadeContext& context = *query.shadeContext;
    // A capacity of 0 is full from the start, which is how a query without a list gets its hit
    // through the context; the count stays unchanged on this path.
    bool const full = query.count == query.capacity;
    if (full) {
        context.primitive = primitive;
        context.group = group;
        context.instance = instance;
        context.hit = geometry;
        return true;
    }
    if (material->opaque) {
        HitInfo& entry = query.hits[query.count++];
        entry.primitive = primitive;
        entry.material = INVALID_MTL;
        entry.group = group;
        entry.instance = instance;
        entry.transparency = WideRGB();
        entry.baseShadingNormal = Dir();
        entry.geometry = geometry;
        return true;
    }
    context.primitive = primitive;
    context.group = group;
    context.instance = instance;
    context.hit = geometry;
    context.parts.raytracingCore->finalize(context);
    if (!material->keepTransparentHit && isFullyTransparent(context.transparency)) {
        return false;
    }
    query.hits[query.count++] = HitInfo::fromContext(context);
    return blocks(context.transparency);
}

} // namespace Tessra::Detail
