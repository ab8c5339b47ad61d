#pragma once

#include <cstdint>

namespace Tessra {

// Which pixel and which of its samples each visit of a frame is, when the visits go out to the
// workers in chunks of consecutive visit numbers. In the plain order visit v is sample v / n of
// pixel-list entry v mod n (n pixels), so that every pass visits each pixel once.
//
// With fewer pixels than a chunk holds visits, a chunk holds several samples of each pixel, and
// the worker of the next chunk would have to wait for the whole chunk before it could take a
// pixel's next sample. Such a chunk is therefore taken pixel by pixel instead: the same pixels and
// samples, ordered by pixel-list entry and, within an entry, by sample. The next chunk's worker then
// follows one pixel behind. A pixel's samples keep increasing with the visit number, so workers
// that each take their chunk in order never wait for one another in a cycle.
class PixelVisitOrder {
public:
    struct Visit {
        // The pixel-list entry.
        std::int64_t pixel = 0;
        // The pixel's sample, counted from 0 in the frame.
        std::uint64_t sample = 0;
    };

    // One pixel, visited in the plain order.
    PixelVisitOrder() noexcept = default;
    // `budget` is the number of visits of the frame; 0 means no limit.
    PixelVisitOrder(std::int64_t pixelCount, std::int64_t chunk, std::int64_t budget) noexcept;

    Visit operator()(std::int64_t visit) const noexcept;

private:
    // A chunk taken pixel by pixel.
    Visit withinChunk(std::int64_t visit) const noexcept;

    std::int64_t mPixels = 1;
    std::int64_t mChunk = 1;
    std::int64_t mBudget = 0;
};

} // namespace Tessra
