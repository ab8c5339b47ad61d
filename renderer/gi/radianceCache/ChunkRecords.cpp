/*
 * Keeps each record whole in a vector and its position in a kd-tree, filled and emptied together
 * so that the tree's ids, counted from 0, are indices into the vector. A thread-local pointer
 * names the store that the thread's lookups search.
 */
#include "renderer/gi/radianceCache/ChunkRecords.h"

#include <utility>

namespace Tessra {

namespace {

thread_local ChunkRecords const* tActive = nullptr;

} // namespace

ChunkRecords::Activation::Activation(ChunkRecords const& records) noexcept {
    tActive = &records;
}

ChunkRecords::Activation::~Activation() {
    // Resets to null rather than to an earlier store, so activations on one thread must not nest.
    tActive = nullptr;
}

ChunkRecords const* ChunkRecords::active() noexcept {
    return tActive;
}

void ChunkRecords::start(std::int64_t const chunk) {
    mChunk = chunk;
    mRecords.clear();
    mTree.dealloc();
}

void ChunkRecords::add(RadianceCacheRecord const& record) {
    mRecords.push_back(record);
    mTree.add(record.position);
}

int ChunkRecords::getClosest(Pos const& point, float const radius, int const count,
                             Iterator<KdQueryResult> const results) const {
    if (mRecords.empty()) {
        return 0;
    }
    return mTree.getClosestSimple(point, radius, count, results);
}

ChunkRecords::Piece ChunkRecords::take() {
    Piece piece{mChunk, 0, std::move(mRecords)};
    // A moved-from vector has no guaranteed content, hence the explicit clear.
    mRecords.clear();
    mTree.dealloc();
    return piece;
}

} // namespace Tessra
