/*
 * Sets up the camera paths that fill a GI cache before the frame: one function fixes the tracer's
 * configuration, the other turns two pairs of random numbers into a path's first ray.
 */
#include "renderer/gi/CachePrecompPaths.h"

#include "renderer/cameras/Camera.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/ShadeContext.h"

namespace Tessra {

ParticleTracerConfig cachePrecompTracerConfig(std::int32_t const minDepth, std::int32_t const maxDepth,
                                              std::int64_t const pathCount) {
    ParticleTracerConfig config;
    config.minDepth = minDepth;
    config.maxDepth = maxDepth;
    config.pathCount = pathCount;
    config.timeLimitMs = 0;
    config.fromCamera = true;
    config.handleMisses = false;
    config.reportProgress = true;
    config.surfacesOnly = true;
    config.mediaScattering = true;
    return config;
}

WideRGB startCameraPath(Abstract::Camera const& camera, Bucket const& region, Abstract::PixelSampler& sampler,
                        ShadeContext& vertex, Vector2& pixel) {
    vertex.sampler = &sampler;
    vertex.rayType = RayType::DIRECT;
    Vector2 u;
    sampler.getR2(RandomId::Filter, 1, &u);
    // The random pair scales the region's size: for x from 100 to 164, a u.x of 0.25 gives 100 +
    // 64 * 0.25 = 116.
    pixel = Vector2(float(region.start.x) + float(region.end.x - region.start.x) * u.x,
                    float(region.start.y) + float(region.end.y - region.start.y) * u.y);
    Vector2 lens;
    sampler.getR2(RandomId::Camera, 1, &lens);

    WideRGB weight;
    // The camera takes arrays, here of length 1. It reads vertex.time, which nothing in this
    // function sets, so the caller must have set it.
    camera.getRays(Iterator<float const>(&vertex.time), Iterator<Vector2 const>(&pixel), Iterator<Vector2 const>(&lens),
                   1, Iterator<WideRGB>(&weight), Iterator<LimitedRay>(&vertex.ray));
    return weight;
}

} // namespace Tessra
