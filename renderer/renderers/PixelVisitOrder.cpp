#include "renderer/renderers/PixelVisitOrder.h"

#include <algorithm>
#include <limits>

namespace Tessra {

PixelVisitOrder::PixelVisitOrder(std::int64_t const pixelCount, std::int64_t const chunk,
                                 std::int64_t const budget) noexcept
    : mPixels(pixelCount), mChunk(chunk), mBudget(budget > 0 ? budget : std::numeric_limits<std::int64_t>::max()) {}

PixelVisitOrder::Visit PixelVisitOrder::operator()(std::int64_t const visit) const noexcept {
    if (mPixels >= mChunk) {
        return Visit{visit % mPixels, std::uint64_t(visit / mPixels)};
    }
    return withinChunk(visit);
}

PixelVisitOrder::Visit PixelVisitOrder::withinChunk(std::int64_t const visit) const noexcept {
    // The chunk's visits in the plain order: `length` visits from pixel `first` in sample `pass`,
    // so every pixel gets `whole` samples and the `extra` pixels from `first` on (cyclically) one
    // more: [first, extraEnd) and, wrapped round, [0, wrapped).
    std::int64_t const start = visit - visit % mChunk;
    std::int64_t const offset = visit - start;
    std::int64_t const length = std::min(mChunk, mBudget - start);
    std::int64_t const first = start % mPixels;
    std::uint64_t const pass = std::uint64_t(start / mPixels);
    std::int64_t const whole = length / mPixels;
    std::int64_t const extra = length % mPixels;
    std::int64_t const wrapped = std::max<std::int64_t>(0, first + extra - mPixels);
    std::int64_t const extraEnd = first + extra - wrapped;

    // The chunk's visits of the pixels before pixel q.
    auto const before = [&](std::int64_t const q) {
        return whole * q + std::min(q, wrapped) + std::clamp<std::int64_t>(q - first, 0, extraEnd - first);
    };
    // The last pixel whose visits start at or before the offset.
    std::int64_t low = 0;
    std::int64_t high = mPixels - 1;
    while (low < high) {
        std::int64_t const middle = low + (high - low + 1) / 2;
        if (before(middle) <= offset) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // Pixels before `first` come round again only after the chunk's first pass has passed them.
    std::uint64_t const firstSample = pass + (low < first ? 1u : 0u);
    return Visit{low, firstSample + std::uint64_t(offset - before(low))};
}

} // namespace Tessra
