#pragma once

#include "base/common/Array.h"
#include "base/math/Pixel.h"

#include <cstdint>

namespace Tessra {

// The pixel samplers of a whole image, stored by value column by column: pixel (x, y) is element
// x * height + y.
template <typename Sampler>
class PixelSamplerGrid {
public:
    // Makes one default sampler per pixel; a side of 0 or less makes none. The array is rebuilt
    // only when the element count changes.
    void build(Pixel const size) {
        mWidth = size.x > 0 && size.y > 0 ? size.x : 0;
        mHeight = size.x > 0 && size.y > 0 ? size.y : 0;
        mSamplers.resize(std::int64_t(mWidth) * mHeight);
    }

    Sampler& at(int const x, int const y) noexcept { return mSamplers[std::int64_t(x) * mHeight + y]; }
    Sampler& operator[](std::int64_t const index) noexcept { return mSamplers[index]; }

    std::int64_t size() const noexcept { return mSamplers.size(); }
    int width() const noexcept { return mWidth; }
    int height() const noexcept { return mHeight; }

private:
    Array<Sampler, HeapAllocator, std::int64_t> mSamplers;
    int mWidth = 0;
    int mHeight = 0;
};

} // namespace Tessra
