#pragma once

#include "base/math/Vector2.h"
#include "renderer/cameras/CameraData.h"
#include "renderer/cameras/CircleDof.h"
#include "renderer/cameras/LensPoint.h"
#include "renderer/structs/ImportanceSampler2d.h"
#include "renderer/structs/WideRGB.h"

namespace Tessra {

// The thin lens whose aperture shape and colour come from the description's bokeh image. The image
// covers the square [-1, 1]^2 of the lens plane around the circular aperture: its lines run along the
// lens frame's first axis and the pixels of a line along the second. Lens points follow the image's
// brightness, and each sample carries its region's hue at unit component mean.
class ImgBokehDof : public ShapedAperture<ImgBokehDof> {
public:
    // The sampler over the bokeh image converted to the wide working gamut.
    void build(CameraData const& data, Lens const& lens);

    LensPoint sampleLens(Lens const& lens, Vector2 const& lensSample, float time) const noexcept;

    ImportanceSampler2d<Spectrum2Traits<WideRGB>> const& getSampler() const noexcept { return sampler; }

private:
    ImportanceSampler2d<Spectrum2Traits<WideRGB>> sampler;
};

} // namespace Tessra
