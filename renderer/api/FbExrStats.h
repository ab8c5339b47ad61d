#pragma once

#include "base/string/String.h"

#include <cstdint>

namespace Tessra {

// The statistics record that travels with a frame buffer's EXR dump (IFrameBuffer::ExrStats): what
// the dumping side rendered, which a merging side adds to its own statistics.
struct FbExrStats {
    std::uint64_t rays = 0;
    std::uint64_t samples = 0;
    std::uint64_t passes = 0;
    // Milliseconds of the rendering phase.
    std::int64_t renderTime = 0;
    // Set by a merge only: the file lacked the channel attribute of at least one channel.
    bool channelsMissing = false;
    // Set by a merge only: the mean sample weight of the file's pixels that merged, rounded up; a
    // result's samples cannot hold more passes than that.
    std::uint64_t meanWeightCeiling = 0;
    // Set by a merge only: the light paths of the splats it added (0 when it added none); a
    // splatting result holds no more passes than these paths over the image's pixel count.
    std::uint64_t splatPaths = 0;

    // The four numbers in decimal, one blank apart ("1234 56 7 8900"); channelsMissing is not
    // written.
    String toString() const;
    // Reads the four numbers of toString. Reading stops at the first number that cannot be read (a
    // '-' before an unsigned one included): that field and the rest stay 0. Never fails.
    static FbExrStats fromString(String const& text);
};

} // namespace Tessra
