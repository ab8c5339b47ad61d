/*
 * Builds one long strip of triangles with valid indices, outside the timed loop, then times the
 * group's index check over it and reports triangles per second.
 */
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"

#include <benchmark/benchmark.h>

namespace Tessra {
namespace {

// The per-frame index check of a grid mesh of the given number of triangles, all valid.
void validateIndices(benchmark::State& state) {
    int const triangles = int(state.range(0));
    Scene scene;
    GeometryGroup& group = *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(1));
    // Neighbouring triangles share two vertices, so n triangles need n + 2 entries in each array:
    // with 100,000 triangles the last one uses 99,999, 100,000 and 100,001, the final index pushed
    // here.
    for (int k = 0; k < triangles + 2; ++k) {
        group.vertices.push(Pos(float(k), float(k % 7), 0.f));
        group.normals.push(Dir(0.f, 0.f, 1.f));
        group.mapCoords.push(Pos(float(k), 0.f, 0.f));
        group.mapCoordIndices.push(k);
    }
    group.setMapChannelCount(1);
    for (int k = 0; k < triangles; ++k) {
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(k, k + 1, k + 2);
        data.normalIndices.staticValue() = IndexTriplet(k, k + 1, k + 2);
        data.mapIndexBase = StaticArray<std::int32_t, 3>(k, k + 1, k + 2);
        group.addPrimitive(data);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(group.validateIndices(nullptr));
    }
    state.SetItemsProcessed(state.iterations() * triangles);
}
BENCHMARK(validateIndices)->Arg(100000);

} // namespace
} // namespace Tessra
