#pragma once

#include "base/common/Memory.h"
#include "base/math/Pixel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

namespace Tessra {

// Bytes held by the denoiser's working buffers now, and the most they ever held.
extern std::atomic<std::int64_t> currentMemory;
extern std::atomic<std::int64_t> maxMemory;

namespace Detail {

// Counts `bytes` more (or fewer, when negative) working memory.
void addDenoiserMemory(std::int64_t bytes) noexcept;

} // namespace Detail

// The denoiser's image: width x height pixels in row order, pixel (x, y) at y * width + x. The
// pixels come from tessraMalloc uncleared and are counted in currentMemory while they are held.
template <typename T>
class NlmBitmap {
public:
    NlmBitmap() noexcept = default;
    explicit NlmBitmap(Pixel const size) { resize(size); }

    NlmBitmap(NlmBitmap&& other) noexcept
        : mPixels(std::exchange(other.mPixels, nullptr)), mSize(std::exchange(other.mSize, Pixel::ZERO)),
          mCapacity(std::exchange(other.mCapacity, 0)) {}

    NlmBitmap& operator=(NlmBitmap&& other) noexcept {
        if (this != &other) {
            release();
            mPixels = std::exchange(other.mPixels, nullptr);
            mSize = std::exchange(other.mSize, Pixel::ZERO);
            mCapacity = std::exchange(other.mCapacity, 0);
        }
        return *this;
    }

    // Takes over the pixels of a bitmap of another pixel type of the same layout (Rgb and Float4
    // are both four aligned floats) without copying them; the other is left empty. The bytes stay
    // counted once.
    template <typename U>
    explicit NlmBitmap(NlmBitmap<U>&& other) noexcept
        : mPixels(reinterpret_cast<T*>(std::exchange(other.mPixels, nullptr))),
          mSize(std::exchange(other.mSize, Pixel::ZERO)), mCapacity(std::exchange(other.mCapacity, 0)) {
        static_assert(sizeof(U) == sizeof(T) && alignof(U) == alignof(T), "one pixel layout");
    }

    NlmBitmap(NlmBitmap const&) = delete;
    NlmBitmap& operator=(NlmBitmap const&) = delete;

    ~NlmBitmap() { release(); }

    // Sets the size; the contents are not kept. The block stays when the new pixel count equals
    // the old one or the block's capacity; otherwise a block of exactly the new count is taken.
    void resize(Pixel const size) {
        std::int64_t const count = size.x > 0 && size.y > 0 ? std::int64_t(size.x) * size.y : 0;
        if (count != pixelCount() && count != mCapacity) {
            T* const pixels = count > 0 ? static_cast<T*>(tessraMalloc(count * sizeof(T))) : nullptr;
            freeBlock();
            mPixels = pixels;
            mCapacity = count;
        }
        Detail::addDenoiserMemory((count - pixelCount()) * std::int64_t(sizeof(T)));
        mSize = count > 0 ? size : Pixel::ZERO;
    }

    Pixel size() const noexcept { return mSize; }
    int width() const noexcept { return mSize.x; }
    int height() const noexcept { return mSize.y; }
    std::int64_t pixelCount() const noexcept { return std::int64_t(mSize.x) * mSize.y; }
    bool isEmpty() const noexcept { return pixelCount() == 0; }

    T* data() noexcept { return mPixels; }
    T const* data() const noexcept { return mPixels; }

    T& operator[](std::int64_t const index) noexcept { return mPixels[index]; }
    T const& operator[](std::int64_t const index) const noexcept { return mPixels[index]; }

    T& operator()(int const x, int const y) noexcept { return mPixels[std::int64_t(y) * mSize.x + x]; }
    T const& operator()(int const x, int const y) const noexcept { return mPixels[std::int64_t(y) * mSize.x + x]; }

    void fill(T const& value) noexcept { std::fill(mPixels, mPixels + pixelCount(), value); }

private:
    template <typename>
    friend class NlmBitmap;

    void freeBlock() noexcept {
        if (mPixels) {
            tessraFree(mPixels);
            mPixels = nullptr;
        }
    }

    void release() noexcept {
        Detail::addDenoiserMemory(-pixelCount() * std::int64_t(sizeof(T)));
        freeBlock();
        mSize = Pixel::ZERO;
        mCapacity = 0;
    }

    T* mPixels = nullptr;
    Pixel mSize = Pixel::ZERO;
    std::int64_t mCapacity = 0;
};

} // namespace Tessra
