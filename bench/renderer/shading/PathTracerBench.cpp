#include "base/thread/Scheduler.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Settings.h"
#include "renderer/components/directLighting/DirectLightingCore.h"
#include "renderer/components/randomSamplers/PixelSampler.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/core/Stats.h"
#include "renderer/misc/io/PropertyDescriptor.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materials/NativeMtl.h"
#include "renderer/shading/ShadeContext.h"
#include "renderer/shading/ShadeResult.h"
#include "renderer/shading/ShadingCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

using namespace Tessra;

namespace {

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

// A small xorshift generator serving every dimension.
class BenchSampler : public Abstract::PixelSampler {
public:
    void getR1(RandomId, int const count, float* const out) override {
        for (int i = 0; i < count; ++i) {
            out[i] = next();
        }
    }
    void getR2(RandomId, int const count, Vector2* const out) override {
        for (int i = 0; i < count; ++i) {
            float const x = next();
            out[i] = Vector2(x, next());
        }
    }
    void nextPass() override {}

private:
    float next() {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        return float(mState >> 8) * (1.f / 16777216.f);
    }

    std::uint32_t mState = 2463534242u;
};

SharedPtr<NativeMtl> material(float const albedo, float const emission) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(Rgb(albedo));
    if (emission > 0.f) {
        data.emission.color = ColorOrMap(Rgb(emission));
    }
    return makeSharedPtr<NativeMtl>(data, ShadowCatcherMode::Ordinary);
}

// A quad of two triangles from the corner along the two edges; its normal is edgeA x edgeB.
void addQuad(GeometryGroup& group, Pos const& corner, Dir const& edgeA, Dir const& edgeB) {
    std::int32_t const base = group.vertices.size();
    group.vertices.push(corner);
    group.vertices.push(corner + edgeA);
    group.vertices.push(corner + edgeA + edgeB);
    group.vertices.push(corner + edgeB);
    std::int32_t const normal = group.normals.size();
    group.normals.push(normalize(cross(edgeA, edgeB)));
    for (IndexTriplet const& corners :
         {IndexTriplet(base, base + 1, base + 2), IndexTriplet(base, base + 2, base + 3)}) {
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = corners;
        data.normalIndices.staticValue() = IndexTriplet(normal, normal, normal);
        group.addPrimitive(data);
    }
}

// A closed diffuse box from -1 to 1 (albedo 0.6, faces pointing in) with one square area light
// under its ceiling, and the cores of a render session over it.
class BoxScene {
public:
    explicit BoxScene(bool const pathTraceEverything)
        : scheduler("bench", Scheduler::WORKER_PRIORITY_NORMAL),
          session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), &stats, &scheduler) {
        settings.set(102, Abstract::Settings::Property::makeInt(0));
        session.raytracingCore = &raytracing;
        session.directLightingCore = &lighting;
        session.shadingCore = &shading;
        scene.setBackground(ColorOrMap(Rgb(0.f)));

        GeometryGroup& box = group();
        Dir const x(2.f, 0.f, 0.f);
        Dir const y(0.f, 2.f, 0.f);
        Dir const z(0.f, 0.f, 2.f);
        addQuad(box, Pos(-1.f, -1.f, -1.f), x, y);
        addQuad(box, Pos(-1.f, -1.f, 1.f), y, x);
        addQuad(box, Pos(-1.f, -1.f, -1.f), y, z);
        addQuad(box, Pos(1.f, -1.f, -1.f), z, y);
        addQuad(box, Pos(-1.f, -1.f, -1.f), z, x);
        addQuad(box, Pos(-1.f, 1.f, -1.f), x, z);
        instance(box, material(0.6f, 0.f));

        GeometryGroup& light = group();
        addQuad(light, Pos(-0.25f, -0.25f, 0.98f), Dir(0.f, 0.5f, 0.f), Dir(0.5f, 0.f, 0.f));
        instance(light, material(0.f, 10.f));

        settings.set(101, Abstract::Settings::Property::makeInt(1));
        raytracing.onFrame(&session);
        shading.onFrame(&session);
        lighting.onFrame(&session);
        lighting.precompute();
        if (pathTraceEverything) {
            shading.primarySolver = SharedPtr<Abstract::PrimaryGiSolver>();
            shading.secondarySolver = SharedPtr<Abstract::GiSolver>();
        }
    }

    // Shades one path from the centre of the box in a direction from the sampler.
    float shadePath() {
        Vector2 u;
        sampler.getR2(RandomId::Camera, 1, &u);
        float const cosTheta = 1.f - 2.f * u.x;
        float const sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
        float const phi = 6.2831853f * u.y;
        ShadeContext context(&session, 0, &sampler);
        context.ray =
            LimitedRay(Ray(Pos(0.f, 0.f, 0.f), Dir(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta)), 0.f,
                       std::numeric_limits<float>::infinity());
        context.rayType = RayType::DIRECT;
        ShadeResult result;
        shading.sRay(true, context, result, nullptr);
        return result.beauty().g;
    }

    Scheduler scheduler;
    Scene scene;
    BenchSettings settings;
    Stats stats;
    BenchSampler sampler;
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

// Shaded camera paths per second on one core. Arg 0: path tracing as the primary GI solver
// (direct light and one bounce of emission); arg 1: every bounce path-traced in full.
void BM_ShadedPaths(benchmark::State& state) {
    PropertyDescriptor::init();
    {
        BoxScene box(state.range(0) != 0);
        double sum = 0.;
        for (auto _ : state) {
            sum += box.shadePath();
        }
        benchmark::DoNotOptimize(sum);
        state.counters["mean"] = benchmark::Counter(sum / double(state.iterations()));
        state.SetItemsProcessed(state.iterations());
    }
    PropertyDescriptor::shutdown();
}
BENCHMARK(BM_ShadedPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
