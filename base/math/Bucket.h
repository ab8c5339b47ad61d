#pragma once

#include "base/math/Pixel.h"

namespace Tessra {

// A rectangular region of pixels: the start pixel is inclusive, the end pixel exclusive.
struct Bucket {
    Pixel start;
    Pixel end;

    constexpr Bucket() noexcept = default;
    constexpr Bucket(const Pixel start, const Pixel end) noexcept : start(start), end(end) {}

    friend constexpr bool operator==(const Bucket&, const Bucket&) noexcept = default;
};

} // namespace Tessra
