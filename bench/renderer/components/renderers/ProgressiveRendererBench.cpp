#include "base/thread/Scheduler.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Settings.h"
#include "renderer/components/cameras/Camera.h"
#include "renderer/components/directLighting/DirectLightingCore.h"
#include "renderer/components/randomSamplers/RandomSampler.h"
#include "renderer/components/renderers/ProgressiveRenderer.h"
#include "renderer/core/ComponentsFactory.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/Stats.h"
#include "renderer/denoising/ImagePreFilters.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/misc/io/PropertyDescriptor.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materials/NativeMtl.h"
#include "renderer/shading/ShadingCore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

using namespace Tessra;

namespace {

using Property = Abstract::Settings::Property;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int PASSES = 4;

// The built-in defaults, with a few values of the bench's own.
class BenchSettings : public Abstract::Settings {
public:
    Property get(int const id) const override {
        auto const found = values.find(id);
        return found != values.end() ? found->second : PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int const id, Property const& value) override { values[id] = value; }

    std::map<int, Property> values;
};

// A pinhole camera inside the room looking down -z with a 90 degree field of view.
class BenchCamera : public Abstract::Camera {
public:
    BenchCamera() : Camera(Pixel(WIDTH, HEIGHT), Bucket()) {}

    void getRays(Iterator<float const>, Iterator<Vector2 const> const positions, Iterator<Vector2 const>,
                 int const count, Iterator<WideRGB> const weights, Iterator<LimitedRay> const rays) const override {
        for (int i = 0; i < count; ++i) {
            Dir const direction = Bench::cameraDirection(positions[i].x, positions[i].y, WIDTH, HEIGHT);
            rays[i] = LimitedRay(Ray(Bench::EYE, direction), 0.f, std::numeric_limits<float>::infinity());
            weights[i] = WideRGB(1.f);
        }
    }
    Vector2 unproject(float, Pos const&, Vector2 const&) const override { return Vector2(); }
    WideRGB sensorResponse(float, Pos const&, Vector2 const&, Ray&, Vector2&) const override { return WideRGB(); }
    bool isPerspective() const override { return true; }
    float pixelToWorldRatio(float, Pos const&, Dir const*, float const pixels) const override { return pixels; }
    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }
};

SharedPtr<NativeMtl> material(float const albedo, float const emission) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(Rgb(albedo));
    if (emission > 0.f) {
        data.emission.color = ColorOrMap(Rgb(emission));
    }
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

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
class RoomSession {
public:
    RoomSession()
        : scheduler("bench", Scheduler::WORKER_PRIORITY_NORMAL),
          frameBuffer(&stats, false),
          session(&scene, &settings, &frameBuffer, nullptr, ICore::AdditionalInfo(), &stats, &scheduler) {
        settings.set(102, Property::makeInt(0));
        settings.set(994, Property::makeBool(false));
        settings.set(110, Property::makeInt(WIDTH));
        settings.set(111, Property::makeInt(HEIGHT));
        settings.set(144, Property::makeInt(PASSES));
        session.raytracingCore = &raytracing;
        session.directLightingCore = &lighting;
        session.shadingCore = &shading;
        session.imageSize = Pixel(WIDTH, HEIGHT);
        scene.setBackground(ColorOrMap(Rgb(0.f)));

        GeometryGroup& room = group();
        for (Bench::Wall const& wall : Bench::ROOM_WALLS) {
            addWall(room, wall, Bench::WALL_DIVISIONS);
        }
        instance(room, material(0.6f, 0.f));

        GeometryGroup& light = group();
        addWall(light, Bench::LIGHT, 1);
        instance(light, material(0.f, 10.f));

        Stack<SharedPtr<IRenderElement>> elements;
        frameBuffer.initFb(&settings, elements);
        raytracing.onFrame(&session);
        shading.onFrame(&session);
        lighting.onFrame(&session);
        lighting.precompute();
        session.camera = makeAutoPtr<BenchCamera>();
        session.randomSampler = ComponentsFactory::getRandomSampler(&session);
        session.specialSampler = session.randomSampler->getSpecialSampler();
        session.imagePreFilter = ComponentsFactory::getImagePreFilter(&session);
    }

    Scheduler scheduler;
    Scene scene;
    BenchSettings settings;
    Stats stats;
    FrameBuffer frameBuffer;
    InternalInterface session;
    RaytracingCore raytracing;
    DirectLightingCore lighting;
    ShadingCore shading;
    int node = 0;

private:
    GeometryGroup& group() { return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--)); }

    void instance(GeometryGroup& geometry, SharedPtr<NativeMtl> const& surface) {
        auto& made = *dynamic_cast<SceneInstance*>(
            geometry.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), &node, nullptr));
        IMaterialSet set;
        set.materials[0] = surface;
        made.addMaterial(set);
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
