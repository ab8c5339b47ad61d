#pragma once

#include "base/common/Object.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"

namespace Tessra::Abstract {

// A picture as an image writer reads it: its size, and per pixel a colour and an alpha. Row 0 is
// the top row.
class BitmapIterator : public Polymorphic {
public:
    virtual Pixel getSize() const = 0;
    // The colour (red, green, blue in the first three lanes) of the pixel at the position; its
    // alpha goes to `alpha`.
    virtual Float4 getPixel(Pixel const& position, float& alpha) = 0;
};

} // namespace Tessra::Abstract
