#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Tessra {

// One round of a GI cache's fill: the paths first to last - 1 in chunks of `chunkPaths` (the last
// one may be shorter), numbered on from `firstChunk`.
struct FillRound {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t chunkPaths = 1;
    std::int64_t firstChunk = 0;

    // The number of the chunk that holds the path, which lies in this round.
    std::int64_t chunkOf(std::int64_t const path) const noexcept { return firstChunk + (path - first) / chunkPaths; }
};

// How a cache's fill is cut into rounds (see FillRounds).
struct FillPlan {
    // The chunks of every round.
    std::int64_t roundChunks = 32;
    // The paths of a chunk of the first round, and the most a chunk holds later.
    std::int64_t firstChunkPaths = 4;
    std::int64_t maxChunkPaths = 1000;
    // A round aims at making this many records, or the cache's records divided by `heldShare`
    // where that is more.
    std::int64_t minRoundRecords = 64;
    std::int64_t heldShare = 16;
};

// The rounds of a GI cache's fill: ranges of path numbers traced one after another, between which
// the records that the round's chunks made are merged in chunk order. Within a round a chunk sees
// the records of earlier rounds and its own, never another chunk's, so what a chunk makes depends
// on its path numbers alone, whatever the number of workers and whichever finished first.
//
// Every round holds the same number of chunks, enough to keep the workers of a large machine busy
// to the round's end. Chunks side by side make the same records where the cache has none yet, and
// the more records a round makes the more of them are such twins; so the chunks' length follows
// the records the last round made: a round aims at a small share of the records the cache holds.
// The first rounds, on a nearly empty cache, hold a few paths a chunk; once records are rare, the
// longest chunks keep the rounds few. The lengths depend on the records made, never on timing.
class FillRounds {
public:
    // `paths` paths in all (0 or less: without end), cut as the plan says (every count at least 1).
    FillRounds(std::int64_t const paths, FillPlan const& plan) noexcept
        : mEnd(paths > 0 ? paths : std::numeric_limits<std::int64_t>::max()),
          mRoundChunks(std::max<std::int64_t>(plan.roundChunks, 1)),
          mMaxChunkPaths(std::max<std::int64_t>(plan.maxChunkPaths, 1)),
          mMinRoundRecords(std::max<std::int64_t>(plan.minRoundRecords, 1)),
          mHeldShare(std::max<std::int64_t>(plan.heldShare, 1)),
          mChunkPaths(std::clamp<std::int64_t>(plan.firstChunkPaths, 1, mMaxChunkPaths)) {}

    // The next round; false once every path had its round.
    bool next(FillRound& round) noexcept {
        if (mNext >= mEnd) {
            return false;
        }
        std::int64_t const length = mRoundChunks * mChunkPaths;
        round.first = mNext;
        round.last = mEnd - mNext > length ? mNext + length : mEnd;
        round.chunkPaths = mChunkPaths;
        round.firstChunk = mNextChunk;
        mNext = round.last;
        mNextChunk += (round.last - round.first + mChunkPaths - 1) / mChunkPaths;
        return true;
    }

    // After each round: the records it made and the records the cache holds now. The next chunks
    // are as long as would have made the round's aim, at most twice and at least half as long as
    // the last ones.
    void recorded(std::int64_t const made, std::int64_t const held) noexcept {
        std::int64_t const aim = std::max(mMinRoundRecords, held / mHeldShare);
        std::int64_t const longest = mChunkPaths * 2;
        std::int64_t const scaled = made > 0 ? mChunkPaths * aim / made : longest;
        mChunkPaths = std::clamp<std::int64_t>(std::clamp(scaled, (mChunkPaths + 1) / 2, longest), 1, mMaxChunkPaths);
    }

    // Runs the rounds into `round`: while `goOn()` holds and a round is left, `traceRound(round)`
    // traces it, joins its records to the cache and returns how many it made; `held()` is the
    // number of records the cache holds then.
    template <typename GoOn, typename TraceRound, typename Held>
    void run(FillRound& round, GoOn&& goOn, TraceRound&& traceRound, Held&& held) {
        while (goOn() && next(round)) {
            std::int64_t const made = traceRound(round);
            recorded(made, held());
        }
    }

private:
    std::int64_t const mEnd;
    std::int64_t const mRoundChunks;
    std::int64_t const mMaxChunkPaths;
    std::int64_t const mMinRoundRecords;
    std::int64_t const mHeldShare;
    std::int64_t mChunkPaths;
    std::int64_t mNext = 0;
    std::int64_t mNextChunk = 0;
};

} // namespace Tessra
