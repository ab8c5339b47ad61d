#include "base/common/Prefetch.h"
#include "base/common/StaticArray.h"
#include "renderer/gi/radianceCache/ChunkRecords.h"
#include "renderer/gi/radianceCache/RadianceCache.h"
#include "renderer/raytracing/ShadeContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace Tessra {

RadianceCache::Lookup RadianceCache::interpolate(ShadeContext const& context, bool const filling, WideRGB& color,
                                                 float& transparency) const {
    RadianceCacheConfig const& config = *mConfig;
    BsdfContext const& bsdf = context.bsdf;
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

    // How far the path has spread: the lengths of its rays after the first, each divided by how
    // concentrated the direction that started it was.
    float spread = 0.f;
    ShadeContext const* root = &context;
    for (; root->parent; root = root->parent) {
        if (root->rayDepth > 0) {
            spread += root->hit.distance() / std::clamp(std::numbers::pi_v<float> * root->rayPdf, 1.f, 50.f);
        }
    }
    float const cameraDistance = root->hit.distance();
    if (strict && config.strictness * cameraDistance > spread) {
        return REFUSED;
    }

    float const radius = (spread + cameraDistance) / ((filling ? 2.f : 1.f) * config.precision);
    float const dirWeight = (1.f - roughness) * config.dirSensitivity;
    float const normalWeight = config.normalSensitivity;
    Dir const rayDirection = context.ray.direction;
    Dir const normal = context.hit.shadingNormal();
    WideRGB const albedos[RadianceCacheRecord::COMPONENT_COUNT] = {bsdf.diffuse, bsdf.translucency, bsdf.reflect,
                                                                    bsdf.refract};

    // The nearest records of the cache and, while filling, of the worker's own chunk: the first
    // `count` of `nearest`. A packed tree names the records by their places in its search form,
    // where their blend forms lie; records found otherwise are blended from themselves.
    constexpr int MOST = RadianceCacheConfig::MAX_INTERPOLATION_COUNT;
    struct Candidate {
        float distanceSquared;
        // One of the two is set.
        Blend const* blend;
        RadianceCacheRecord const* record;
    };
    StaticArray<KdQueryResult, MOST> found;
    StaticArray<Candidate, 2 * MOST> nearest;
    int const wanted = std::clamp(config.interpolationCount, 1, MOST);
    Pos const position = context.getPosition();
    int count = 0;
    if (mTree.packed()) {
        count = mTree.getClosestPlaces(position, radius, wanted, found.begin(), {mBlends.begin().get(), sizeof(Blend)});
        for (int i = 0; i < count; ++i) {
            nearest[i] = Candidate{found[i].distanceSquared, &mBlends[found[i].index], nullptr};
        }
    } else {
        count = mTree.getClosestSimple(position, radius, wanted, found.begin());
        for (int i = 0; i < count; ++i) {
            nearest[i] = Candidate{found[i].distanceSquared, nullptr, &mRecords[found[i].index]};
        }
    }
    ChunkRecords const* const own = filling ? ChunkRecords::active() : nullptr;
    if (own && own->count() > 0) {
        int const more = own->getClosest(position, radius, wanted, found.begin());
        for (int i = 0; i < more; ++i) {
            nearest[count + i] = Candidate{found[i].distanceSquared, nullptr, &own->record(found[i].index)};
        }
        count += more;
        if (count > wanted) {
            // The nearest of both, the cache's first on equal distances.
            Candidate* const first = &nearest[0];
            std::stable_sort(first, first + count, [](Candidate const& a, Candidate const& b) {
                return a.distanceSquared < b.distanceSquared;
            });
            count = wanted;
        }
    }

    for (int i = 0; i < count; ++i) {
        if (nearest[i].blend) {
            prefetchBytes(nearest[i].blend, sizeof(Blend));
        } else {
            // All but the position, which the search has read.
            prefetchBytes(nearest[i].record, offsetof(RadianceCacheRecord, position));
        }
    }

    WideRGB sum;
    float transparencySum = 0.f;
    float weightSum = 0.f;
    // Adds a record's share, given its view direction, normal and summed light per component;
    // false when the record's light is too bright to blend.
    auto const add = [&](float const distanceSquared, Dir const& viewDirection, Dir const& recordNormal,
                         auto const& light) {
        float const error = std::sqrt(distanceSquared) / radius +
                            dirWeight * std::sqrt(1.001f + dot(rayDirection, viewDirection)) +
                            normalWeight * std::sqrt(1.001f - dot(normal, recordNormal));
        // Also skips a record whose direction or normal is no unit vector (a NaN error).
        if (!(error < 1.f)) {
            return true;
        }
        WideRGB value;
        for (int k = 0; k < RadianceCacheRecord::COMPONENT_COUNT; ++k) {
            value = value + light(k) * albedos[k];
        }
        if (value.average() > config.brightnessLimit) {
            return false;
        }
        float const weight = 1.f - error;
        sum = sum + value * weight;
        // The transparency, in lane 3 of the view direction.
        transparencySum += weight * viewDirection.w;
        weightSum += weight;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        Blend const* const blend = nearest[i].blend;
        RadianceCacheRecord const* const record = nearest[i].record;
        bool const added =
            blend ? add(nearest[i].distanceSquared, blend->viewDirection, blend->normal,
                        [blend](int const k) { return blend->light[k]; })
                  : add(nearest[i].distanceSquared, record->viewDirection, record->normal,
                        [record](int const k) { return record->direct[k] + record->indirect[k]; });
        if (!added) {
            return REFUSED;
        }
    }
    if (weightSum < 0.000001f) {
        return TOO_FEW_RECORDS;
    }
    color = sum / weightSum;
    transparency = transparencySum / weightSum;
    return ANSWERED;
}

} // namespace Tessra
