#pragma once

#include "base/common/Array.h"
#include "base/math/Pixel.h"
#include "renderer/structs/Bucket.h"

#include <cstdint>

namespace Tessra {

namespace Abstract {
class PixelSampler;
}

// Every pixel of a render region once, in the scattered order in which an engine visits them pass
// after pass; visit v of a frame is entry v mod count in pass v / count.
using PixelList = Array<Pixel, HeapAllocator, std::int32_t>;

// Where the region's pixels sit in a pixel list before it is shuffled.
enum class PixelListOrder {
    // Pixel (x, y) at (x - start x) + width * (y - start y): row after row.
    ROWS,
    // Pixel (x, y) at (x - start x) * height + (y - start y): column after column.
    COLUMNS,
};

// The part of the region that lies in an image of the size: the pixels a frame buffer holds. An
// empty result has its end at its start.
Bucket clipToImage(Bucket const& region, Pixel imageSize) noexcept;

// The number of pixels of a clipped region, in 64 bits.
inline std::int64_t pixelCount(Bucket const& clipped) noexcept {
    return std::int64_t(clipped.end.x - clipped.start.x) * std::int64_t(clipped.end.y - clipped.start.y);
}

// Fills `pixels` with every pixel of the region that lies in the image, in the order, then shuffles
// them with one number r of `special` (RandomId::Other): an xorshift64* generator seeded with the
// integer part of r x 1,000,000 swaps each position in turn with the position its next output,
// reduced modulo the count, names. The storage is kept when the count does not change and freed
// when it is 0 (nothing is drawn then). A region of more pixels than a list holds (2^31 - 1)
// throws Tessra::Exception.
void buildShuffledPixelList(PixelList& pixels, Bucket const& region, Pixel imageSize, PixelListOrder order,
                            Abstract::PixelSampler& special);

} // namespace Tessra
