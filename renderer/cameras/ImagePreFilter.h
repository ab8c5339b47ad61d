#pragma once

#include "base/common/Object.h"
#include "base/math/Vector2.h"

namespace Tessra {

namespace Abstract {

class Settings;

// Places camera samples around a pixel with the density of a reconstruction filter, so that every
// sample can be accumulated with the same weight. One object serves a whole frame; `sample` is const
// and stateless, and every render thread calls it concurrently.
class ImagePreFilter : public Noncopyable, public Polymorphic {
public:
    // Reads "image.prefilter.width"; the radius is half of it.
    explicit ImagePreFilter(Settings const* settings);

    // The offset from the pixel centre, in pixels, of the sample for the uniform pair u in [0, 1)^2.
    // Consumes exactly the given pair.
    virtual Vector2 sample(Vector2 const& u) const = 0;

    float getRadius() const noexcept { return radius; }

protected:
    // Half of the filter width, in pixels.
    float radius;
};

} // namespace Abstract

} // namespace Tessra
