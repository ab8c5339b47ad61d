#pragma once

#include "base/common/Object.h"
#include "base/math/Dir.h"
#include "base/math/Pixel.h"

namespace Tessra::Abstract {

// A light's intensity as a function of direction, tabulated from a goniometric measurement.
// Directions are unit vectors; the polar angle counts from -Z (0 degrees, straight down) to +Z
// (180 degrees), the azimuth from +X towards +Y. Implementations never change after construction,
// so any number of threads may query one at once.
class DirectionDistribution : public Polymorphic, public Noncopyable {
public:
    // The intensity in the direction.
    virtual float value(Dir const& direction) const = 0;

    // Azimuth columns (x) and polar rows (y) of a sampling grid fine enough for the table.
    virtual Pixel requestedResolution() const = 0;

    virtual float getAvgIntensity() const = 0;

    // The main emission direction: (0, 0, 1) or (0, 0, -1).
    virtual Dir getMeanDirection() const = 0;

    // The normal of the half-space that receives (nearly) all the light; (0, 0, 0) when the light
    // reaches both sides.
    virtual Dir getCullingPlaneNormal() const = 0;

    // The intensity-weighted mean cosine between the direction and the directions of the hemisphere
    // around it, sampled on the grid of requestedResolution.
    float getMeanCosine(Dir const& direction) const;
};

} // namespace Tessra::Abstract
