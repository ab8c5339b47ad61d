/*
 * Evaluates the ambient occlusion shader at points on the floor of a small scene. The scene, its
 * session, the ray-tracing core and the shading points live in one object that is built once and
 * shared by the runs with different ray counts. Its constructor adds the quads, hands the finished
 * scene to the core, and then shoots rays down at the floor to collect the points. The timed loop
 * only reads these points.
 */
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Settings.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/randomSamplers/PixelSampler.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Material.h"
#include "renderer/shaders/AoShader.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/GeometryFrameOf.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/Samplers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

// Ambient occlusion per shading point with 8 and 32 rays, through the ray-tracing core on Embree.
// The scene: a floor with a box-like shelter over part of it (an opaque roof, a half-transparent
// awning below it and two walls), so that some rays are blocked at once, some pass the awning and
// are traced again, and some escape.
namespace Tessra {
namespace {

struct BenchScene {
    BenchScene() : session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), nullptr, nullptr) {
        EmbreeSceneAcc::initLib();
        // The core is declared after the session and so does not exist yet when the session is
        // constructed; the link is therefore made here, before the first use of the core.
        session.raytracingCore = &core;
        addQuad(Pos(-20.f, -20.f, 0.f), Dir(40.f, 0.f, 0.f), Dir(0.f, 40.f, 0.f), 0.f);
        addQuad(Pos(-1.f, -1.f, 1.f), Dir(2.f, 0.f, 0.f), Dir(0.f, 2.f, 0.f), 0.f);
        addQuad(Pos(-0.5f, -0.5f, 0.4f), Dir(1.f, 0.f, 0.f), Dir(0.f, 1.f, 0.f), 0.5f);
        addQuad(Pos(1.f, -1.f, 0.f), Dir(0.f, 2.f, 0.f), Dir(0.f, 0.f, 1.f), 0.f);
        addQuad(Pos(-1.f, 1.f, 0.f), Dir(2.f, 0.f, 0.f), Dir(0.f, 0.f, 0.8f), 0.f);
        // Comes after the last addQuad, so that the frame covers all five quads, and before the
        // intersect calls below, which need the core's scene.
        core.onFrame(Testing::geometryFrameOf(session));
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                ShadeContext point(ShadingParts::of(&session), 0, &sampler);
                // The 16 x 16 grid runs from -1.5 to 1.5 in steps of 0.2. Indices 3 to 12 give
                // -0.9 to 0.9, so 10 x 10 = 100 of the 256 points lie under the roof and the rest
                // outside it. Starting 0.005 above the floor keeps the roof and awning above the
                // ray, which goes down.
                Pos const origin(-1.5f + 0.2f * float(i), -1.5f + 0.2f * float(j), 0.005f);
                point.ray = LimitedRay(Ray(origin, Dir(0.f, 0.f, -1.f)), 0.f, std::numeric_limits<float>::infinity());
                point.rayType = RayType::DIRECT;
                if (core.intersect(point)) {
                    points.push_back(point);
                }
            }
        }
    }

    ~BenchScene() { EmbreeSceneAcc::cleanupLib(); }

    // The parallelogram corner, corner + u, corner + u + v, corner + v as its own group and instance.
    void addQuad(Pos const& corner, Dir const& u, Dir const& v, float const transparency) {
        // Each quad takes the current id and lowers the counter, so no two quads get the same one.
        GeometryGroup& group = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--));
        group.vertices.push(corner);
        group.vertices.push(corner + u);
        group.vertices.push(corner + u + v);
        group.vertices.push(corner + v);
        // The order of u and v decides the side the normal faces: the floor's x and y edges give
        // +z, while the last wall's x and z edges give -y.
        group.normals.push(normalize(cross(u, v)));
        for (IndexTriplet const& corners : {IndexTriplet(0, 1, 2), IndexTriplet(0, 2, 3)}) {
            TriangleData data;
            data.materialId = 0;
            data.vertexIndices.staticValue() = corners;
            data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
            group.addPrimitive(data);
        }
        auto& instance = *dynamic_cast<SceneInstance*>(
            group.addInstance(AnimatedType<AffineTm>(AffineTm::IDENTITY), nullptr, nullptr));
        IMaterialSet set;
        // Key 0 matches the materialId of both triangles.
        set.materials[0] = Testing::makeMaterial(transparency);
        instance.addMaterial(set);
    }

    // Members are constructed in this order. The settings are registered before the settings
    // object is made, and the session, which receives the addresses of scene and settings, comes
    // after both. Reordering them would change that.
    Testing::BuiltinSettingsRegistered const registered;
    Testing::MapSettings settings;
    Scene scene;
    InternalInterface session;
    RaytracingCore core;
    Testing::HaltonSampler sampler;
    std::vector<ShadeContext> points;
};

BenchScene& benchScene() {
    // Built on the first call, so the cost falls outside the timed loop.
    static BenchScene scene;
    return scene;
}

void BM_AoShaderEval(benchmark::State& state) {
    BenchScene& s = benchScene();
    AoShader shader;
    shader.samples = int(state.range(0));
    for (auto _ : state) {
        for (ShadeContext const& point : s.points) {
            benchmark::DoNotOptimize(shader.eval(point, 3.f));
        }
    }
    // Counts shading points, not rays: the 32-ray run does more work per item than the 8-ray run.
    state.SetItemsProcessed(state.iterations() * std::int64_t(s.points.size()));
}
BENCHMARK(BM_AoShaderEval)->ArgName("rays")->Arg(8)->Arg(32);

} // namespace
} // namespace Tessra
