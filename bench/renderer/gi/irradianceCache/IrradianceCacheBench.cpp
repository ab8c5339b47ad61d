#include "bench/renderer/gi/irradianceCache/WallRecords.h"
#include "bench/renderer/support/CpuUse.h"
#include "renderer/gi/irradianceCache/IcBvh.h"
#include "renderer/gi/irradianceCache/IcMultirefKdTree.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/gi/irradianceCache/IrradianceCache.h"
#include "tests/renderer/gi/irradianceCache/IcFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace Tessra;
using Bench::WallPoint;
using Bench::wallPoints;
using Bench::wallRecords;

namespace {

BoundingBox<Pos> const ROOM = Bench::WALL_ROOM;
constexpr int QUERIES = 1 << 16;

template <typename Structure>
struct LookupWorld : Testing::StatsOnlyParts {
    explicit LookupWorld(int const records) : cache(parts, config, ROOM), queries(wallPoints(QUERIES, 7)) {
        cache.load(wallRecords(records), false);
    }

    // Runs `count` lookups from query `first` on; returns how many blended and adds the records
    // the structure yielded and those that counted.
    int run(int const first, int const count, std::uint64_t* const reported = nullptr,
            std::uint64_t* const used = nullptr) const {
        int blended = 0;
        for (int i = 0; i < count; ++i) {
            WallPoint const& q = queries[std::size_t((first + i) & (QUERIES - 1))];
            WideRGB irradiance;
            typename IrradianceCache<Structure>::LookupCounts counts;
            blended += cache.lookup(q.position, q.normal, false, irradiance, &counts) ? 1 : 0;
            if (reported) {
                *reported += counts.reported;
                *used += counts.used;
            }
        }
        return blended;
    }

    IcConfig config;
    IrradianceCache<Structure> cache;
    std::vector<WallPoint> queries;
};

// Render-time lookups (no lock) on one thread over 10^4 and 10^5 records on the room's walls:
// through the octree, the kd-tree and the BVH, and through a scan that weighs exactly the records whose spheres hold the
// point, giving the same answers.
template <typename Structure>
void BM_IcLookup(benchmark::State& state) {
    LookupWorld<Structure> const world(int(state.range(0)));
    int next = 0;
    std::int64_t blended = 0;
    std::uint64_t reported = 0;
    std::uint64_t used = 0;
    for (auto _ : state) {
        blended += world.run(next, 256, &reported, &used);
        next += 256;
    }
    double const lookups = double(state.iterations() * 256);
    state.SetItemsProcessed(state.iterations() * 256);
    state.counters["blended %"] = 100. * double(blended) / lookups;
    state.counters["candidates"] = double(reported) / lookups;
    state.counters["used"] = double(used) / lookups;
}
BENCHMARK_TEMPLATE(BM_IcLookup, IcMultirefOctree)->Arg(10000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_IcLookup, IcMultirefKdTree)->Arg(10000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_IcLookup, IcBvh)->Arg(10000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_IcLookup, Testing::BruteForceSpheres)->Arg(10000)->Arg(100000);

// Render-time lookups of the octree cache over 10^5 records from 1 to 8 threads at once: lookups
// per second in all, and per thread against one thread alone.
void BM_IcLookupThreads(benchmark::State& state) {
    static LookupWorld<IcMultirefOctree> const world(100000);
    int const threads = int(state.range(0));
    constexpr int PER_THREAD = 400000;
    double seconds = 0.;
    Bench::CpuUse cpu;
    for (auto _ : state) {
        std::vector<std::thread> workers;
        auto const start = std::chrono::steady_clock::now();
        Bench::CpuUse const cpuStart = Bench::CpuUse::now();
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t] { benchmark::DoNotOptimize(world.run(t * 4099, PER_THREAD)); });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        cpu += Bench::CpuUse::now() - cpuStart;
        double const took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += took;
        state.SetIterationTime(took);
    }
    double const lookups = double(state.iterations()) * double(threads) * PER_THREAD;
    state.counters["threads"] = threads;
    state.counters["Mlookups/s"] = lookups / seconds * 1e-6;
    // The threads' CPU share and their lookups per CPU second (see CpuUse).
    state.counters["CPU s/s"] = cpu.seconds / seconds;
    state.counters["Mlookups/CPU s"] = lookups / cpu.seconds * 1e-6;
}
BENCHMARK(BM_IcLookupThreads)->DenseRange(1, 8)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
