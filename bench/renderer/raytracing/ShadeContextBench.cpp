/*
 * Times four ShadeContext operations on one hand-placed hit: reading mapping coordinates, getting
 * the object-to-world transform of a moving instance, getting the bump base and mapping a colour.
 * Each benchmark builds its own TriangleScene before its loop, so the setup is not timed. The
 * constructor fills the geometry, adds the primitive and the instance, and points the context at
 * them by hand, so no ray is traced.
 */
#include "renderer/core/InternalInterface.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"

#include <benchmark/benchmark.h>

namespace Tessra {
namespace {

// One triangle with one mapping channel, placed by a moving instance.
class TriangleScene {
public:
    TriangleScene()
        : group(*dynamic_cast<GeometryGroup*>(scene.addGeomGroup(1))),
          session(&scene, nullptr, nullptr, nullptr, ICore::AdditionalInfo(), nullptr, nullptr),
          context(ShadingParts::of(&session), 0) {
        for (Pos const& p : {Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)}) {
            group.vertices.push(p);
            group.normals.push(Dir(0.f, 0.f, 1.f));
            group.mapCoords.push(p);
        }
        for (int k = 0; k < 3; ++k) {
            group.mapCoordIndices.push(k);
        }
        group.setMapChannelCount(1);
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.normalIndices.staticValue() = IndexTriplet(0, 1, 2);
        data.mapIndexBase = StaticArray<std::int32_t, 3>(0, 1, 2);
        AnimatedType<AffineTm> tm;
        // Two samples with different transforms make the instance move; a single one would leave
        // objectToWorldTm no motion to resolve.
        tm.samples().resize(2, false);
        tm.sample(0) = AffineTm::IDENTITY;
        tm.sample(1) = AffineTm(Float4(2.f, 0.f, 0.f, 1.f), Float4(0.f, 2.f, 0.f, 0.f), Float4(0.f, 0.f, 2.f, 0.f));
        context.primitive = group.addPrimitive(data);
        context.group = &group;
        context.instance = dynamic_cast<SceneInstance*>(group.addInstance(tm, nullptr, nullptr));
        // u = 0.2 and v = 0.3 leave 1 - 0.2 - 0.3 = 0.5 for the remaining vertex, so the hit lies
        // inside the triangle.
        context.hit.setLocalU(0.2f);
        context.hit.setLocalV(0.3f);
        context.hit.setShadingNormal(Dir(0.f, 0.f, 1.f));
        for (int k = 0; k < 3; ++k) {
            context.hit.mapCoordBase[k] = k;
        }
        context.time = 0.3f;
    }

    // Members are initialised in this order: group refers into scene, session takes the scene's
    // address and context is made from session, so each must stay below what it uses.
    Scene scene;
    GeometryGroup& group;
    InternalInterface session;
    ShadeContext context;
};

void getMapCoords(benchmark::State& state) {
    TriangleScene world;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.context.getMapCoords(0));
    }
}
BENCHMARK(getMapCoords);

void objectToWorldAnimated(benchmark::State& state) {
    TriangleScene world;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.context.objectToWorldTm());
    }
}
BENCHMARK(objectToWorldAnimated);

void bumpBase(benchmark::State& state) {
    TriangleScene world;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.context.bumpBase(0));
    }
}
BENCHMARK(bumpBase);

void colorMapWithContrast(benchmark::State& state) {
    TriangleScene world;
    world.session.colorMapping.contrastEnabled = true;
    world.session.colorMapping.invGamma = 1.f / 2.2f;
    Rgb const color(0.2f, 0.5f, 0.9f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.context.colorMap(color));
    }
}
BENCHMARK(colorMapWithContrast);

} // namespace
} // namespace Tessra
