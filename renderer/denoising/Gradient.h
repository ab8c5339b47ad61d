#pragma once

#include "base/common/Iterator.h"
#include "base/math/Float4.h"
#include "base/math/Pixel.h"
#include "renderer/denoising/PixelLanes.h"

#include <algorithm>

namespace Tessra {

// How strongly an image changes around a pixel, lane by lane: along each axis the smaller of the
// squared forward and backward differences, summed over the two axes. Border pixels take the value
// of the nearest pixel of the inner rectangle. In an image fewer than three pixels wide (or high)
// that axis has no inner pixel and adds nothing. Run out of place by BatchFilter with footprint 3.
template <typename T>
class Gradient {
    using Lanes = Detail::PixelLanes<T>;

public:
    T computePixel(Iterator<T const> const& at, Pixel, Pixel const size) const noexcept {
        return toPixel(along(at, 1) + along(at, size.x));
    }

    T computePixelAtBoundary(Iterator<T const> const& at, Pixel const position, Pixel const size) const noexcept {
        Float4 result = _mm_setzero_ps();
        if (size.x >= 3) {
            int const dx = std::clamp(position.x, 1, size.x - 2) - position.x;
            int const dy = size.y >= 3 ? std::clamp(position.y, 1, size.y - 2) - position.y : 0;
            result = result + along(at + (dy * size.x + dx), 1);
        }
        if (size.y >= 3) {
            int const dx = size.x >= 3 ? std::clamp(position.x, 1, size.x - 2) - position.x : 0;
            int const dy = std::clamp(position.y, 1, size.y - 2) - position.y;
            result = result + along(at + (dy * size.x + dx), size.x);
        }
        return toPixel(result);
    }

private:
    // The smaller squared one-sided difference at `at` along the axis whose neighbours lie `step`
    // pixels away.
    static Float4 along(Iterator<T const> const& at, int const step) noexcept {
        Float4 const centre = Lanes::load(at[0]);
        Float4 const forward = Lanes::load(at[step]) - centre;
        Float4 const backward = centre - Lanes::load(at[-step]);
        return min(forward * forward, backward * backward);
    }

    static T toPixel(Float4 const& value) noexcept {
        T result;
        Lanes::store(result, value);
        return result;
    }
};

} // namespace Tessra
