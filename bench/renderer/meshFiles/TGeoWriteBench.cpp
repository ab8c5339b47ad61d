#include "base/io/FilePath.h"
#include "base/io/Vfs.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "renderer/meshFiles/TGeoSample.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace Tessra::Io {
namespace {

// A grid of GRID x GRID quads, two triangles each: 2,000,000 triangles over 1,002,001 vertices,
// with one normal and one mapping coordinate per vertex.
constexpr int GRID = 1000;
constexpr int ROW = GRID + 1;
constexpr std::int64_t TRIANGLES = 2LL * GRID * GRID;
// The mesh record before compression: positions, normals and coordinates of 12 bytes each, and
// face records of 47 bytes (two sample counts, two index triples, one mapping triple, material,
// edge flags).
constexpr double RECORD_BYTES = 3.0 * ROW * ROW * 12 + double(TRIANGLES) * 47;

class GridMesh : public Abstract::Mesh {
public:
    std::int64_t getAnimationTimeStart() const override { return 0; }
    std::int64_t getTimePerAnimationSnapshot() const override { return 0; }
    int getAnimationSnapshotCount() const override { return 1; }

    bool getAnimationSnapshot(int, Abstract::MeshSnapshot& snapshot) const override {
        MeshVariable const vertices = snapshot.specifyVertices(ROW * ROW);
        MeshVariable const normals = snapshot.specifyNormals(ROW * ROW);
        MeshVariable const coordinates = snapshot.specifyMapCoords(0, ROW * ROW);
        for (int y = 0; y < ROW; ++y) {
            for (int x = 0; x < ROW; ++x) {
                int const i = y * ROW + x;
                vertices[i] = Pos(float(x), float(y), float((x * 7 + y * 13) % 17) * 0.1f);
                normals[i] = Pos(0.f, float(i % 5) * 0.01f, 1.f);
                coordinates[i] = Pos(float(x) / GRID, float(y) / GRID, 0.f);
            }
        }
        Triangle face;
        face.mapCoordIndices.setSize(1);
        for (int y = 0; y < GRID; ++y) {
            for (int x = 0; x < GRID; ++x) {
                std::int32_t const a = y * ROW + x;
                for (IndexTriplet const& t : {IndexTriplet(a, a + 1, a + ROW + 1), IndexTriplet(a, a + ROW + 1, a + ROW)}) {
                    face.vertexIndices.staticValue() = t;
                    face.normalIndices.staticValue() = t;
                    face.mapCoordIndices[0] = MapIndexTriple(std::uint32_t(t[0]), std::uint32_t(t[1]), std::uint32_t(t[2]));
                    face.materialId = std::uint16_t(x % 4);
                    snapshot.specifyTriangle(face);
                }
            }
        }
        return true;
    }

    BoundingBox<Pos> getAnimationSnapshotBBox(int) const override { return {Pos(0.f, 0.f, 0.f), Pos(GRID, GRID, 1.6f)}; }
    bool getPointCloud(int, Stack<Pos, HeapAllocator, int>&, float) const override { return false; }
    String getObjectName() const override { return String("grid"); }
    String getMaterialName() const override { return String(); }
    float getScale() const override { return 1.f; }
    bool hasChangingTopology() const override { return false; }
};

// The whole save: the mesh delivers its snapshot, the writer compresses and writes every section,
// patches the table and reads the written file's metadata back.
void BM_TGeoSaveTwoMillionTriangles(benchmark::State& state) {
    Tessra::Testing::TemporaryFolder const folder("tessra-tgeo-write-bench");
    std::string const path = folder.file("grid.tgeo");
    GridMesh const mesh;
    TGeoMeshFile file(FilePath(String(path.c_str())), SharedPtr<Abstract::VirtualFileSystem const>(makeSharedPtr<SystemVfs>()));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (!file.save(mesh)) {
            state.SkipWithError(file.getErrorDescription().asciiStr());
            break;
        }
        bytes = std::int64_t(std::filesystem::file_size(path));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["triangles/s"] = benchmark::Counter(double(TRIANGLES), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = double(bytes) / 1e6;
    state.counters["record bytes/s"] = benchmark::Counter(RECORD_BYTES, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TGeoSaveTwoMillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the first step of a save: the mesh delivers its snapshot into the writer's collector.
void BM_TGeoCollectTwoMillionTriangles(benchmark::State& state) {
    GridMesh const mesh;
    for (auto _ : state) {
        Detail::TGeoSample sample;
        mesh.getAnimationSnapshot(0, sample);
        benchmark::DoNotOptimize(sample.faces().size());
    }
    state.counters["triangles/s"] = benchmark::Counter(double(TRIANGLES), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TGeoCollectTwoMillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra::Io
