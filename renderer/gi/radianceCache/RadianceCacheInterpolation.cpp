#include "base/common/Prefetch.h"
#include "base/common/StaticArray.h"
#include "base/math/MathConstants.h"
#include "renderer/gi/radianceCache/ChunkRecords.h"
#include "renderer/gi/radianceCache/RadianceCache.h"
#include "renderer/raytracing/ShadeContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Tessra {

namespace {

constexpr int MOST = RadianceCacheConfig::MAX_INTERPOLATION_COUNT;

// How far the path has spread: the lengths of its rays after the first, each divided by how
// concentrated the direction that started it was. Also gives the length of the camera ray.
inline float pathSpread(ShadeContext const& context, float& cameraDistance) {
    float spread = 0.f;
    ShadeContext const* root = &context;
    for (; root->parent; root = root->parent) {
        if (root->rayDepth > 0) {
            spread += root->hit.distance() / std::clamp(Math::PI * root->rayPdf, 1.f, 50.f);
        }
    }
    cameraDistance = root->hit.distance();
    return spread;
}

// A record found near the shading point; one of the two is set.
template <typename Blend>
struct Candidate {
    float distanceSquared;
    Blend const* blend;
    RadianceCacheRecord const* record;
};

template <typename Blend>
using Candidates = StaticArray<Candidate<Blend>, 2 * MOST>;

// The nearest records of the cache and, while filling, of the worker's own chunk: the first
// `count` (returned) of `nearest`, already loading. A packed tree names the records by their places in its search
// form, where their blend forms lie; records found otherwise are blended from themselves.
template <typename Blend>
inline int findNearest(DynamicKdTree<DynamicKd3PositionTraits> const& tree, Stack<Blend> const& blends,
                       Stack<RadianceCacheRecord> const& records, Pos const& position, float const radius,
                       int const wanted, bool const filling, Candidates<Blend>& nearest) {
    StaticArray<KdQueryResult, MOST> found;
    int count = 0;
    if (tree.packed()) {
        count = tree.getClosestPlaces(position, radius, wanted, found.begin(), {blends.begin().get(), sizeof(Blend)});
        for (int i = 0; i < count; ++i) {
            nearest[i] = Candidate<Blend>{found[i].distanceSquared, &blends[found[i].index], nullptr};
        }
    } else {
        count = tree.getClosestSimple(position, radius, wanted, found.begin());
        for (int i = 0; i < count; ++i) {
            nearest[i] = Candidate<Blend>{found[i].distanceSquared, nullptr, &records[found[i].index]};
        }
    }
    ChunkRecords const* const own = filling ? ChunkRecords::active() : nullptr;
    if (own && own->count() > 0) {
        int const more = own->getClosest(position, radius, wanted, found.begin());
        for (int i = 0; i < more; ++i) {
            nearest[count + i] = Candidate<Blend>{found[i].distanceSquared, nullptr, &own->record(found[i].index)};
        }
        count += more;
        if (count > wanted) {
            // The nearest of both, the cache's first on equal distances.
            Candidate<Blend>* const first = &nearest[0];
            std::stable_sort(first, first + count, [](Candidate<Blend> const& a, Candidate<Blend> const& b) {
                return a.distanceSquared < b.distanceSquared;
            });
            count = wanted;
        }
    }
    // The candidates start loading before the blend reads them. The loop stays in this function,
    // which writes `nearest`: a function that only prefetched would count as free of effects, and
    // the compiler would drop its call.
    for (int i = 0; i < count; ++i) {
        if (nearest[i].blend) {
            prefetchBytes(nearest[i].blend, sizeof(Blend));
        } else {
            // All but the position, which the search has read.
            prefetchBytes(nearest[i].record, offsetof(RadianceCacheRecord, position));
        }
    }
    return count;
}

// The records' light weighted by how near they are in position, view direction and normal.
class WeightedBlend {
public:
    WeightedBlend(float const radius, float const dirWeight, float const normalWeight, ShadeContext const& context,
                  BsdfContext const& bsdf, float const brightnessLimit)
        : mRadius(radius),
          mDirWeight(dirWeight),
          mNormalWeight(normalWeight),
          mRayDirection(context.ray.direction),
          mNormal(context.hit.shadingNormal()),
          mAlbedos{bsdf.diffuse, bsdf.translucency, bsdf.reflect, bsdf.refract},
          mBrightnessLimit(brightnessLimit) {}

