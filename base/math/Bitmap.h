#pragma once

#include "base/common/Array.h"
#include "base/math/Pixel.h"

#include <cstdint>

namespace Tessra {

// A two-dimensional array of pixels of one type in one block from tessraMalloc. With ColumnMajor
// the pixels lie column after column (pixel (x, y) at x * height + y), otherwise row after row
// (pixel (x, y) at y * width + x).
template <typename T, bool ColumnMajor = true>
class Bitmap {
public:
    Bitmap() = default;

    // width x height pixels; a size with a non-positive side holds no pixels. Pixels of a type
    // without a constructor start uninitialised.
    explicit Bitmap(const Pixel size) { resize(size); }

    void resize(const Pixel size) {
        const std::int64_t count = size.x > 0 && size.y > 0 ? std::int64_t(size.x) * size.y : 0;
        mPixels.resize(count, false);
        mSize = size;
    }

    Pixel size() const noexcept { return mSize; }
    int width() const noexcept { return mSize.x; }
    int height() const noexcept { return mSize.y; }
    std::int64_t pixelCount() const noexcept { return mPixels.size(); }

    T* data() noexcept { return mPixels.data(); }
    const T* data() const noexcept { return mPixels.data(); }

    T& operator[](const std::int64_t index) noexcept { return mPixels[index]; }
    const T& operator[](const std::int64_t index) const noexcept { return mPixels[index]; }

    T& operator()(const int x, const int y) noexcept { return mPixels[indexOf(x, y)]; }
    const T& operator()(const int x, const int y) const noexcept { return mPixels[indexOf(x, y)]; }

private:
    std::int64_t indexOf(const int x, const int y) const noexcept {
        return ColumnMajor ? std::int64_t(x) * mSize.y + y : std::int64_t(y) * mSize.x + x;
    }

    Array<T, HeapAllocator, std::int64_t> mPixels;
    Pixel mSize;
};

} // namespace Tessra
