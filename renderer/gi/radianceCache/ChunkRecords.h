#pragma once

#include "base/common/Iterator.h"
#include "base/common/Object.h"
#include "renderer/gi/radianceCache/DynamicKd3PositionTraits.h"
#include "renderer/gi/radianceCache/DynamicKdTree.h"
#include "renderer/gi/radianceCache/KdQueryResult.h"
#include "renderer/gi/radianceCache/RadianceCacheRecord.h"

#include <cstdint>
#include <vector>

namespace Tessra {

// The records that one chunk of a fill round has made so far. The chunk's later paths, and the
// shading they start, search them beside the cache's own records; when the round ends they are
// merged into the cache in chunk order. Another chunk never sees them before that, so what a
// chunk makes does not depend on which chunks ran beside it.
//
// One per worker, used by that worker only. The worker makes its records the ones its lookups see
// through an Activation; RadianceCache::interpolate asks active().
class ChunkRecords : public Noncopyable {
public:
    // A chunk's records handed over for the merge; `sequence` numbers the pieces of one chunk.
    struct Piece {
        std::int64_t chunk = -1;
        std::int32_t sequence = 0;
        std::vector<RadianceCacheRecord> records;
    };

    // While it lives, the calling thread's lookups see these records.
    class Activation : public Noncopyable {
    public:
        explicit Activation(ChunkRecords const& records) noexcept;
        ~Activation();
    };

    // The records of the calling thread's current chunk; null outside a fill's worker.
    static ChunkRecords const* active() noexcept;

    // Empties the store for the records of chunk `chunk`.
    void start(std::int64_t chunk);

    std::int64_t chunk() const noexcept { return mChunk; }
    int count() const noexcept { return int(mRecords.size()); }
    RadianceCacheRecord const& record(int const index) const noexcept { return mRecords[std::size_t(index)]; }

    void add(RadianceCacheRecord const& record);

    // Up to count records nearest the point, strictly within the radius, as the cache's tree finds
    // its own (indices into this store).
    int getClosest(Pos const& point, float radius, int count, Iterator<KdQueryResult> results) const;

    // The records as the piece of their chunk, in the order they were made; the store is empty
    // afterwards.
    Piece take();

private:
    std::int64_t mChunk = -1;
    std::vector<RadianceCacheRecord> mRecords;
    DynamicKdTree<DynamicKd3PositionTraits> mTree;
};

} // namespace Tessra