    // Adds a candidate's share; false when its light is too bright to blend.
    template <typename Blend>
    bool add(Candidate<Blend> const& candidate) {
        Blend const* const blend = candidate.blend;
        RadianceCacheRecord const* const record = candidate.record;
        return blend ? add(candidate.distanceSquared, blend->viewDirection, blend->normal,
                           [blend](int const k) { return blend->light[k]; })
                     : add(candidate.distanceSquared, record->viewDirection, record->normal,
                           [record](int const k) { return record->direct[k] + record->indirect[k]; });
    }

    float weightSum() const { return mWeightSum; }
    WideRGB color() const { return mSum / mWeightSum; }
    float transparency() const { return mTransparencySum / mWeightSum; }

private:
    // Adds a record's share, given its view direction, normal and summed light per component.
    bool add(float const distanceSquared, Dir const& viewDirection, Dir const& recordNormal, auto const& light) {
        float const error = std::sqrt(distanceSquared) / mRadius +
                            mDirWeight * std::sqrt(1.001f + dot(mRayDirection, viewDirection)) +
                            mNormalWeight * std::sqrt(1.001f - dot(mNormal, recordNormal));
        // Also skips a record whose direction or normal is no unit vector (a NaN error).
        if (!(error < 1.f)) {
            return true;
        }
        WideRGB value;
        for (int k = 0; k < RadianceCacheRecord::COMPONENT_COUNT; ++k) {
            value = value + light(k) * mAlbedos[k];
        }
        if (value.average() > mBrightnessLimit) {
            return false;
        }
        float const weight = 1.f - error;
        mSum = mSum + value * weight;
        // The transparency, in lane 3 of the view direction.
        mTransparencySum += weight * viewDirection.w;
        mWeightSum += weight;
        return true;
    }

    float const mRadius;
    float const mDirWeight;
    float const mNormalWeight;
    Dir const mRayDirection;
    Dir const mNormal;
    WideRGB const mAlbedos[RadianceCacheRecord::COMPONENT_COUNT];
    float const mBrightnessLimit;
    WideRGB mSum;
    float mTransparencySum = 0.f;
    float mWeightSum = 0.f;
};

} // namespace

RadianceCache::Lookup RadianceCache::interpolate(ShadeContext const& context, bool const filling, WideRGB& color,
                                                 float& transparency) const {
    RadianceCacheConfig const& config = *mConfig;
    BsdfContext const& bsdf = context.bsdf;
    // Step 1: refuse the points the cache answers badly, before any search.
    float const albedo = bsdf.deltaMean + bsdf.scatterMean;
    if (albedo < 0.000001f) {
        // A black material needs no indirect light.
        color = WideRGB();
        transparency = 0.f;
        return ANSWERED;
    }
    bool const strict = filling || !config.isPrimaryType4;
    if (strict && context.rayPdf > 5.f) {
        return REFUSED;
    }
    float const roughness = bsdf.roughAlbedo / albedo;
    if (config.diffuseThreshold > roughness) {
        return REFUSED;
    }
    float cameraDistance = 0.f;
    float const spread = pathSpread(context, cameraDistance);
    if (strict && config.strictness * cameraDistance > spread) {
        return REFUSED;
    }

    // Step 2: the nearest records within a radius that grows with the path's spread, loading while
    // the blend is set up.
    float const radius = (spread + cameraDistance) / ((filling ? 2.f : 1.f) * config.precision);
    Candidates<Blend> nearest;
    int const count = findNearest(mTree, mBlends, mRecords, context.getPosition(), radius,
                                  std::clamp(config.interpolationCount, 1, MOST), filling, nearest);

    // Step 3: their weighted blend; one record too bright refuses the whole lookup.
    WeightedBlend blend(radius, (1.f - roughness) * config.dirSensitivity, config.normalSensitivity, context, bsdf,
                        config.brightnessLimit);
    for (int i = 0; i < count; ++i) {
        if (!blend.add(nearest[i])) {
            return REFUSED;
        }
    }
    if (blend.weightSum() < 0.000001f) {
        return TOO_FEW_RECORDS;
    }
    color = blend.color();
    transparency = blend.transparency();
    return ANSWERED;
}

} // namespace Tessra
