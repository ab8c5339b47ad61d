#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Tessra {

// The rounds of a GI cache's fill: ranges of path numbers traced one after another, between which
// the records that the round's chunks made are merged in chunk order. Within a round a chunk sees
// the records of earlier rounds and its own, never another chunk's, so what a chunk makes depends
// on its path numbers alone, whatever the number of workers and whichever finished first. A round
// starts where the last one ended; the first round holds one chunk and each next one twice as many
// up to `maxRoundChunks`: while the cache is nearly empty, many chunks side by side would make the
// same records each.
class FillRounds {
public:
    // `paths` paths in all (0 or less: without end), in chunks of `chunkPaths` (at least 1).
    FillRounds(std::int64_t const paths, std::int64_t const chunkPaths, std::int64_t const maxRoundChunks) noexcept
        : mEnd(paths > 0 ? paths : std::numeric_limits<std::int64_t>::max()),
          mChunkPaths(std::max<std::int64_t>(chunkPaths, 1)),
          mMaxRoundChunks(std::max<std::int64_t>(maxRoundChunks, 1)) {}

    // The next round's path numbers, first to last - 1; false once every path had its round.
    bool next(std::int64_t& first, std::int64_t& last) noexcept {
        if (mNext >= mEnd) {
            return false;
        }
        first = mNext;
        std::int64_t const length = mRoundChunks * mChunkPaths;
        last = mEnd - first > length ? first + length : mEnd;
        mNext = last;
        mRoundChunks = std::min(mRoundChunks * 2, mMaxRoundChunks);
        return true;
    }

private:
    std::int64_t const mEnd;
    std::int64_t const mChunkPaths;
    std::int64_t const mMaxRoundChunks;
    std::int64_t mNext = 0;
    std::int64_t mRoundChunks = 1;
};

} // namespace Tessra
