/*
 * Times reading a large mesh file held in memory, once with its mesh section compressed and once
 * raw, next to plain inflation of that section. The grid's record is generated once, wrapped into
 * a file image and served to the mesh reader through a small file system over those bytes, so no
 * disk is involved. The reader fills a snapshot object, whose face count shows whether the read
 * was complete. Record and file images are function-level statics, built on first use and outside
 * the timed loops.
 */
#include "base/io/DeflateInputStream.h"
#include "base/io/MemoryInputStream.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "tests/renderer/meshFiles/TGeoTestFiles.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace Tessra::Io {
namespace {

using namespace Testing;

// A grid of GRID x GRID quads, two triangles each: 2,000,000 triangles.
constexpr int GRID = 1000;
constexpr int ROW = GRID + 1;
constexpr std::int64_t TRIANGLES = 2LL * GRID * GRID;

// The mesh record of the grid, laid out byte by byte: positions, one normal per vertex, one
// mapping channel and sampled (version 5) face records.
std::string gridRecord() {
    ByteWriter out;
    std::int32_t const vertices = ROW * ROW;
    // The casts and float suffixes choose how many bytes each put adds, so changing a type moves
    // everything after it.
    out.put(std::uint8_t(1)).put(vertices).put(vertices).put(std::int32_t(1)).put(std::int32_t(TRIANGLES));
    for (int y = 0; y < ROW; ++y) {
        for (int x = 0; x < ROW; ++x) {
            out.put(float(x)).put(float(y)).put(float((x * 7 + y * 13) % 17) * 0.1f);
        }
    }
    out.put(TGeo::VERTICES_END_MARKER);
    for (int i = 0; i < vertices; ++i) {
        out.put(0.f).put(float(i % 5) * 0.01f).put(1.f);
    }
    out.put(TGeo::NORMALS_END_MARKER).put(vertices);
    for (int y = 0; y < ROW; ++y) {
        for (int x = 0; x < ROW; ++x) {
            out.put(float(x) / GRID).put(float(y) / GRID).put(0.f);
        }
    }
    out.put(TGeo::MAPPING_END_MARKER);
    for (int y = 0; y < GRID; ++y) {
        for (int x = 0; x < GRID; ++x) {
            // Vertices are numbered row by row. For x = 2, y = 1 this is 1003, giving the
            // triangles (1003, 1004, 2005) and (1003, 2005, 2004).
            std::int32_t const a = y * ROW + x;
            for (IndexTriple const& t : {IndexTriple{a, a + 1, a + ROW + 1}, IndexTriple{a, a + ROW + 1, a + ROW}}) {
                // Writes the same triple for two lists, each after a zero sample count. With the
                // mapping triple, material and flags a face takes 2 * 16 + 12 + 2 + 1 = 47 bytes.
                for (int list = 0; list < 2; ++list) {
                    out.put(std::int32_t(0)).put(t[0]).put(t[1]).put(t[2]);
                }
                out.put(std::uint32_t(t[0])).put(std::uint32_t(t[1])).put(std::uint32_t(t[2]));
                out.put(std::uint16_t(x % 4)).put(std::uint8_t(7));
            }
        }
    }
    return out.str();
}

std::string const& record() {
    static std::string const bytes = gridRecord();
    return bytes;
}

std::string buildFile(bool const compressed) {
    TGeoFileLayout layout;
    layout.compressed = compressed;
    // The flag goes to the layout and into the header text, since both have to agree on how the
    // section is stored.
    layout.header = headerText(5, 1, compressed);
    layout.snapshots = {{{TGeo::MESH_SECTION_TAG, record()}}};
    return layout.build();
}

// Serves one file from bytes that the benchmark keeps, without copying them at every open.
class BorrowedFileVfs : public Abstract::VirtualFileSystem {
public:
    // Keeps only a reference, so the string must outlive this object and the streams opened from
    // it.
    explicit BorrowedFileVfs(std::string const& bytes) : mBytes(bytes) {}

