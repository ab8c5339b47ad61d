/*
 * Measures the radiance cache in a small closed box: first the time to precompute it, then the
 * rate of lookups during a progressive render. BoxSession joins scene, settings, frame buffer and
 * the ray-tracing, lighting and shading cores in one InternalInterface. Its constructor prepares
 * all but the shading core, which precompute() starts afresh on each call, so a render needs one
 * such call first. Both benchmarks take their own clock readings and draw their counts from the
 * session's Stats.
 */
#include "base/thread/Scheduler.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Settings.h"
#include "renderer/components/cameras/Camera.h"
#include "renderer/components/directLighting/DirectLightingCore.h"
#include "renderer/components/gi/radianceCache/RadianceCacheGiSolver.h"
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
#include <cstdint>
#include <limits>
#include <map>

using namespace Tessra;

namespace {

using Property = Abstract::Settings::Property;

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int RENDER_PASSES = 4;

// The built-in defaults (the radiance cache as primary solver), with the image size and pass
// limit of the bench.
class BenchSettings : public Abstract::Settings {
public:
    // A value stored by set wins; any other id falls through to the descriptor table, which the
    // benchmarks initialise before they build a session.
    Property get(int const id) const override {
        auto const found = values.find(id);
        return found != values.end() ? found->second : PropertyDescriptor::get(id)->defaultValue;
    }
    void set(int const id, Property const& value) override { values[id] = value; }

    std::map<int, Property> values;
};

// A pinhole camera under the ceiling looking down -z with a 90 degree field of view.
class BenchCamera : public Abstract::Camera {
public:
    BenchCamera() : Camera(Pixel(WIDTH, HEIGHT), Bucket()) {}

