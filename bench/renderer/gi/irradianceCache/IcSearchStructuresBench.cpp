#include "bench/renderer/gi/irradianceCache/WallRecords.h"
#include "bench/renderer/support/SceneSessions.h"
#include "renderer/gi/irradianceCache/IcBvh.h"
#include "renderer/gi/irradianceCache/IcGiSolver.h"
#include "renderer/gi/irradianceCache/IcMultirefKdTree.h"
#include "renderer/gi/irradianceCache/IcMultirefOctree.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using namespace Tessra;

namespace {

constexpr int IRRADIANCE_CACHE = 5;
// Point queries per structure and round.
constexpr int QUERIES = 1 << 16;
// The scan answers QUERIES x SCAN_SHARE / records of them (at least 64).
constexpr std::int64_t SCAN_SHARE = 1 << 12;
// Records inserted one at a time after each build.
constexpr int INSERTED = 1000;

double secondsSince(std::chrono::steady_clock::time_point const start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

BoundingBox<Pos> boxOf(IcRecord const& record, float const scale) {
    float const r = record.radius * scale;
    return BoundingBox<Pos>{record.position - Dir(r, r, r), record.position + Dir(r, r, r)};
}

// The boxes of the records' spheres in an Embree 3 scene of one user geometry, queried with
// rtcPointQuery at radius 0: the same question the BVH answers, asked of a real BVH library.
class EmbreeBoxes {
public:
    explicit EmbreeBoxes(RTCDevice const device) : mDevice(device) {}
    ~EmbreeBoxes() { release(); }
    EmbreeBoxes(EmbreeBoxes const&) = delete;
    EmbreeBoxes& operator=(EmbreeBoxes const&) = delete;

    void build(Stack<IcRecord, HeapAllocator, int> const& records, float const scale) {
        release();
        mBoxes.clear();
        for (int i = 0; i < records.size(); ++i) {
            mBoxes.push_back(boxOf(records[i], scale));
        }
        mScene = rtcNewScene(mDevice);
        RTCGeometry const geometry = rtcNewGeometry(mDevice, RTC_GEOMETRY_TYPE_USER);
        rtcSetGeometryUserPrimitiveCount(geometry, unsigned(mBoxes.size()));
        rtcSetGeometryUserData(geometry, this);
        rtcSetGeometryBoundsFunction(geometry, &EmbreeBoxes::bounds, this);
        rtcSetGeometryIntersectFunction(geometry, [](RTCIntersectFunctionNArguments const*) {});
        rtcSetGeometryOccludedFunction(geometry, [](RTCOccludedFunctionNArguments const*) {});
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(mScene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(mScene);
    }

    // Calls visit(index) for every box the library hands to the query callback; the callback
    // tests the box itself.
    template <typename Visit>
    void forEachCandidate(Pos const& point, Visit&& visit) const {
        RTCPointQuery query;
        query.x = point.x;
        query.y = point.y;
        query.z = point.z;
        query.time = 0.f;
        query.radius = 0.f;
        RTCPointQueryContext context;
        rtcInitPointQueryContext(&context);
        Call<Visit> call{this, &visit, point};
        rtcPointQuery(mScene, &query, &context, &EmbreeBoxes::reached<Visit>, &call);
    }

    std::int64_t hits() const noexcept { return mHits; }

private:
    template <typename Visit>
    struct Call {
        EmbreeBoxes const* self;
        Visit* visit;
        Pos point;
    };

    static void bounds(RTCBoundsFunctionArguments const* const args) {
        auto const* const self = static_cast<EmbreeBoxes const*>(args->geometryUserPtr);
        BoundingBox<Pos> const& box = self->mBoxes[args->primID];
        args->bounds_o->lower_x = box.minimum.x;
        args->bounds_o->lower_y = box.minimum.y;
        args->bounds_o->lower_z = box.minimum.z;
        args->bounds_o->upper_x = box.maximum.x;
        args->bounds_o->upper_y = box.maximum.y;
        args->bounds_o->upper_z = box.maximum.z;
    }

    template <typename Visit>
    static bool reached(RTCPointQueryFunctionArguments* const args) {
        auto* const call = static_cast<Call<Visit>*>(args->userPtr);
        (*call->visit)(std::int32_t(args->primID));
        if (call->self->mBoxes[args->primID].contains(call->point)) {
            ++call->self->mHits;
        }
        return false;
    }

    void release() {
        if (mScene) {
            rtcReleaseScene(mScene);
            mScene = nullptr;
        }
    }

    RTCDevice const mDevice;
    RTCScene mScene = nullptr;
    std::vector<BoundingBox<Pos>> mBoxes;
    mutable std::int64_t mHits = 0;
};

// Every record box tested against the point.
class BoxScan {
public:
    void build(Stack<IcRecord, HeapAllocator, int> const& records, float const scale) {
        mBoxes.clear();
        for (int i = 0; i < records.size(); ++i) {
            mBoxes.push_back(boxOf(records[i], scale));
        }
    }

    template <typename Visit>
    void forEachCandidate(Pos const& point, Visit&& visit) const {
        for (std::size_t i = 0; i < mBoxes.size(); ++i) {
            if (mBoxes[i].contains(point)) {
                visit(std::int32_t(i));
            }
        }
    }

private:
    std::vector<BoundingBox<Pos>> mBoxes;
};

// What one side of the comparison measured over all rounds.
struct Tally {
    double buildSeconds = 0.;
    double insertSeconds = 0.;
    // The first insertion after each build, which grows the structure's arrays from the build's
    // exact size.
    double firstInsertSeconds = 0.;
    double querySeconds = 0.;
    std::int64_t inserts = 0;
    std::int64_t queries = 0;
    std::int64_t candidates = 0;

    void report(benchmark::State& state, std::string const& name, int const rounds) const {
        state.counters[name + " build ms"] = buildSeconds / rounds * 1e3;
        if (inserts > 0) {
            state.counters[name + " insert us"] = insertSeconds / double(inserts) * 1e6;
            state.counters[name + " first insert ms"] = firstInsertSeconds / rounds * 1e3;
        }
        state.counters[name + " Mq/s"] = double(queries) / querySeconds * 1e-6;
        state.counters[name + " cand/q"] = double(candidates) / double(queries);
    }
};

template <typename Structure>
void timeQueries(Structure const& structure, std::vector<Bench::WallPoint> const& points, int const count,
                 Tally& tally) {
    std::int64_t candidates = 0;
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        structure.forEachCandidate(points[std::size_t(i)].position, [&](std::int32_t const index) {
            candidates += 1;
            benchmark::DoNotOptimize(index);
        });
    }
    tally.querySeconds += secondsSince(start);
    tally.queries += count;
    tally.candidates += candidates;
}

// One of the cache's structures: build over the records, queries, then INSERTED more records one
// at a time (after the queries, so that those see the built tree).
template <typename Structure>
void measure(Stack<IcRecord, HeapAllocator, int> const& records, Stack<IcRecord, HeapAllocator, int> const& extra,
             BoundingBox<Pos> const& sceneBox, float const scale, std::vector<Bench::WallPoint> const& points,
             Tally& tally) {
    Structure structure;
    structure.init(IcConfig());
    auto start = std::chrono::steady_clock::now();
    structure.build(records, sceneBox, scale);
    tally.buildSeconds += secondsSince(start);
    timeQueries(structure, points, QUERIES, tally);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < extra.size(); ++i) {
        structure.addRecord(extra[i].position, extra[i].normal, extra[i].radius * scale);
        if (i == 0) {
            tally.firstInsertSeconds += secondsSince(start);
        }
    }
    tally.insertSeconds += secondsSince(start);
    tally.inserts += extra.size();
}

// The octree, the kd-tree, the BVH, Embree's point query over the same boxes and a scan of the
// boxes, side by side and interleaved round by round on one set of records; the queries are points
// on the room's walls.
void compare(benchmark::State& state, Stack<IcRecord, HeapAllocator, int> const& records, int const rounds) {
    float const scale = IcConfig().radiusScale();
    std::vector<Bench::WallPoint> const points = Bench::wallPoints(QUERIES, 7);
    Stack<IcRecord, HeapAllocator, int> extra;
    for (Bench::WallPoint const& point : Bench::wallPoints(INSERTED, 11)) {
        extra.push(Testing::recordAt(point.position, point.normal, 1.f, records[extra.size()].radius));
    }
    int const scanned = int(std::max<std::int64_t>(64, std::int64_t(QUERIES) * SCAN_SHARE / records.size()));
    RTCDevice const device = rtcNewDevice(nullptr);
    Tally octree;
    Tally kdTree;
    Tally bvh;
    Tally embree;
    Tally scan;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            measure<IcMultirefOctree>(records, extra, Bench::WALL_ROOM, scale, points, octree);
            measure<IcMultirefKdTree>(records, extra, Bench::WALL_ROOM, scale, points, kdTree);
            measure<IcBvh>(records, extra, Bench::WALL_ROOM, scale, points, bvh);
            {
                EmbreeBoxes boxes(device);
                auto const start = std::chrono::steady_clock::now();
                boxes.build(records, scale);
                embree.buildSeconds += secondsSince(start);
                timeQueries(boxes, points, QUERIES, embree);
                benchmark::DoNotOptimize(boxes.hits());
            }
            BoxScan boxes;
            boxes.build(records, scale);
            timeQueries(boxes, points, scanned, scan);
        }
    }
    rtcReleaseDevice(device);
    state.counters["records"] = double(records.size());
    octree.report(state, "octree", rounds);
    kdTree.report(state, "kd", rounds);
    bvh.report(state, "bvh", rounds);
    embree.report(state, "embree", rounds);
    scan.report(state, "scan", rounds);
}

