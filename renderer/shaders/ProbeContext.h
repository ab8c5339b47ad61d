#pragma once

#include "renderer/raytracing/ShadeContext.h"

namespace Tessra {

// A fresh context for the rays that a shader traces from a shading point: a base ray one level
// deeper than the point, with the point's frame parts, sampler, time, thread and flags, an empty hit
// block, the point as its origin (when the point holds a valid hit) and the range 0 to maxDistance.
// The point is the parent, so the ray-tracing core keeps the rays off the surface they leave.
ShadeContext makeProbeContext(ShadeContext const& point, float weight, float maxDistance);

} // namespace Tessra
