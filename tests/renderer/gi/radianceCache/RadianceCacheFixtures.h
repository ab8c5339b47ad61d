#pragma once

#include "renderer/gi/radianceCache/RadianceCache.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"
#include "tests/support/TestSolverParts.h"

namespace Tessra::Testing {

// A cache over a frame that has nothing but statistics, with the default configuration except
// for the record limit (the store reserves room for all of them at once).
struct CacheWorld : StatsOnlyParts {
    explicit CacheWorld(int const maxRecords = 1000) {
        config.maxRecords = maxRecords;
        cache.init(config);
    }

    std::uint64_t storedStatistic() const { return stats.getStatistic(Statistic::RADIANCE_CACHE_RECORDS); }

    RadianceCacheConfig config;
    RadianceCache cache{&stats};
};

// A camera ray of length `cameraDistance` and one diffuse bounce of length `bounceDistance` that
// ends at `position` on a fully rough surface of diffuse albedo `albedo`, facing +z and reached
// straight from above. The bounce's density makes its spread equal its length.
struct PathToPoint {
    PathToPoint(SolverParts const& parts, Pos const& position, float const albedo = 0.5f,
                float const cameraDistance = 10.f, float const bounceDistance = 5.f)
        : camera(parts.shading, 0), point(parts.shading, 0) {
        camera.hit.setDistance(cameraDistance);
        point.parent = &camera;
        point.rayDepth = 1;
        point.rayPdf = 0.1f;
        point.ray.direction = Dir(0.f, 0.f, -1.f);
        point.hit.setPosition(position);
        point.hit.setShadingNormal(Dir(0.f, 0.f, 1.f));
        point.hit.setDistance(bounceDistance);
        setDiffuse(WideRGB(albedo));
    }

    PathToPoint(PathToPoint const&) = delete;
    PathToPoint& operator=(PathToPoint const&) = delete;

    void setDiffuse(WideRGB const& albedo) {
        point.bsdf.diffuse = albedo;
        point.bsdf.scatterMean = albedo.average();
        point.bsdf.deltaMean = 0.f;
        point.bsdf.roughAlbedo = albedo.average();
        point.bsdf.metricsValid = true;
    }

    ShadeContext camera;
    ShadeContext point;
};

// A shading result whose only light is direct diffuse light of the given colour.
inline ShadeResult diffuseResult(WideRGB const& color, float const transparency = 0.f) {
    ShadeResult result;
    result.direct[ShadeResult::DIFFUSE] = color;
    result.transparency = transparency;
    return result;
}

} // namespace Tessra::Testing
