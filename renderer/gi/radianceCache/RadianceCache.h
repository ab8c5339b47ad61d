#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/string/String.h"
#include "base/thread/ReadWriteLock.h"
#include "renderer/gi/radianceCache/DynamicKdTree.h"
#include "renderer/gi/radianceCache/RadianceCacheConfig.h"
#include "renderer/gi/radianceCache/RadianceCacheRecord.h"
#include "renderer/structs/WideRGB.h"

#include <cstdint>
#include <vector>

namespace Tessra {

class FilePath;
class ShadeContext;
class Stats;
struct ShadeResult;

namespace Io {
class BinaryInputStream;
class BinaryOutputStream;
} // namespace Io

// The record store of the radiance-cache GI solver: shaded light at points of the scene, a kd-tree
// over their positions and the cache file.
//
// The solver's fill adds records only between its rounds, while no worker looks up, so its lookups
// (interpolate) take no lock. A caller whose threads add records with storeRecord while others look
// up uses interpolateShared: storeRecord takes the write lock, interpolateShared the read lock (the
// lock prefers writers, since every worker reads while records are added). init, build, merge, the
// file operations and the destructor run while nothing else uses the cache.
class RadianceCache : public Noncopyable {
public:
    // The first byte of a cache file.
    static constexpr std::uint8_t FORMAT_BYTE = 248;
    // The longest banner a cache file may carry.
    static constexpr std::int32_t MAX_BANNER_LENGTH = 0xA00000;
    static constexpr int LEAF_SIZE = 10;

    // What interpolate answered.
    enum Lookup : int {
        // The outputs hold the cache's answer (possibly black).
        ANSWERED = 0,
        // The records near the point give too little support.
        TOO_FEW_RECORDS = 1,
        // The cache does not answer at this point.
        REFUSED = 2,
    };

    // Counts the records it stores in the frame's statistics, which outlive the cache.
    explicit RadianceCache(Stats* stats) noexcept : mStats(stats) {}

    // Keeps the configuration (owned by the caller, which outlives the cache), reserves room for
    // its maximum record count and builds the tree over the records held.
    void init(RadianceCacheConfig const& config);

    // Rebuilds the tree over all records and clears the count of records added since.
    void build();

    // Shades the context's point fully into `result` (which the caller cleared) through the
    // frame's shading core, without a lock, and stores the record of it unless the store is full.
    void createRecord(ShadeContext const& context, ShadeResult& result);

    // The copy of the context that is shaded to make a record there: its path weight is the
    // configuration's record quality, and without correlatePrecomp it takes its own indirect light
    // from path tracing rather than from a GI cache.
    ShadeContext recordContext(ShadeContext const& context) const;

    // The record of a point from the shading result of its record context.
    static RadianceCacheRecord makeRecord(ShadeContext const& context, ShadeResult const& result);

    // Makes the record of a point from the shading result of its record context and stores it,
    // unless the store already holds the configuration's maximum record count. True when stored.
    bool storeRecord(ShadeContext const& context, ShadeResult const& result);

    // Appends the records in order, as many as the maximum record count leaves room for, inserts
    // them into the tree, remakes the tree's search form and the blend forms when any were
    // appended, and counts them for the thread's statistics; returns how many were appended. Runs
    // while nothing else uses the cache.
    int merge(std::vector<RadianceCacheRecord> const& records, int threadId);

    // The light at the context's point blended from the records near it, and its transparency;
    // `filling` is true while records may still be added (lookups then search a smaller radius,
    // apply every test and also search the calling worker's ChunkRecords::active()). Takes no lock:
    // nothing may add records meanwhile. After TOO_FEW_RECORDS or REFUSED the outputs hold nothing
    // usable.
    Lookup interpolate(ShadeContext const& context, bool filling, WideRGB& color, float& transparency) const;

    // interpolate under the read lock, for lookups beside other threads' storeRecord.
    Lookup interpolateShared(ShadeContext const& context, bool filling, WideRGB& color, float& transparency) const;

    // Replaces the records by those of a cache file and rebuilds the tree. A file that is refused
    // leaves the cache as it was; the exceptions carry "Invalid radiance cache dump format" or the
    // stream's message.
    void loadFromFile(Io::BinaryInputStream& stream);

    // Writes the cache file.
    void dumpToFile(Io::BinaryOutputStream& stream) const;

    // Writes the cache file at the path through a temporary file in the same folder that replaces
    // the target only once complete, so a failed save keeps the previous file.
    void saveToFile(FilePath const& path) const;

    // The banner of a cache file holding `count` records, dumped now.
    static String banner(int count);

    int recordCount() const noexcept { return mRecords.size(); }
    int recordCapacity() const noexcept { return mRecords.capacity(); }
    RadianceCacheRecord const& record(int const index) const noexcept { return mRecords[index]; }
    int addedSinceBuild() const noexcept { return mAddedSinceBuild; }
    DynamicKdTree<DynamicKd3PositionTraits> const& tree() const noexcept { return mTree; }
    // The bytes of the records by capacity, of their blend forms and of the tree.
    std::uint64_t memoryConsumption() const noexcept;

private:
    // What a lookup blends of a record, in 96 bytes instead of 176: the view direction (lane 3: the
    // transparency), the normal, and per component the direct plus the indirect colour, summed as
    // a blend of the record itself sums them.
    struct Blend {
        Dir viewDirection;
        Dir normal;
        WideRGB light[RadianceCacheRecord::COMPONENT_COUNT];
    };

    static Blend blendOf(RadianceCacheRecord const& record) noexcept;
    // The blend forms of the records in the order of the tree's search form, so that the records
    // a lookup finds, and those of its neighbours, lie close together.
    static Stack<Blend> blendsInSearchOrder(Stack<RadianceCacheRecord> const& records,
                                           DynamicKdTree<DynamicKd3PositionTraits> const& tree);

    DynamicKdTree<DynamicKd3PositionTraits> mTree;
    // Made whenever the tree is built or merged into; lookups read it only while the tree is
    // packed().
    Stack<Blend> mBlends;
    Stack<RadianceCacheRecord> mRecords;
    mutable ReadWriteLock mLock;
    std::int32_t mAddedSinceBuild = 0;
    RadianceCacheConfig const* mConfig = nullptr;
    Stats* const mStats;
};

} // namespace Tessra
