#pragma once

#include "renderer/renderers/PixelList.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace Tessra {

// The order in which a worker traces the camera paths of one chunk of visits.
//
// Visit v goes to pixel-list entry v mod n, and the list is shuffled, so consecutive visits land
// on pixels far apart: each camera ray then meets a part of the acceleration structure that the
// previous one left cold, which costs a path of few bounces much of its time. A chunk whose
// visits all fall on distinct pixels (n at least the chunk's length) is therefore traced in the
// order of a Z-order curve over the image, the visits of its first pass before those that wrap
// into the next: the same paths with the same samples, whose neighbours share the caches. Any
// other chunk (several samples of a pixel) keeps the plain order, which the sample sequencer needs
// within a chunk.
//
// The order changes no image: a path's random numbers come from its pixel's sampler, and the
// sequencer still adds each pixel's samples in sample order. Workers cannot wait on one another in
// a cycle: chunks go out in order, a chunk of distinct pixels waits only on older chunks, so the
// oldest chunk in flight never waits.
//
// One per worker; it keeps its storage from chunk to chunk.
class CoherentChunkOrder {
public:
    // The visits [first, last) in the order to trace them; valid until the next call.
    std::span<std::int64_t const> operator()(std::int64_t first, std::int64_t last, PixelList const& pixels);

private:
    // Per visit of the chunk its place on the curve (with the pass in the top bit) and its number.
    std::vector<std::pair<std::uint64_t, std::int64_t>> mKeys;
    std::vector<std::int64_t> mVisits;
};

} // namespace Tessra
