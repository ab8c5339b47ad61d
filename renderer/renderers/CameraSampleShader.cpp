/*
 * Turns a pixel into one shaded camera sample: the pixel's sampler supplies the time, lens and
 * filter numbers, the camera makes a weighted ray from them, and the renderer shades and
 * accumulates it. shade() wraps shadeSample() with fixed weight and index and then advances the
 * sampler. The shading context, element values and path are reused from sample to sample, so one
 * object cannot shade two samples at once.
 */
#include "renderer/renderers/CameraSampleShader.h"

#include "renderer/cameras/Camera.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/randomSamplers/RandomSampler.h"
#include "renderer/denoising/ImagePreFilters.h"

#include <limits>

namespace Tessra {

// The path begins with no sampler and a NaN time; shadeSample() sets both before it shades a ray.
CameraSampleShader::CameraSampleShader(Abstract::Renderer const& renderer, std::int32_t const threadIndex)
    : mRenderer(renderer),
      mRandomSampler(*renderer.parts().solver.randomSampler),
      mCamera(*renderer.parts().solver.shading.camera),
      mPreFilter(*renderer.parts().solver.imagePreFilter),
      mContext(renderer.parts().solver.shading, threadIndex),
      mValues(renderer.makeElementValues()),
      mPath{nullptr, std::numeric_limits<float>::quiet_NaN(), threadIndex} {}

void CameraSampleShader::shade(Pixel const pixel) {
    Abstract::PixelSampler* const sampler = mRandomSampler.getPixelSampler(pixel.x, pixel.y);
    // Every sample counts fully (these engines have no first-pass weighting), and sample index 0
    // lets every render element take every sample.
    shadeSample(pixel, *sampler, mRenderer.antialiasingEnabled, 1.f, 0);
    sampler->nextPass();
}

void CameraSampleShader::shadeSample(Pixel const pixel, Abstract::PixelSampler& sampler, bool const filterOffset,
                                     float const pathWeight, std::int32_t const sampleIndex) {
    mPath.sampler = &sampler;
    // Stays 0 when motion blur is disabled, and then no Time number is drawn.
    float time = 0.f;
    if (!mRenderer.motionBlurDisabled) {
        sampler.getR1(RandomId::Time, 1, &time);
    }
    mPath.time = time;
    Vector2 lens;
    sampler.getR2(RandomId::Camera, 1, &lens);
    // The pixel's centre: pixel (3, 7) gives (3.5, 7.5), which the filter offset may then move.
    Vector2 position(float(pixel.x) + 0.5f, float(pixel.y) + 0.5f);
    if (filterOffset) {
        Vector2 u;
        sampler.getR2(RandomId::Filter, 1, &u);
        Vector2 const offset = mPreFilter.sample(u);
        position = Vector2(position.x + offset.x, position.y + offset.y);
    }
    WideRGB weight;
    LimitedRay ray;
    mCamera.getRays(Iterator<float const>(&time), Iterator<Vector2 const>(&position), Iterator<Vector2 const>(&lens), 1,
                    Iterator<WideRGB>(&weight), Iterator<LimitedRay>(&ray));
    mRenderer.shadeAndAccumulate(pixel, mPath, ray, weight, mContext, mValues, pathWeight, sampleIndex);
}

} // namespace Tessra
