#include "renderer/gi/radianceCache/RadianceCache.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/shadingContext/ShadeResult.h"
#include "renderer/stats/Stats.h"
#include "tests/support/TestSolverParts.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace Tessra;

namespace {

// A point on the walls of a 10 x 10 x 10 room with its inward normal: records lie on surfaces.
struct SurfacePoint {
    Pos position;
    Dir normal;
};

std::vector<SurfacePoint> roomPoints(int const count, unsigned const seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(0.f, 10.f);
    std::uniform_int_distribution<int> wall(0, 5);
    std::vector<SurfacePoint> points(static_cast<std::size_t>(count));
    for (SurfacePoint& p : points) {
        int const w = wall(random);
        int const axis = w / 2;
        float const side = w % 2 == 0 ? 0.f : 10.f;
        float c[3] = {u(random), u(random), u(random)};
        c[axis] = side;
        float n[3] = {0.f, 0.f, 0.f};
        n[axis] = w % 2 == 0 ? 1.f : -1.f;
        p.position = Pos(c[0], c[1], c[2]);
        p.normal = Dir(n[0], n[1], n[2]);
    }
    return points;
}

// A cache of a frame with statistics only, and a camera ray of length 10 followed by a diffuse
// bounce of length 5 to the shading point.
struct Bench : Testing::StatsOnlyParts {
    explicit Bench(int const maxRecords) {
        config.maxRecords = maxRecords;
        cache.init(config);
        camera.hit.setDistance(10.f);
        point.parent = &camera;
        point.rayDepth = 1;
        point.rayPdf = 0.2f;
        point.hit.setDistance(5.f);
        point.bsdf.diffuse = WideRGB(0.5f);
        point.bsdf.scatterMean = 0.5f;
        point.bsdf.roughAlbedo = 0.5f;
        point.bsdf.metricsValid = true;
    }

    void moveTo(SurfacePoint const& p) {
        point.hit.setPosition(p.position);
        point.hit.setShadingNormal(p.normal);
        point.ray.direction = -p.normal;
    }

    void fill(std::vector<SurfacePoint> const& points) {
        ShadeResult result;
        result.direct[0] = WideRGB(0.5f);
        for (SurfacePoint const& p : points) {
            moveTo(p);
            cache.storeRecord(point, result);
        }
    }

    RadianceCacheConfig config;
    RadianceCache cache{&stats};
    ShadeContext camera{parts.shading, 0};
    ShadeContext point{parts.shading, 0};
};

// Records stored per second while the tree grows by insertion, up to the given count.
void BM_StoreRecords(benchmark::State& state) {
    int const count = int(state.range(0));
    std::vector<SurfacePoint> const points = roomPoints(count, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<Bench>(count);
        state.ResumeTiming();
        bench->fill(points);
        benchmark::DoNotOptimize(bench->cache.recordCount());
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StoreRecords)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Lookups per second in a cache of the given size, after the fill (no lock, tree rebuilt) and
// during it (read lock, tree as grown by insertion).
void BM_Interpolate(benchmark::State& state) {
    int const count = int(state.range(0));
    bool const filling = state.range(1) != 0;
    Bench bench(count);
    bench.fill(roomPoints(count, 1));
    if (!filling) {
        bench.cache.build();
    }
    std::vector<SurfacePoint> const queries = roomPoints(4096, 2);
    std::size_t next = 0;
    int answered = 0;
    for (auto _ : state) {
        bench.moveTo(queries[next]);
        next = (next + 1) % queries.size();
        WideRGB color;
        float transparency = 0.f;
        answered += bench.cache.interpolate(bench.point, filling, color, transparency) == RadianceCache::ANSWERED;
        benchmark::DoNotOptimize(color);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answered"] = double(answered) / double(state.iterations());
}
BENCHMARK(BM_Interpolate)->Args({20000, 0})->Args({200000, 0})->Args({200000, 1});

} // namespace
