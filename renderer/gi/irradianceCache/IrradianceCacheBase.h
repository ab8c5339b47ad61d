#pragma once

#include "base/common/Object.h"
#include "base/common/Stack.h"
#include "base/thread/ReadWriteLock.h"
#include "renderer/gi/irradianceCache/IcConfig.h"
#include "renderer/gi/irradianceCache/IcRecord.h"
#include "renderer/shading/SolverParts.h"
#include "renderer/structs/BoundingBox.h"

#include <cstdint>

namespace Tessra {

// What every irradiance cache holds whatever its search structure: the records in the order they
// were added (a record's index is its position), the read-write lock, the count of records added
// since the structure was last built, the scene box and the radius scale the structure is built
// with, the owning solver's configuration and the frame parts it reads.
//
// Additions take the lock exclusive; a lookup that may run beside additions holds it shared, one
// that never does (the solver adds records only while no lookup runs) takes no lock. Loads and
// builds run while no lookup does.
class IrradianceCacheBase : public Noncopyable {
public:
    // The configuration is the solver's and outlives the cache.
    IrradianceCacheBase(SolverParts const& parts, IcConfig const& config, BoundingBox<Pos> const& sceneBox);

    std::int32_t recordCount() const noexcept { return mRecords.size(); }
    IcRecord const& record(std::int32_t const index) const noexcept { return mRecords[index]; }
    Stack<IcRecord, HeapAllocator, int> const& records() const noexcept { return mRecords; }
    std::int32_t addedSinceBuild() const noexcept { return mAddedSinceBuild; }
    float radiusScale() const noexcept { return mRadiusScale; }
    BoundingBox<Pos> const& sceneBox() const noexcept { return mSceneBox; }
    IcConfig const& config() const noexcept { return mConfig; }

protected:
    // Lowers every record's maximum radius to "gi.ic.recordSpacingMax" pixels of the frame
    // camera's footprint at the record, and its radius to at most that; never enlarges them.
    void clampToCamera(Stack<IcRecord, HeapAllocator, int>& records) const;

    // Logs "ICstruct build time: <ms>ms" and publishes the records held as the statistic
    // "IC records".
    void reportLoad(std::int64_t buildMilliseconds) const;

    Stack<IcRecord, HeapAllocator, int> mRecords;
    mutable ReadWriteLock mLock;
    std::int32_t mAddedSinceBuild = 0;
    BoundingBox<Pos> const mSceneBox;
    IcConfig const& mConfig;
    float const mRadiusScale;
    // The camera the radii are clamped to, the log and the statistics.
    SolverParts const mParts;
};

// Publishes the records a cache holds as the statistic "IC records" (a per-thread counter: the
// count goes to the first thread's slot, the others are cleared).
void publishIcRecordCount(Stats* stats, std::int32_t count);

} // namespace Tessra
