/*
 * Times the displacement of a flat grid by a procedural map at several worker counts. Each
 * iteration builds a new scene and grid while the timer is paused, then hands the group to a
 * DisplacementManager and counts the primitives the group holds afterwards. The scheduler is
 * shared by all runs, so each run sets its own worker count at the start and resets it at the end.
 */
#include "base/thread/Scheduler.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/frame/RunState.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/displacement/DisplacementManager.h"
#include "renderer/scene/materialModel/Map.h"
#include "renderer/shadingContext/IShadeContext.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"
#include "tests/support/RecordingLogger.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>

// Displacing a flat grid of 100,352 triangles (224 x 224 unit quads) with a wavy scalar map in
// world mode, to about four million triangles, with 1, 2, 4 ... parallel workers. Counters: the
// output triangle count and the process's peak resident memory.
namespace Tessra {
namespace {

constexpr int GRID = 224;

// The built-in settings with edges limited in world units, to `limit`, in a 1000 x 1000 image.
Testing::MapSettings displacementSettings(float const limit) {
    Testing::registerBuiltinSettings();
    Testing::MapSettings settings;
    settings.setValue<SettingId::GeometryDisplaceSubdivType>(DisplaceSubdivType::World);
    settings.setValue<SettingId::GeometryDisplaceMaxSizeWorld>(limit);
    settings.setValue<SettingId::ImageWidth>(1000);
    settings.setValue<SettingId::ImageHeight>(1000);
    return settings;
}

// A map computed from the position alone: it needs neither texture data nor the cache, and it
// holds no state that parallel workers would have to share.
class WaveMap : public Abstract::Map {
public:
    Rgb evalColor(IShadeContext const& context, TextureCache* cache, float& alpha) const override {
        return Rgb(evalMono(context, cache, alpha));
    }
    float evalMono(IShadeContext const& context, TextureCache*, float& alpha) const override {
        alpha = 1.f;
        Pos const p = context.getPosition();
        // The product of sine and cosine lies between -1 and 1, so the result stays between 0 and
        // 1. At the origin sin(0) is 0, which gives 0.5.
        return 0.5f + 0.5f * std::sin(p.x * 0.7f) * std::cos(p.y * 0.9f);
    }
    Dir evalBump(IShadeContext const&, TextureCache*) const override { return Dir(); }
    bool exportMap(IResourceManager&, XmlWriterNode&) const override { return false; }
    String name() const override { return "WaveMap"; }
};

Scheduler& benchScheduler() {
    // Made on the first call and kept until the program ends, so starting the scheduler is not
    // repeated for each worker count.
    static Scheduler scheduler("DisplacementBench", Scheduler::WORKER_PRIORITY_NORMAL);
    return scheduler;
}

// Fills an empty group: the indices below count from 0, so anything already in the vertex or
// normal array would shift them. All corners share the single normal at index 0, and the grid has
// 225 x 225 = 50,625 vertices.
void fillGrid(GeometryGroup& group, SharedPtr<Abstract::Map> const& map) {
    group.normals.push(Dir(0.f, 0.f, 1.f));
    for (int y = 0; y <= GRID; ++y) {
        for (int x = 0; x <= GRID; ++x) {
            group.vertices.push(Pos(float(x), float(y), 0.f));
        }
    }
    for (int y = 0; y < GRID; ++y) {
        for (int x = 0; x < GRID; ++x) {
            // Vertices are stored row by row, 225 to a row. For x = 0, y = 1 the corners are 225,
            // 226, 451 and 450, anticlockwise seen from above; both triangles share the diagonal
            // from v0 to v2.
            std::int32_t const v0 = y * (GRID + 1) + x;
            std::int32_t const v1 = v0 + 1;
            std::int32_t const v2 = v0 + GRID + 2;
            std::int32_t const v3 = v0 + GRID + 1;
            for (IndexTriplet const& corners : {IndexTriplet(v0, v1, v2), IndexTriplet(v0, v2, v3)}) {
                DisplacedTriangleData data;
                data.materialId = 0;
                data.vertexIndices.staticValue() = corners;
                data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
                data.mapIndexBase = StaticArray<std::int32_t, 3>(-1, -1, -1);
                data.displacementMap = map;
                data.minDisplacement = 0.f;
                data.maxDisplacement = 0.3f;
                data.smoothingGroups = 1;
                group.displacedTriangles.push(data);
            }
        }
    }
    group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), nullptr, nullptr);
}

void BM_DisplaceGrid(benchmark::State& state) {
    Scheduler& scheduler = benchScheduler();
    scheduler.setParallelWorkerThreadsCount(int(state.range(0)));
    Testing::MapSettings settings = displacementSettings(0.26f);
    Testing::RecordingLogger logger;
    SharedPtr<Abstract::Map> const map = makeSharedPtr<WaveMap>();
    std::int64_t triangles = 0;
    for (auto _ : state) {
        // The scene has to be new each time because displacement adds its output to the group, and
        // a second pass over the same group would not start from the same input.
        state.PauseTiming();
        Scene scene;
        scene.camera.origin = AnimatedType<Pos>(Pos(112.f, 112.f, 300.f));
        RunState runState;
        GeometryGroup& group = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(1));
        fillGrid(group, map);
        state.ResumeTiming();
        DisplacementManager manager(settings, scene.camera, scheduler);
        manager.doDisplacement(group, runState, &logger);
        state.PauseTiming();
        triangles = group.primitives.size();
        state.ResumeTiming();
    }
    scheduler.resetParallelWorkerThreadsCount();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["triangles"] = double(triangles);
    // On Linux ru_maxrss is in KiB, hence the division by 1024. It is a high-water mark of the
    // whole process, so a run cannot report less than the runs before it.
    state.counters["peakRssMiB"] = double(usage.ru_maxrss) / 1024.0;
}

// Runs with 1, 2, 4 and 8 workers. Wall-clock time is used because CPU time of the calling thread
// would miss the work done on the other threads.
BENCHMARK(BM_DisplaceGrid)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra
