#pragma once

#include "renderer/directLighting/DirectLightingCore.h"
#include "renderer/gi/irradianceCache/IcGiSolverBase.h"
#include "renderer/gi/irradianceCache/IrradianceCache.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shading/LightShaderLighting.h"
#include "renderer/shading/ShadingCore.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"

#include <vector>

namespace Tessra {

// The irradiance-cache GI solver over one cache type, IrradianceCache<Structure>: the primary
// solver of "shading.primarySolver" 5.
//
// At a shading point whose non-delta albedo is all diffuse and translucent, getGi blends the
// cache's records for each side that reflects (front: diffuse albedo, back: translucency) without
// making records; when every side blends it adds the light shaders' light, the delta lobes' path
// continuation, the direct light of the scattering lobes and the blended irradiance times each
// side's albedo, and answers true. Anywhere else it answers false and the shading core path-traces
// the point. The precomputation's hemisphere rays reach getGi too, so records take their indirect
// light from the records already made.
template <typename Cache>
class IcGiSolver final : public IcGiSolverBase {
public:
    // An empty cache over the scene box of the frame's ray-tracing core.
    explicit IcGiSolver(SolverParts const& parts)
        : IcGiSolverBase(parts), mCache(parts, mConfig, parts.shading.raytracingCore->sceneBox()) {}

    bool getGi(ShadeContext const& context, ShadeResult& result) override {
        BsdfContext const& bsdf = context.bsdf;
        float const diffuse = bsdf.diffuse.average();
        float const translucency = bsdf.translucency.average();
        if (!(bsdf.scatterMean <= diffuse + translucency + MIN_ALBEDO)) {
            return false;
        }
        WideRGB front;
        WideRGB back;
        if ((diffuse > MIN_ALBEDO && !blend(context, true, front)) ||
            (translucency > MIN_ALBEDO && !blend(context, false, back))) {
            return false;
        }
        ShadingCore const& shading = *context.parts.shadingCore;
        if (shading.directLightingCore()) {
            addLightShaderLighting(*shading.directLightingCore(), context, result);
        }
        shading.pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::DELTA), true, context, result);
        shading.pathtrace(Flags<TraceBsdfComponent>(TraceBsdfComponent::SCATTER), false, context, result);
        result.indirect[ShadeResult::DIFFUSE] = result.indirect[ShadeResult::DIFFUSE] + front * bsdf.diffuse;
        result.indirect[ShadeResult::TRANSLUCENCY] =
            result.indirect[ShadeResult::TRANSLUCENCY] + back * bsdf.translucency;
        return true;
    }

    std::uint64_t memoryConsumption() const override { return sizeof(*this) + mCache.memoryConsumption(); }

    WideRGB precomputeInPoint(ShadeContext const& context, IcRecordFactory& factory,
                              std::vector<IcRecord>& own) override {
        WideRGB color;
        if (context.bsdf.diffuse.average() > MIN_ALBEDO) {
            color = color + mCache.precomputeInPoint(context, factory, true, own);
        }
        if (context.bsdf.translucency.average() > MIN_ALBEDO) {
            color = color + mCache.precomputeInPoint(context, factory, false, own);
        }
        return color;
    }

    bool blendsAt(ShadeContext const& context) const override {
        WideRGB irradiance;
        Dir const normal = context.getShadingNormal();
        return (!(context.bsdf.diffuse.average() > MIN_ALBEDO) ||
                mCache.lookup(context.getPosition(), normal, false, irradiance)) &&
               (!(context.bsdf.translucency.average() > MIN_ALBEDO) ||
                mCache.lookup(context.getPosition(), -normal, false, irradiance));
    }

    void rebuildStructure() override { mCache.rebuild(); }

    Cache const& cache() const noexcept { return mCache; }
    Cache& cache() noexcept { return mCache; }

protected:
    void loadRecords(Stack<IcRecord, HeapAllocator, int>&& records) override { mCache.load(std::move(records), true); }
    IrradianceCacheBase& cacheBase() noexcept override { return mCache; }
    void addRecords(std::vector<IcRecord> const& records) override {
        for (IcRecord const& record : records) {
            mCache.add(record);
        }
    }
    void makeStats() const override { mCache.structure().makeStats(); }

private:
    // An albedo whose mean is at most this reflects nothing worth a lookup.
    static constexpr float MIN_ALBEDO = 0.000001f;

    // One side's lookup at render time, counted in the statistics. Records are added only while
    // no lookup runs (see IcGiSolverBase), so it takes no lock.
    bool blend(ShadeContext const& context, bool const front, WideRGB& irradiance) const {
        Dir const normal = front ? context.getShadingNormal() : -context.getShadingNormal();
        typename Cache::LookupCounts counts;
        bool const blended = mCache.lookup(context.getPosition(), normal, false, irradiance, &counts);
        Stats& stats = *mParts.stats;
        stats.add(Statistic::IRRADIANCE_CACHE_INTERPOLATIONS, context.threadId);
        stats.add(Statistic::IRRADIANCE_CACHE_RECORDS_REPORTED, context.threadId, counts.reported);
        stats.add(Statistic::IRRADIANCE_CACHE_RECORDS_USED, context.threadId, counts.used);
        return blended;
    }

    Cache mCache;
};

} // namespace Tessra