    void getRays(Iterator<float const>, Iterator<Vector2 const> const positions, Iterator<Vector2 const>,
                 int const count, Iterator<WideRGB> const weights, Iterator<LimitedRay> const rays) const override {
        // Both axes use the half width as their unit, which keeps pixels square. At depth 1, x =
        // 640 gives 1, or 45 degrees off the axis, while y = 480 gives 0.75, so the vertical field
        // is only about 74 degrees.
        float const scale = 2.f / float(WIDTH);
        for (int i = 0; i < count; ++i) {
            Dir const direction = normalize(Dir((positions[i].x - 0.5f * WIDTH) * scale,
                                                (positions[i].y - 0.5f * HEIGHT) * scale, -1.f));
            // The origin lies below the light panel at 0.98 and every direction has a negative z,
            // so camera rays meet the floor or the walls, not the light or the ceiling.
            rays[i] = LimitedRay(Ray(Pos(0.f, 0.f, 0.9f), direction), 0.f, std::numeric_limits<float>::infinity());
            weights[i] = WideRGB(1.f);
        }
    }
    Vector2 unproject(float, Pos const&, Vector2 const&) const override { return Vector2(); }
    WideRGB sensorResponse(float, Pos const&, Vector2 const&, Ray&, Vector2&) const override { return WideRGB(); }
    bool isPerspective() const override { return true; }
    // Returns the pixel count whatever the distance, so a size derived from it does not grow with
    // depth.
    float pixelToWorldRatio(float, Pos const&, Dir const*, float const pixels) const override { return pixels; }
    // Accepts every box, so this test culls nothing.
    bool intersectsFrustum(float, BoundingBox<Pos> const&) const override { return true; }
};

// With an emission of 0 the default emission of NativeMtlData is left untouched. The light passes
// a black albedo with an emission of 12, so it has no diffuse reflection of its own.
SharedPtr<NativeMtl> material(Rgb const& albedo, float const emission) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(albedo);
    if (emission > 0.f) {
        data.emission.color = ColorOrMap(Rgb(emission));
    }
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

// Two triangles of the parallelogram, facing edgeA x edgeB.
void addQuad(GeometryGroup& group, Pos const& corner, Dir const& edgeA, Dir const& edgeB) {
    // Taken before the pushes, so that several quads can share a group. The second quad of a group
    // starts at vertex 4 and gets the triangles (4, 5, 6) and (4, 6, 7), with normal 1.
    std::int32_t const base = group.vertices.size();
    group.vertices.push(corner);
    group.vertices.push(corner + edgeA);
    group.vertices.push(corner + edgeA + edgeB);
    group.vertices.push(corner + edgeB);
    std::int32_t const normal = group.normals.size();
    group.normals.push(normalize(cross(edgeA, edgeB)));
    for (IndexTriplet const& corners : {IndexTriplet(base, base + 1, base + 2), IndexTriplet(base, base + 2, base + 3)}) {
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = corners;
        // All three corners use the quad's single normal, which keeps the surface flat.
        data.normalIndices.staticValue() = IndexTriplet(normal, normal, normal);
        group.addPrimitive(data);
    }
}

// A closed room from -1 to 1 (white, with a red and a green wall) lit by a square area light under
// its ceiling, in a render session with the built-in settings: the radiance cache as primary GI
// solver, its precomputation of one million paths, previsualization on, adaptivity off.
class BoxSession {
public:
    BoxSession()
        : scheduler("bench", Scheduler::WORKER_PRIORITY_NORMAL),
          frameBuffer(&stats, false),
          session(&scene, &settings, &frameBuffer, nullptr, ICore::AdditionalInfo(), &stats, &scheduler) {
        // The session already holds a pointer to settings, so values stored now are visible
        // through it. They come first because initFb and the onFrame calls further down are handed
        // these settings or the session.
        settings.set(994, Property::makeBool(false));
        settings.set(110, Property::makeInt(WIDTH));
        settings.set(111, Property::makeInt(HEIGHT));
        settings.set(144, Property::makeInt(RENDER_PASSES));
        session.raytracingCore = &raytracing;
        session.directLightingCore = &lighting;
        session.shadingCore = &shading;
        session.imageSize = Pixel(WIDTH, HEIGHT);
        scene.setBackground(ColorOrMap(Rgb(0.f)));

        Dir const x(2.f, 0.f, 0.f);
        Dir const y(0.f, 2.f, 0.f);
        Dir const z(0.f, 0.f, 2.f);
        GeometryGroup& white = group();
        // The order of the edges turns each normal into the room: x then y on the floor gives +z,
        // y then x on the ceiling gives -z. Swapping the two edges would make a wall face
        // outwards.
        addQuad(white, Pos(-1.f, -1.f, -1.f), x, y);
        addQuad(white, Pos(-1.f, -1.f, 1.f), y, x);
        addQuad(white, Pos(-1.f, -1.f, -1.f), z, x);
        addQuad(white, Pos(-1.f, 1.f, -1.f), x, z);
        instance(white, material(Rgb(0.7f), 0.f));
        GeometryGroup& red = group();
        addQuad(red, Pos(-1.f, -1.f, -1.f), y, z);
        instance(red, material(Rgb(0.7f, 0.15f, 0.1f), 0.f));
        GeometryGroup& green = group();
        addQuad(green, Pos(1.f, -1.f, -1.f), z, y);
        instance(green, material(Rgb(0.15f, 0.6f, 0.15f), 0.f));
        GeometryGroup& light = group();
        // Sits 0.02 below the ceiling, so the two surfaces do not coincide, and its edges run y
        // then x so that it faces down.
        addQuad(light, Pos(-0.25f, -0.25f, 0.98f), Dir(0.f, 0.5f, 0.f), Dir(0.5f, 0.f, 0.f));
        instance(light, material(Rgb(0.f), 12.f));

        Stack<SharedPtr<IRenderElement>> elements;
        frameBuffer.initFb(&settings, elements);
        // The geometry and materials are complete before any core is given the session. Shading is
        // left out here because precompute() starts it.
        raytracing.onFrame(&session);
        lighting.onFrame(&session);
        lighting.precompute();
        session.camera = makeAutoPtr<BenchCamera>();
        session.randomSampler = ComponentsFactory::getRandomSampler(&session);
        // Asked of the sampler stored just above, so the random sampler has to be created first.
        session.specialSampler = session.randomSampler->getSpecialSampler();
        session.imagePreFilter = ComponentsFactory::getImagePreFilter(&session);
    }

