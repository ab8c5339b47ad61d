#pragma once

#include "base/math/Vector2.h"
#include "renderer/shading/ParticleTracerConfig.h"
#include "renderer/structs/Bucket.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>

namespace Tessra {

namespace Abstract {
class Camera;
class PixelSampler;
} // namespace Abstract
class ShadeContext;

// The particle-tracer configuration of a GI cache's precomputation: `pathCount` camera paths
// whose vertices of depth minDepth to maxDepth - 1 reach the handler, over surfaces only, with
// progress reports and no time limit.
ParticleTracerConfig cachePrecompTracerConfig(std::int32_t minDepth, std::int32_t maxDepth, std::int64_t pathCount);

// Starts a precomputation path at its first vertex: the camera's ray through a uniformly random
// point of the render region (the sampler's filter dimension) and a lens point (its camera
// dimension), at the vertex's time, as a direct ray that draws from `sampler`. Sets `pixel` to
// the image position; returns the camera's weight. Called by one worker on its own vertex and
// sampler.
WideRGB startCameraPath(Abstract::Camera const& camera, Bucket const& region, Abstract::PixelSampler& sampler,
                        ShadeContext& vertex, Vector2& pixel);

} // namespace Tessra
