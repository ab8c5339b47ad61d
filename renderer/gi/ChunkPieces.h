#pragma once

#include "base/common/Object.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace Tessra {

// The records that the workers of a particle-tracer run hand over, in pieces, while they trace.
// A piece holds records of consecutive paths of one chunk of the run (`chunk`), and numbers the
// pieces of its chunk in order (`sequence`); since one worker traces a whole chunk in order, the
// pieces sorted by chunk and sequence give the records in path order, whatever the workers'
// timing. Handing over moves a piece's storage: the lock is held only to append one entry.
template <typename Piece>
class ChunkPieces : public Noncopyable {
public:
    // Thread-safe.
    void add(Piece&& piece) {
        std::lock_guard<std::mutex> const lock(mMutex);
        mPieces.push_back(std::move(piece));
    }

    // Every piece handed over, in path order; the store is empty afterwards. Not to be called
    // while workers hand over.
    std::vector<Piece> takeInPathOrder() {
        std::vector<Piece> pieces = std::move(mPieces);
        mPieces.clear();
        std::sort(pieces.begin(), pieces.end(), [](Piece const& a, Piece const& b) {
            return a.chunk != b.chunk ? a.chunk < b.chunk : a.sequence < b.sequence;
        });
        return pieces;
    }

private:
    std::mutex mMutex;
    std::vector<Piece> mPieces;
};

// Where a worker's next piece goes: its chunk and its number within the chunk.
struct PieceCursor {
    std::int64_t chunk = -1;
    std::int32_t sequence = 0;
};

} // namespace Tessra
