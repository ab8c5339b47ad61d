/*
 * Hands well-formed files to fuzzReader together with the fuzzing entry point of the TGeo reader,
 * and replays a stored corpus through that same entry point. Two builders supply the starting
 * files: one with three snapshots, used compressed and raw, and one of the single-snapshot kind.
 * Starting from valid bytes lets a small change reach code behind the first header checks.
 */
#include "tests/fuzz/Harnesses.h"
#include "tests/renderer/meshFiles/TGeoTestFiles.h"
#include "tests/support/FuzzHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tessra::Io {
namespace {

using namespace Testing;
using Tessra::Testing::FuzzInput;
using Tessra::Testing::fuzzReader;

// Three snapshots (full, full with other counts, delta), sampled faces, an empty channel and a
// point cloud: every path of the reader.
std::string richFile(bool const compressed) {
    TGeoSnapshotData first = oneTriangle();
    first.channels.push_back({});
    // Two vertex samples make this a sampled face. Both stay within indices 0 to 2, so the file is
    // valid before it is damaged.
    first.faces[0].vertices = {{0, 1, 2}, {2, 1, 0}};
    TGeoSnapshotData second = first;
    second.vertices.push_back({4.f, 4.f, 4.f});
    TGeoFileLayout layout;
    layout.compressed = compressed;
    layout.changingTopology = 1;
    layout.header = headerText(5, 3, compressed, "Original object name: fuzz\nScale: 2\n");
    // The differences must match snapshot 0 array for array: three vertices, three normals, a
    // channel of three and an empty channel.
    std::string const delta = deltaRecord({{1.f, 1.f, 1.f}, {0.f, 0.f, 0.f}, {2.f, 2.f, 2.f}},
                                          {{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}},
                                          {{{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}}, {}}, 5);
    layout.snapshots = {standardSections(fullRecord(first, 5), {0.f, 0.f, 0.f}, {1.f, 2.f, 0.5f}, 4),
                        standardSections(fullRecord(second, 5), {0.f, 0.f, 0.f}, {4.f, 4.f, 4.f}),
                        standardSections(delta, {1.f, 1.f, 1.f}, {2.f, 3.f, 2.5f}, 2)};
    return layout.build();
}

std::string kindBFile() {
    TGeoFileLayout layout;
    layout.kind = TGeo::KIND_SINGLE_SNAPSHOT;
    layout.version = 3;
    layout.compressed = false;
    layout.header = headerText(3, 1, false);
    layout.snapshots = {{{TGeo::MESH_SECTION_TAG, fullRecord(oneTriangle(), 3)}}};
    return layout.build();
}

TEST(TGeoFuzzTest, DamagedFilesFailCleanly) {
    for (std::string const& valid : {richFile(true), richFile(false), kindBFile()}) {
        std::vector<std::uint8_t> const bytes(valid.begin(), valid.end());
        fuzzReader(bytes, Fuzzing::TGeo::read);
    }
}

TEST(TGeoFuzzTest, CorpusReadsCleanly) {
    Tessra::Testing::replayCorpus("TGeo", Fuzzing::TGeo::read);
}

} // namespace
} // namespace Tessra::Io
