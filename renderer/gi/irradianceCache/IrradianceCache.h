#pragma once

#include "base/color/ColorTransform.h"
#include "renderer/gi/irradianceCache/IcInterpolation.h"
#include "renderer/gi/irradianceCache/IcRecordFactory.h"
#include "renderer/gi/irradianceCache/IcSearchStructure.h"
#include "renderer/gi/irradianceCache/IrradianceCacheBase.h"
#include "renderer/shading/FrameClock.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/stats/Stats.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Tessra {

// The irradiance cache over one search structure: records of irradiance at surface points that a
// lookup blends where enough of them agree, and that the precomputation extends where they do not
// (see IrradianceCacheBase for what it holds and how it is locked).
template <IcStructure Structure>
class IrradianceCache : public IrradianceCacheBase {
public:
    // What a lookup found, for the statistics.
    struct LookupCounts {
        // The records the structure yielded.
        std::uint64_t reported = 0;
        // The records whose weight counted.
        std::uint64_t used = 0;
    };

    // An empty cache whose structure is built over no records in the scene box.
    IrradianceCache(SolverParts const& parts, IcConfig const& config, BoundingBox<Pos> const& sceneBox)
        : IrradianceCacheBase(parts, config, sceneBox) {
        mStructure.init(config);
        mStructure.build(mRecords, mSceneBox, mRadiusScale);
    }

    // Blends the records around the point for the side of the unit normal. True, with the blend
    // in `irradiance`, when at least "gi.ic.minInterpSamples" records count and agree within
    // "gi.ic.colorThreshold"; false when a new record is needed there. `shared` holds the lock
    // shared while the structure is walked. The records of `more`, not held by the cache, are
    // weighed after the cache's.
    bool lookup(Pos const& point, Dir const& normal, bool const shared, WideRGB& irradiance,
                LookupCounts* const counts = nullptr, std::vector<IcRecord> const* const more = nullptr) const {
        IcInterpolation interpolation(mConfig, point, normal);
        std::uint64_t reported = 0;
        {
            std::shared_lock<ReadWriteLock> guard(mLock, std::defer_lock);
            if (shared) {
                guard.lock();
            }
            IcRecord const* const records = mRecords.data();
            mStructure.forEachCandidate(point, [&](std::int32_t const index) {
                ++reported;
                interpolation.consider(records[index]);
            });
        }
        if (more) {
            for (IcRecord const& record : *more) {
                ++reported;
                interpolation.consider(record);
            }
        }
        if (counts) {
            counts->reported = reported;
            counts->used = std::uint64_t(interpolation.accepted());
        }
        return interpolation.blend(irradiance);
    }

    // The precomputation's lookup at a shading point for one side, over the cache's records and
    // `own` (the records the point's fill chunk has made): where they do not suffice the factory
    // makes a record there, which is appended to `own`. Returns the previsualisation
    // colour: with "gi.ic.viz" Indirect the blended or new irradiance times the side's albedo,
    // otherwise black where the cache blended and red where it made a record; green where the
    // factory refused one.
    WideRGB precomputeInPoint(ShadeContext const& context, IcRecordFactory& factory, bool const front,
                              std::vector<IcRecord>& own) {
        Pos const point = context.getPosition();
        Dir const normal = front ? context.getShadingNormal() : -context.getShadingNormal();
        WideRGB const& albedo = front ? context.bsdf.diffuse : context.bsdf.translucency;
        bool const indirect = mConfig.viz == IcVizType::Indirect;
        WideRGB irradiance;
        if (lookup(point, normal, true, irradiance, nullptr, &own)) {
            return indirect ? irradiance * albedo : WideRGB();
        }
        IcRecord record;
        if (!factory.createRecord(context, record, front)) {
            return wideOf(0.f, 1.f, 0.f);
        }
        own.push_back(record);
        return indirect ? record.irradiance * albedo : wideOf(1.f, 0.f, 0.f);
    }

    // Adds a record made by the factory. Its radius is the smaller of its own distance estimate
    // and the neighbours' (their distance plus their estimates), within its limits; neighbours
    // whose radius reaches beyond the new record's are lowered to the distance plus its radius,
    // within theirs. The structure indexes the record with the factory's radius until the next
    // build.
    void add(IcRecord const& record) {
        Pos const& x = record.position;
        Dir const& n = record.normal;
        float nearest = record.hitDistance;
        {
            std::shared_lock<ReadWriteLock> const guard(mLock);
            IcRecord const* const records = mRecords.data();
            mStructure.forEachCandidate(x, [&](std::int32_t const index) {
                IcRecord const& other = records[index];
                Dir const offset = x - other.position;
                float const distance = Detail::icSqrt(dot(offset, offset));
                if (dot(other.normal + n, offset) > FRONT_LIMIT * distance) {
                    return;
                }
                nearest = std::min(nearest, distance + other.hitDistance);
            });
        }
        float const radius = std::max(record.minRadius, std::min(record.maxRadius, nearest));

        std::unique_lock<ReadWriteLock> const guard(mLock);
        IcRecord* const records = mRecords.data();
        mStructure.forEachCandidate(x, [&](std::int32_t const index) {
            IcRecord& other = records[index];
            Dir const offset = other.position - x;
            float const distance = Detail::icSqrt(dot(offset, offset));
            if (dot(n + other.normal, offset) > FRONT_LIMIT * distance) {
                return;
            }
            if (other.radius > distance + radius) {
                other.radius = std::max(other.minRadius, std::min(other.maxRadius, distance + radius));
            }
        });
        IcRecord stored = record;
        stored.radius = radius;
        mRecords.push(stored);
        mStructure.addRecord(x, n, record.radius * mRadiusScale);
        ++mAddedSinceBuild;
    }

    // Replaces the records by loaded ones (radii clamped to the frame camera when asked),
    // rebuilds the structure, logs the build time and publishes the record count.
    void load(Stack<IcRecord, HeapAllocator, int>&& records, bool const clampRadii) {
        mRecords.swap(records);
        mAddedSinceBuild = mRecords.size();
        if (clampRadii) {
            clampToCamera(mRecords);
        }
        FrameClock::TimePoint const start = FrameClock::now();
        rebuild();
        reportLoad(std::int64_t(FrameClock::millisecondsSince(start)));
    }

    // Builds the structure over every record when records were added since the last build.
    void rebuild() {
        if (mAddedSinceBuild != 0) {
            mStructure.build(mRecords, mSceneBox, mRadiusScale);
        }
        mAddedSinceBuild = 0;
    }

    // The records by capacity and the structure.
    std::uint64_t memoryConsumption() const noexcept {
        return std::uint64_t(mRecords.capacity()) * sizeof(IcRecord) + mStructure.memoryConsumption();
    }

    Structure const& structure() const noexcept { return mStructure; }
    Structure& structure() noexcept { return mStructure; }

private:
    static constexpr float FRONT_LIMIT = 0.05f;

    // The wide-gamut image of a linear RGB colour.
    static WideRGB wideOf(float const r, float const g, float const b) {
        return WideRGB::fromFloat4(linRGB2linWideRGBMatrix.transformPoint(Float4(r, g, b, 0.f)));
    }

    Structure mStructure;
};

} // namespace Tessra