    // A new frame's solver, precomputed; returns the seconds the precomputation took.
    double precompute() {
        // Clears the counts of earlier runs, so the statistics read after this call start from
        // this precomputation.
        stats.reset();
        // Starting the frame stays outside the measured time.
        shading.onFrame(&session);
        auto const start = std::chrono::steady_clock::now();
        shading.precompute();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The order of these members matters. They are constructed from top to bottom and destroyed in
    // reverse, so the five objects whose addresses session receives in its initialiser exist
    // before it and outlive it.
    Scheduler scheduler;
    Scene scene;
    BenchSettings settings;
    Stats stats;
    FrameBuffer frameBuffer;
    InternalInterface session;
    RaytracingCore raytracing;
    DirectLightingCore lighting;
    ShadingCore shading;
    // Only its address is used, as the node argument shared by all instances.
    int node = 0;

private:
    // The decrement gives each group an id of its own.
    GeometryGroup& group() { return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--)); }

    void instance(GeometryGroup& geometry, SharedPtr<NativeMtl> const& surface) {
        auto& made = *dynamic_cast<SceneInstance*>(
            geometry.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), &node, nullptr));
        IMaterialSet set;
        // Slot 0 matches the materialId that addQuad writes into each triangle. An instance
        // therefore carries one surface, and each colour needs its own group.
        set.materials[0] = surface;
        made.addMaterial(set);
    }
};

// The precomputation of the box at 640 x 480 with the default settings, on all workers: its time,
// the records it made and the records made per second.
void BM_RadianceCachePrecompute(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        // The inner scope destroys the session before the cleanup calls below, while Embree and
        // the descriptor table are still available.
        BoxSession box;
        double seconds = 0.;
        std::uint64_t records = 0;
        for (auto _ : state) {
            double const took = box.precompute();
            seconds += took;
            // precompute() resets the statistics, so this adds the records of one run, not a
            // running total.
            records += box.stats.getStatistic(Statistic::RADIANCE_CACHE_RECORDS);
            state.SetIterationTime(took);
        }
        state.counters["workers"] = double(box.scheduler.parallelWorkerThreadsCount());
        state.counters["records"] = double(records) / double(state.iterations());
        // Divides the totals, so a longer run weighs more than it would in a mean of the separate
        // rates.
        state.counters["records/s"] = double(records) / seconds;
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
// With manual time the library reports the seconds passed to SetIterationTime, which leaves out
// the reset and the frame start.
BENCHMARK(BM_RadianceCachePrecompute)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A progressive render of the precomputed box: cache lookups per second (every getGi of the
// solver, statistic 5) and the share the cache could not answer.
void BM_RadianceCacheRenderLookups(benchmark::State& state) {
    PropertyDescriptor::init();
    EmbreeSceneAcc::initLib();
    {
        BoxSession box;
        // Done once; the iterations below all render with this precomputed solver.
        box.precompute();
        double seconds = 0.;
        std::uint64_t lookups = 0;
        std::uint64_t rejected = 0;
        for (auto _ : state) {
            // Nothing resets the statistics between renders, so each iteration adds only the
            // growth since this reading: 1000 before and 5000 after count as 4000 lookups.
            std::uint64_t const lookupsBefore = box.stats.getStatistic(Statistic::RADIANCE_CACHE_LOOKUPS);
            std::uint64_t const rejectedBefore = box.stats.getStatistic(Statistic::RADIANCE_CACHE_REJECTED);
            // Constructed before the clock starts, so only render() is timed.
            ProgressiveRenderer renderer(&box.session);
            auto const start = std::chrono::steady_clock::now();
            renderer.render();
            double const took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds += took;
            lookups += box.stats.getStatistic(Statistic::RADIANCE_CACHE_LOOKUPS) - lookupsBefore;
            rejected += box.stats.getStatistic(Statistic::RADIANCE_CACHE_REJECTED) - rejectedBefore;
            state.SetIterationTime(took);
        }
        state.counters["lookups/s"] = double(lookups) / seconds;
        // The test avoids dividing zero by zero when no lookup was counted; 50 rejected out of
        // 2000 give 2.5.
        state.counters["rejected %"] = lookups > 0 ? 100. * double(rejected) / double(lookups) : 0.;
    }
    EmbreeSceneAcc::cleanupLib();
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_RadianceCacheRenderLookups)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