// The records of a real precomputation of the million-triangle room at 160 x 120, one path per
// pixel.
Stack<IcRecord, HeapAllocator, int> roomRecords() {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    Stack<IcRecord, HeapAllocator, int> records;
    {
        Bench::RoomSession room(Pixel(160, 120), 1, IRRADIANCE_CACHE);
        room.settings.setValue<SettingId::SystemShowPrevisualizations>(false);
        room.shading.onFrame(SolverParts::of(room.session), settingsGiSolverChoice());
        room.shading.precompute();
        auto const& solver =
            dynamic_cast<IcGiSolver<IrradianceCache<IcMultirefOctree>>&>(*room.shading.primarySolver());
        records = Stack<IcRecord, HeapAllocator, int>(solver.cache().records());
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
    return records;
}

void BM_IcSearchStructuresRoom(benchmark::State& state) {
    compare(state, roomRecords(), 5);
}
BENCHMARK(BM_IcSearchStructuresRoom)->Iterations(1)->Unit(benchmark::kMillisecond);

// Synthetic records on the room's walls, radii around their spacing: 10^4, 10^5 and 10^6.
void BM_IcSearchStructuresWalls(benchmark::State& state) {
    int const count = int(state.range(0));
    compare(state, Bench::wallRecords(count), count >= 1000000 ? 1 : (count >= 100000 ? 2 : 5));
}
BENCHMARK(BM_IcSearchStructuresWalls)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
