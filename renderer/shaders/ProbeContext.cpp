/*
 * Copies the point's settings into a child context that keeps the point's address as its parent,
 * so the point must outlive it.
 */
#include "renderer/shaders/ProbeContext.h"

#include <cmath>

namespace Tessra {

ShadeContext makeProbeContext(ShadeContext const& point, float const weight, float const maxDistance) {
    ShadeContext probe(point.parts, point.threadId, point.sampler);
    probe.parent = &point;
    probe.rayDepth = point.rayDepth + 1;
    probe.time = point.time;
    probe.flags = point.flags;
    probe.rayType = RayType::BASE;
    probe.weight = weight;
    probe.ray.tNear = 0.f;
    probe.ray.tFar = maxDistance;
    // A point without a finite distance keeps the constructor's ray origin.
    if (std::isfinite(point.hit.distance())) {
        probe.ray.origin = point.hit.position();
    }
    return probe;
}

} // namespace Tessra
