/*
 * Copies a hit between a shading context and a hit-list entry, so that code working on a context
 * can also process listed hits.
 */
#include "renderer/raytracing/HitInfo.h"

#include "renderer/raytracing/ShadeContext.h"

namespace Tessra {

HitInfo HitInfo::fromContext(ShadeContext const& context) noexcept {
    HitInfo info;
    info.primitive = context.primitive;
    info.material = context.material;
    info.group = context.group;
    info.instance = context.instance;
    info.transparency = context.transparency;
    info.baseShadingNormal = context.interpolatedNormal;
    info.geometry = context.hit;
    return info;
}

// Must mirror fromContext field by field, or a round trip loses data. Other members of the context
// keep their values.
void HitInfo::toContext(ShadeContext& context) const noexcept {
    context.primitive = primitive;
    context.material = material;
    context.group = group;
    context.instance = instance;
    context.transparency = transparency;
    context.interpolatedNormal = baseShadingNormal;
    context.hit = geometry;
}

} // namespace Tessra
