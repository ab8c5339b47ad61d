#include "bench/renderer/support/BenchSession.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/components/renderers/ProgressiveRenderer.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/QuadScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

using namespace Tessra;

namespace {

using Property = Abstract::Settings::Property;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int PASSES = 4;

// The wall as divisions^2 quads of two triangles each with the wall's normal.
void addWall(GeometryGroup& group, Bench::Wall const& wall, int const divisions) {
    std::int32_t const base = group.vertices.size();
    std::int32_t const normal = group.normals.size();
    group.normals.push(normalize(cross(wall.edgeA, wall.edgeB)));
    Bench::tessellate(
        wall, divisions, [&](Pos const& vertex) { group.vertices.push(vertex); },
        [&](std::int32_t const a, std::int32_t const b, std::int32_t const c) {
            TriangleData data;
            data.materialId = 0;
            data.vertexIndices.staticValue() = IndexTriplet(base + a, base + b, base + c);
            data.normalIndices.staticValue() = IndexTriplet(normal, normal, normal);
            group.addPrimitive(data);
        });
}

// A closed diffuse room from -1 to 1 of about a million triangles with a square area light under
// its ceiling, and a render session over it with a frame buffer, the default random sampler and
// pre-filter, path tracing as the GI solver, Embree and adaptivity off.
class RoomSession : public Bench::BenchSession {
public:
    RoomSession() : BenchSession(Pixel(WIDTH, HEIGHT), PASSES) {
        settings.setValue<SettingId::ShadingPrimarySolver>(0);

        GeometryGroup& room = group();
        for (Bench::Wall const& wall : Bench::ROOM_WALLS) {
            addWall(room, wall, Bench::WALL_DIVISIONS);
        }
        instance(room, Testing::diffuseMaterial(Rgb(0.6f)));

        GeometryGroup& light = group();
        addWall(light, Bench::LIGHT, 1);
        instance(light, Testing::diffuseMaterial(Rgb(0.f), 10.f));

        Stack<SharedPtr<IRenderElement>> elements;
        frameBuffer.initFb(&settings, elements);
        raytracing.onFrame(&session);
        shading.onFrame(&session);
        lighting.onFrame(&session);
        lighting.precompute();
        setUpSampling();
    }
};

// Rays per second (every query of the ray-tracing core, statistic 0) of a progressive render of
// PASSES passes. Arg: worker threads, 0 for all.
void BM_ProgressiveRender(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        RoomSession room;
        int const workers = int(state.range(0));
        if (workers > 0) {
            room.scheduler.setParallelWorkerThreadsCount(workers);
        }
        double seconds = 0.;
        std::uint64_t rays = 0;
        for (auto _ : state) {
            room.stats.reset();
            ProgressiveRenderer renderer(&room.session);
            auto const start = std::chrono::steady_clock::now();
            renderer.render();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rays += room.stats.getStatistic(Statistic::RAYS);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["workers"] = double(room.scheduler.parallelWorkerThreadsCount());
        state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
        state.counters["rays/sample"] = double(rays) / (double(state.iterations()) * WIDTH * HEIGHT * PASSES);
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_ProgressiveRender)->Arg(1)->Arg(0)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
