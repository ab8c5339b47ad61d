#pragma once

#include "base/math/AffineTm.h"
#include "base/math/Float4.h"

namespace Tessra {

// Conversion matrices between CIE XYZ, linear sRGB and the wide working gamut. A colour is
// transformed as a point; every translation column is 0. Set once when the base library loads.
extern const AffineTm XYZ2linRGBMatrix;
extern const AffineTm linWideRGB2XYZMatrix;
extern const AffineTm XYZ2linWideRGBMatrix;
extern const AffineTm linRGB2XYZMatrix;
// linRGB <- XYZ <- linWideRGB.
extern const AffineTm linWideRGB2linRGBMatrix;
extern const AffineTm linRGB2linWideRGBMatrix;

// The CIE XYZ colour of a black body at the given temperature in kelvin, scaled so that X, Y and Z
// average 1; lane 3 is 0. Temperatures too low for any visible emission (0 K included) give
// not-a-number lanes. Evaluates 95 exponentials: meant for set-up, not per sample.
Float4 blackbodyColor(float temperature);

// A white-balance transform in linear sRGB: the diagonal matrix that maps the white of a black body
// at `from` kelvin onto that of a black body at `to` kelvin, normalised so that its diagonal
// averages 1. Equal temperatures give the identity.
AffineTm colorAdaptationTransform(float from, float to);

} // namespace Tessra
