#pragma once

#include "base/math/Pixel.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/renderers/AbstractRenderer.h"
#include "renderer/renderers/PathContext.h"

#include <cstdint>

namespace Tessra {

namespace Abstract {
class Camera;
class ImagePreFilter;
class PixelSampler;
class RandomSampler;
} // namespace Abstract

// One worker's camera samples of an engine that shades its samples through the shading core. A
// sample takes from its pixel's sampler a shutter time (0 without motion blur), a lens position
// and, where asked, an offset that the image pre-filter draws; the camera ray is shaded and
// accumulated.
//
// Threads: one object per worker task; the pixel's sampler and frame-buffer pixel must serve one
// worker at a time, which the engine's pixel order guarantees.
class CameraSampleShader {
public:
    CameraSampleShader(Abstract::Renderer const& renderer, std::int32_t threadIndex);

    // The pixel's next sample with path weight 1, offset with antialiasing (the VPL and
    // photon-mapping engines); the pixel's sampler then moves on to its next pass.
    void shade(Pixel pixel);
    // One sample of the pixel from `sampler`, offset when `filterOffset` is set, shaded with
    // `pathWeight` as the pixel's sample `sampleIndex`; the sampler stays where it is.
    void shadeSample(Pixel pixel, Abstract::PixelSampler& sampler, bool filterOffset, float pathWeight,
                     std::int32_t sampleIndex);

private:
    Abstract::Renderer const& mRenderer;
    Abstract::RandomSampler& mRandomSampler;
    Abstract::Camera const& mCamera;
    Abstract::ImagePreFilter const& mPreFilter;
    ShadeContext mContext;
    Abstract::Renderer::ElementValues mValues;
    PathContext mPath;
};

} // namespace Tessra
