/*
 * Keeps shaded light at scene points in one flat record array, indexed by a kd-tree over their
 * positions. A point's tree id equals its index in that array, so the two must grow in the same
 * order. A second array holds compact blend forms by place in the tree's search form, and only a
 * build or merge refreshes it. The configuration must be set by init before anything is stored or
 * merged.
 */
#include "renderer/gi/radianceCache/RadianceCache.h"

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace Tessra {

namespace {

// The floor of the albedo a record's colours are divided by: 5/51.
constexpr float ALBEDO_FLOOR = 0.09803922f;

WideRGB perAlbedo(WideRGB const& color, WideRGB const& albedo) noexcept {
    // The floor bounds the quotient for dark or black components: a channel of 0.01 over an albedo
    // of 0.02 gives about 0.102, not 0.5, and a zero albedo never divides by zero.
    return {color.r / std::max(albedo.r, ALBEDO_FLOOR), color.g / std::max(albedo.g, ALBEDO_FLOOR),
            color.b / std::max(albedo.b, ALBEDO_FLOOR)};
}

// The share of rough reflection in the BSDF's albedo; 0 for a black BSDF.
float meanRoughness(BsdfContext const& bsdf) noexcept {
    float const albedo = bsdf.deltaMean + bsdf.scatterMean;
    // With a deltaMean of 0.2, a scatterMean of 0.6 and a roughAlbedo of 0.2 the share is 0.25.
    return albedo > 0.f ? std::clamp(bsdf.roughAlbedo / albedo, 0.f, 1.f) : 0.f;
}

} // namespace

void RadianceCache::init(RadianceCacheConfig const& config) {
    mConfig = &config;
    mRecords.reserve(config.maxRecords);
    build();
}

void RadianceCache::build() {
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (int i = 0; i < mRecords.size(); ++i) {
        box.add(mRecords[i].position);
    }
    Iterator<RadianceCacheRecord const> const first = std::as_const(mRecords).begin();
    mTree.build(first, first + mRecords.size(), box, LEAF_SIZE);
    // Has to follow the tree build, because it reads the places that build has just laid out.
    mBlends = blendsInSearchOrder(mRecords, mTree);
    mAddedSinceBuild = 0;
}

RadianceCache::Blend RadianceCache::blendOf(RadianceCacheRecord const& record) noexcept {
    Blend blend;
    blend.viewDirection = record.viewDirection;
    blend.normal = record.normal;
    for (int k = 0; k < RadianceCacheRecord::COMPONENT_COUNT; ++k) {
        // Adding the two parts here saves each lookup the sum and halves the colours it has to
        // read.
        blend.light[k] = record.direct[k] + record.indirect[k];
    }
    return blend;
}

Stack<RadianceCache::Blend> RadianceCache::blendsInSearchOrder(Stack<RadianceCacheRecord> const& records,
                                                               DynamicKdTree<DynamicKd3PositionTraits> const& tree) {
    Stack<Blend> blends;
    blends.setSize(records.size());
    for (int place = 0; place < records.size(); ++place) {
        // Goes from place to id to record: if place 0 holds id 7, blends[0] is made from
        // records[7]. The tree must be packed and hold exactly these records.
        blends[place] = blendOf(records[tree.packedId(place)]);
    }
    return blends;
}

void RadianceCache::createRecord(ShadeContext const& context, ShadeResult& result) {
    ShadeContext shaded = recordContext(context);
    shaded.parts.shadingCore->sContext(shaded, result);
    // Takes the same copy that was shaded, so that the record matches its result. A full store
    // drops the record, but the caller still gets the shaded light.
    storeRecord(shaded, result);
}

ShadeContext RadianceCache::recordContext(ShadeContext const& context) const {
    ShadeContext copy = context;
    copy.weight = mConfig->recordQuality;
    if (!mConfig->correlatePrecomp) {
        // The flag is only ever added: one already set in the caller's context stays set whatever
        // the configuration says.
        copy.flags = copy.flags | ContextFlag::SKIP_GI_CACHES;
    }
    return copy;
}

RadianceCacheRecord RadianceCache::makeRecord(ShadeContext const& context, ShadeResult const& result) {
    RadianceCacheRecord record;
    record.viewDirection = -context.ray.direction;
    // Lane 3 is free to carry the transparency, but must be written after the assignment above,
    // which overwrites all lanes. The normal's lane 3 below takes the roughness share in the same
    // way.
    record.viewDirection.w = result.transparency;
    record.normal = context.hit.shadingNormal();
    record.normal.w = meanRoughness(context.bsdf);
    WideRGB const albedo[RadianceCacheRecord::COMPONENT_COUNT] = {context.bsdf.diffuse, context.bsdf.translucency,
                                                                   context.bsdf.reflect, context.bsdf.refract};
    for (int k = 0; k < RadianceCacheRecord::COMPONENT_COUNT; ++k) {
        // Component k of the result is divided by entry k of the albedo array, so both must keep
        // the same order.
        record.direct[k] = perAlbedo(result.direct[k], albedo[k]);
        record.indirect[k] = perAlbedo(result.indirect[k], albedo[k]);
    }
    record.position = context.hit.position();
    record.position.w = context.hit.distance();
    return record;
}

bool RadianceCache::storeRecord(ShadeContext const& context, ShadeResult const& result) {
    RadianceCacheRecord const record = makeRecord(context, result);
    std::unique_lock<ReadWriteLock> const guard(mLock);
    // Tested under the write lock, so two threads cannot both take the last free slot.
    if (mRecords.size() >= mConfig->maxRecords) {
        return false;
    }
    mStats->add(Statistic::RADIANCE_CACHE_RECORDS, context.threadId);
    ++mAddedSinceBuild;
    mRecords.push(record);
    // Drops the tree's search form, leaving mBlends out of date until the next build or merge.
    mTree.add(record.position);
    return true;
}

RadianceCache::Lookup RadianceCache::interpolateShared(ShadeContext const& context, bool const filling, WideRGB& color,
                                                       float& transparency) const {
    std::shared_lock<ReadWriteLock> const guard(mLock);
    return interpolate(context, filling, color, transparency);
}

int RadianceCache::merge(std::vector<RadianceCacheRecord> const& records, int const threadId) {
    // A store already above the maximum gives no room instead of a negative count. With a maximum
    // of 100 and 97 records held, a batch of 5 has its first 3 appended.
    int const room = std::max(mConfig->maxRecords - mRecords.size(), 0);
    int const count = int(std::min<std::size_t>(records.size(), std::size_t(room)));
    for (int i = 0; i < count; ++i) {
        mRecords.push(records[std::size_t(i)]);
        mTree.add(records[std::size_t(i)].position);
    }
    if (count > 0) {
        // The next round's lookups search the packed form and blend the compact copies, as
        // lookups after the build do: the same records in the same order, the same sums.
        mTree.pack();
        mBlends = blendsInSearchOrder(mRecords, mTree);
    }
    mAddedSinceBuild += count;
    mStats->add(Statistic::RADIANCE_CACHE_RECORDS, threadId, std::uint64_t(count));
    return count;
}

std::uint64_t RadianceCache::memoryConsumption() const noexcept {
    return std::uint64_t(mRecords.capacity()) * sizeof(RadianceCacheRecord) +
           std::uint64_t(mBlends.capacity()) * sizeof(Blend) + mTree.memoryConsumption();
}

} // namespace Tessra
