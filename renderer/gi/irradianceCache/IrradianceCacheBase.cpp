/*
 * Keeps the cache's work that no search structure affects: limiting the radii of loaded records by
 * what the camera sees, and reporting a load. A load clamps before it rebuilds, so the structure
 * is built from the lowered radii, and it reports last.
 */
#include "renderer/gi/irradianceCache/IrradianceCacheBase.h"

#include "base/string/ToStr.h"
#include "renderer/api/Logger.h"
#include "renderer/gi/irradianceCache/IcPixelFootprint.h"
#include "renderer/stats/Stats.h"

#include <algorithm>

namespace Tessra {

IrradianceCacheBase::IrradianceCacheBase(SolverParts const& parts, IcConfig const& config,
                                         BoundingBox<Pos> const& sceneBox)
    : mSceneBox(sceneBox), mConfig(config), mRadiusScale(config.radiusScale()), mParts(parts) {}

void IrradianceCacheBase::clampToCamera(Stack<IcRecord, HeapAllocator, int>& records) const {
    Abstract::Camera const* const camera = mParts.shading.camera;
    if (!camera) {
        return;
    }
    for (int i = 0; i < records.size(); ++i) {
        IcRecord& record = records[i];
        float const footprint = icPixelFootprint(*camera, record.position, record.normal);
        // With a footprint of 0.02 and 10 pixels the limit is 0.2, so a record with maxRadius 0.5
        // and radius 0.3 ends with both at 0.2. The minimum radius stays untouched.
        record.maxRadius = std::min(record.maxRadius, footprint * mConfig.maxRadiusPixels);
        record.radius = std::min(record.radius, record.maxRadius);
    }
}

void IrradianceCacheBase::reportLoad(std::int64_t const buildMilliseconds) const {
    if (mParts.logger) {
        mParts.logger->log(LogMessage(LogMessage::Type::Info,
                                      String("ICstruct build time: ") + toStr(buildMilliseconds) + String("ms")));
    }
    publishIcRecordCount(mParts.stats, mRecords.size());
}

void publishIcRecordCount(Stats* const stats, std::int32_t const count) {
    if (!stats) {
        return;
    }
    // The counter accumulates: without clearing, loading 300 records and then 500 would show 800.
    stats->clearPerThread(Statistic::IRRADIANCE_CACHE_RECORDS);
    stats->add(Statistic::IRRADIANCE_CACHE_RECORDS, 0, std::uint64_t(count));
}

} // namespace Tessra
