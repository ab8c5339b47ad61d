/*
 * Uses an image as the aperture shape. build converts the pixels to WideRGB and constructs the
 * sampler, which must happen before sampleLens draws lens positions and colours from it.
 */
#include "renderer/cameras/ImgBokehDof.h"

#include "base/color/ColorTransform.h"
#include "base/system/Resources.h"

namespace Tessra {

void ImgBokehDof::build(CameraData const& data, Lens const&) {
    Bitmap<Rgb, true> const& image = data.bokehImage;
    Bitmap<WideRGB, true> converted(image.size());
    Float4 const scale(1.0886915f, 0.97938466f, 0.7464757f, 0.f);
    for (std::int64_t k = 0; k < converted.pixelCount(); ++k) {
        Float4 const wide = linRGB2linWideRGBMatrix.transformPoint(image[k].toFloat4()) * scale;
        _mm_store_ps(&converted[k].r, wide);
    }
    sampler.construct(converted);
}

LensPoint ImgBokehDof::sampleLens(Lens const& lens, Vector2 const& lensSample, float const time) const noexcept {
    auto const [region, position] = sampler.sample(lensSample);
    WideRGB const& value = sampler.getRegion(region).value;
    // Dividing by the mean leaves only the tint in the weight: a region twice as bright in every
    // component gets the same weight.
    float const mean = Spectrum2Traits<WideRGB>::componentMean(value);
    WideRGB weight;
    _mm_store_ps(&weight.r, value.toFloat4() / Float4(mean));
    return {lensPlanePoint(lens.evaluate(time), 2.f * position.x - 1.f, 2.f * position.y - 1.f), weight};
}

} // namespace Tessra