    AutoPtr<SeekableBinaryInputStream> openForReading(FilePath const&) const override {
        return makeAutoPtr<MemoryInputStream>(mBytes.data(), std::int64_t(mBytes.size()));
    }
    bool fileExists(FilePath const&) const override { return true; }
    std::uint64_t fileId(FilePath const&) const override { return 0; }

private:
    std::string const& mBytes;
};

// Keeps the positions, as a scene parser does, and folds the faces into a checksum.
class CountingSnapshot : public Abstract::MeshSnapshot {
public:
    MeshVariable specifyVertices(int count) override { return sized(mVertices, count); }
    MeshVariable specifyNormals(int count) override { return sized(mNormals, count); }
    MeshVariable specifyMapCoords(int, int count) override { return sized(mCoordinates, count); }
    void specifyTriangle(Io::Triangle const& face) override {
        ++faces;
        // Takes one value each from the vertex indices, the mapping indices and the material. The
        // grid's first face, (0, 1, 1002) with material 0, adds 1002 + 1 + 0 = 1003.
        checksum += face.vertexIndices.staticValue()[2] + face.mapCoordIndices[0][1] + face.materialId;
    }
    MeshVariable getVertices() override { return MeshVariable::over(mVertices.data(), int(mVertices.size())); }
    MeshVariable getNormals() override { return MeshVariable::over(mNormals.data(), int(mNormals.size())); }
    MeshVariable getMapCoords(int) override { return MeshVariable::over(mCoordinates.data(), int(mCoordinates.size())); }
    int getMapChannelCount() const override { return mCoordinates.empty() ? 0 : 1; }

    std::int64_t faces = 0;
    std::int64_t checksum = 0;

private:
    // Sizes the vector first and then hands out a view of its storage. Another call for the same
    // vector may move that storage and leave earlier views dangling.
    static MeshVariable sized(std::vector<Pos>& items, int count) {
        items.resize(std::size_t(count));
        return MeshVariable::over(items.data(), count);
    }

    std::vector<Pos> mVertices;
    std::vector<Pos> mNormals;
    std::vector<Pos> mCoordinates;
};

void readSnapshot(benchmark::State& state, std::string const& bytes) {
    SharedPtr<Abstract::VirtualFileSystem const> const vfs(makeSharedPtr<BorrowedFileVfs>(bytes));
    TGeoMeshFile const file(FilePath(String("grid.tgeo")), vfs);
    for (auto _ : state) {
        // A fresh snapshot per iteration starts the face count at zero, which the check against
        // TRIANGLES needs, and puts the vector allocations into the measured time.
        CountingSnapshot snapshot;
        if (!file.getAnimationSnapshot(0, snapshot) || snapshot.faces != TRIANGLES) {
            state.SkipWithError("the grid did not read back");
            return;
        }
        benchmark::DoNotOptimize(snapshot.checksum);
    }
    // Counts the bytes of the stored file, while the next counter uses the uncompressed record, so
    // the compressed and raw runs compare directly by the latter.
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
    state.counters["inflated_MB/s"] = benchmark::Counter(double(record().size()) / 1e6 * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    state.counters["triangles/s"] = benchmark::Counter(double(TRIANGLES * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadCompressedTGeo(benchmark::State& state) {
    static std::string const bytes = buildFile(true);
    readSnapshot(state, bytes);
}

void BM_ReadRawTGeo(benchmark::State& state) {
    static std::string const bytes = buildFile(false);
    readSnapshot(state, bytes);
}

// The floor of the compressed read: inflating the mesh section alone into a block buffer.
void BM_InflateSectionOnly(benchmark::State& state) {
    static std::string const compressed = zlibCompress(record());
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        DeflateInputStream inflate(makeAutoPtr<MemoryInputStream>(compressed.data(), std::int64_t(compressed.size())));
        std::int64_t total = 0;
        // n starts at 1 only to enter the loop. A read that returns 0 ends it and adds nothing to
        // the total.
        for (std::int64_t n = 1; n > 0; total += n) {
            n = inflate.read(buffer.data(), std::int64_t(buffer.size()));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(compressed.size()));
    state.counters["inflated_MB/s"] = benchmark::Counter(double(record().size()) / 1e6 * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadCompressedTGeo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadRawTGeo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InflateSectionOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace Tessra::Io
