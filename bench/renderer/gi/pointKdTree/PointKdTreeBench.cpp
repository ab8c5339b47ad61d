/*
 * Times the building and the searching of two kd-tree implementations on identical input. The
 * photons and the query points come from seeded generators kept in function statics, so the
 * benchmarks share one copy of each. The build benchmarks construct a tree in each iteration,
 * while the query benchmarks build once before the loop and time the searches alone. The nanoflann
 * half is compiled only when its header is found, and reports under the same counter names.
 */
#include "renderer/gi/pointKdTree/Kd3PositionTraits.h"
#include "renderer/gi/pointKdTree/PointKdTree.h"
#include "base/thread/Scheduler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#if __has_include(<nanoflann.hpp>)
#include <nanoflann.hpp>
#define TESSRA_HAVE_NANOFLANN 1
#endif

// The photon map's point kd-tree on five million photons spread over the walls of the render
// benchmarks' room: its build and 50-nearest queries, beside nanoflann on the same points when
// its header is installed (Debian libnanoflann-dev; used by this benchmark only).
namespace Tessra {
namespace {

constexpr int POINT_COUNT = 5000000;
constexpr int QUERY_COUNT = 200000;
constexpr int NEAREST = 50;
// Large enough to hold the 50 nearest almost everywhere: the search is then bounded by the count.
constexpr float RADIUS = 0.05f;
// Given to both libraries, so that their trees are compared at the same leaf setting.
constexpr unsigned int LEAF_SIZE = 20;

struct Photon {
    Pos position;
};

// Points uniform on the six walls of the cube from -1 to 1, and queries on the walls too.
std::vector<Photon> wallPoints(int const count, unsigned const seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::vector<Photon> points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Separate statements fix the order of the two draws; as function arguments their order
        // would be unspecified.
        float const a = unit(random);
        float const b = unit(random);
        // Point 9 gets wall 3, hence side 1 and the position (a, 1, b).
        int const wall = i % 6;
        float const side = wall % 2 == 0 ? -1.f : 1.f;
        points[std::size_t(i)].position = wall < 2 ? Pos(side, a, b) : wall < 4 ? Pos(a, side, b) : Pos(a, b, side);
    }
    return points;
}

// The first call generates the points, so callers fetch them before their timed loop. The vector
// lives until the program exits, which lets PointCloud keep a bare pointer to it.
std::vector<Photon> const& photons() {
    static std::vector<Photon> const points = wallPoints(POINT_COUNT, 3);
    return points;
}

std::vector<Photon> const& queries() {
    // A seed other than the photons' keeps the queries from coinciding with the stored points.
    static std::vector<Photon> const points = wallPoints(QUERY_COUNT, 4);
    return points;
}

// Arg: workers of the build, 0 for the one calling thread.
void BM_PointKdTreeBuild(benchmark::State& state) {
    std::vector<Photon> const& points = photons();
    Scheduler scheduler("PointKdTreeBench", Scheduler::WORKER_PRIORITY_NORMAL);
    int const workers = int(state.range(0));
    if (workers > 0) {
        scheduler.setParallelWorkerThreadsCount(workers);
    }
    // Declared outside the loop, so iterations after the first build into a tree that is already
    // filled.
    PointKdTree<Kd3PositionTraits> tree;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        tree.build(points.begin(), points.end(), LEAF_SIZE, workers > 0 ? &scheduler : nullptr);
        // Wall time set by hand, since the calling thread's CPU time would miss work done on the
        // scheduler's threads.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(tree.nodes().data());
    }
    // The value is millions of points per iteration, which the flag turns into a rate: 5 at half a
    // second per build gives 10.
    state.counters["Mpoints/s"] =
        benchmark::Counter(double(points.size()) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PointKdTreeBuild)
    ->ArgNames({"workers"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_PointKdTreeQuery(benchmark::State& state) {
    std::vector<Photon> const& points = photons();
    PointKdTree<Kd3PositionTraits> tree;
    tree.build(points.begin(), points.end(), LEAF_SIZE);
    std::vector<Photon> const& at = queries();
    KdQueryResult results[NEAREST];
    std::int64_t found = 0;
    for (auto _ : state) {
        for (Photon const& query : at) {
            found += tree.rangeQuery(query.position, RADIUS, results, NEAREST, 0);
        }
    }
    // The walls' 24 square units hold about 208,000 photons each, so a radius of 0.05 covers some
    // 1,600 on a flat wall. A mean below 50 would show that the radius cut searches short.
    state.counters["found/query"] = double(found) / double(state.iterations() * at.size());
    state.counters["kqueries/s"] =
        benchmark::Counter(double(at.size()) * 1e-3, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PointKdTreeQuery)->Iterations(2)->Unit(benchmark::kMillisecond);

#ifdef TESSRA_HAVE_NANOFLANN

// nanoflann's view of the same points.
struct PointCloud {
    std::vector<Photon> const* points;

    std::size_t kdtree_get_point_count() const { return points->size(); }
    float kdtree_get_pt(std::size_t const index, std::size_t const dim) const {
        Pos const& p = (*points)[index].position;
        return dim == 0 ? p.x : dim == 1 ? p.y : p.z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        // False makes nanoflann compute the bounding box from the points itself.
        return false;
    }
};

using NanoflannTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointCloud>, PointCloud, 3, std::uint32_t>;

void BM_NanoflannBuild(benchmark::State& state) {
    PointCloud const cloud{&photons()};
    for (auto _ : state) {
        NanoflannTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(LEAF_SIZE));
        tree.buildIndex();
        benchmark::DoNotOptimize(&tree);
    }
    state.counters["Mpoints/s"] =
        benchmark::Counter(double(POINT_COUNT) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NanoflannBuild)->Iterations(3)->Unit(benchmark::kMillisecond);

// The 50 nearest: nanoflann's k-nearest search, without a radius.
void BM_NanoflannQuery(benchmark::State& state) {
    // The tree refers to the cloud without copying it, so the cloud is declared first and
    // destroyed last.
    PointCloud const cloud{&photons()};
    NanoflannTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(LEAF_SIZE));
    tree.buildIndex();
    std::vector<Photon> const& at = queries();
    std::uint32_t indices[NEAREST];
    // The L2 adaptor yields squared distances.
    float distances[NEAREST];
    std::int64_t found = 0;
    for (auto _ : state) {
        for (Photon const& query : at) {
            float const q[3] = {query.position.x, query.position.y, query.position.z};
            found += std::int64_t(tree.knnSearch(q, NEAREST, indices, distances));
        }
    }
    state.counters["found/query"] = double(found) / double(state.iterations() * at.size());
    state.counters["kqueries/s"] =
        benchmark::Counter(double(at.size()) * 1e-3, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NanoflannQuery)->Iterations(2)->Unit(benchmark::kMillisecond);

#endif

} // namespace
} // namespace Tessra
