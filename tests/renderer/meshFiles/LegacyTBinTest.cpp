/*
 * Assembles TBin files from sections, each a kind and a count followed by its records, and checks
 * how the reader takes them in. Kinds 0, 1 and 2 hold vertices, normals and mapping coordinates,
 * kind 3 the faces. The snapshot needs the positions before the faces and stops after the faces,
 * whereas the box looks for a vertex section wherever it stands.
 */
#include "tests/renderer/meshFiles/LegacyReaderFixture.h"

#include <gtest/gtest.h>

namespace Tessra::Io::Testing {
namespace {

AutoPtr<Abstract::MeshFile> tbin(std::string const& bytes) {
    return legacyReader(LegacyFormat::TBIN, bytes);
}

// Gives a header with no records behind it, for counts that the file does not back up.
std::string sectionHeader(std::int32_t const kind, std::int32_t const count) {
    return ByteWriter().put(kind).put(count).str();
}

TEST(LegacyTBinTest, DeliversSectionsWithChannelOneAndStaticFaces) {
    LegacyMesh const mesh = legacyQuad();
    RecordingSnapshot snapshot;
    ASSERT_TRUE(tbin(tbinBytes(mesh))->getAnimationSnapshot(0, snapshot));

    // TBin face records have no edge bits, so the quad's own edge values 5 and 2 are not expected
    // back.
    expectDelivered(snapshot, mesh, Edges::AllVisible);
}

TEST(LegacyTBinTest, SectionsInAnyOrderWithoutMappingAndNothingAfterTheFaces) {
    LegacyMesh const mesh = legacyQuad();
    // Of two vertex sections before the faces, the later one wins for the snapshot: the single (9,
    // 9, 9) must not show up.
    std::string const bytes = tbinPositions(1, mesh.normals) + tbinPositions(0, {{9.f, 9.f, 9.f}}) +
                              tbinPositions(0, mesh.vertices) + tbinFaces(mesh.faces) + "trailing bytes that are never read";
    RecordingSnapshot snapshot;
    ASSERT_TRUE(tbin(bytes)->getAnimationSnapshot(0, snapshot));
    expectPositions(snapshot.vertices, mesh.vertices);
    // The face records still hold map indices, but without a mapping section they are dropped.
    EXPECT_EQ(snapshot.getMapChannelCount(), 0);
    ASSERT_EQ(snapshot.faces.size(), 2u);
    EXPECT_EQ(snapshot.faces[0].mapCoordIndices.size(), 0);
}

TEST(LegacyTBinTest, EmptyMappingSectionGivesFacesNoMapIndices) {
    LegacyMesh const mesh = legacyQuad();
    std::string const bytes = tbinPositions(0, mesh.vertices) + tbinPositions(1, mesh.normals) + tbinPositions(2, {}) +
                              tbinFaces(mesh.faces);
    RecordingSnapshot snapshot;
    ASSERT_TRUE(tbin(bytes)->getAnimationSnapshot(0, snapshot));
    ASSERT_EQ(snapshot.faces.size(), 2u);
    ASSERT_EQ(snapshot.faces[0].mapCoordIndices.size(), 2);
    expectMapTriple(snapshot.faces[0].mapCoordIndices[1], NO_MAP);
}

TEST(LegacyTBinTest, RefusesBadFiles) {
    LegacyMesh const mesh = legacyQuad();
    std::string const positions = tbinPositions(0, mesh.vertices) + tbinPositions(1, mesh.normals);
    LegacyMesh badVertex = mesh;
    // The quad has vertices 0 to 3, so 4 is the first index out of range; for the three
    // coordinates of channel 1 it is 3.
    badVertex.faces[1].vertices[1] = 4;
    LegacyMesh badMap = mesh;
    badMap.faces[0].mapIndices[0][2] = 3;
    // 100000000 is still within the count limit and fails only because the file is too short,
    // while 100000001 fails by itself. The truncated file keeps the 8-byte face header and 60
    // bytes: one face of 40 bytes and half of the second.
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        {"empty file", ""},
        {"no face section", positions},
        {"unknown section kind", positions + sectionHeader(4, 0) + tbinFaces(mesh.faces)},
        {"count above the limit", sectionHeader(0, 100000001)},
        {"negative count", sectionHeader(1, -1)},
        {"count larger than the file", sectionHeader(0, 100000000) + positions},
        {"faces before vertices", tbinFaces(mesh.faces) + positions},
        {"vertex index past the end", positions + tbinFaces(badVertex.faces)},
        {"map index past the channel",
         positions + tbinPositions(2, mesh.channels[1]) + tbinFaces(badMap.faces)},
        {"truncated faces", (positions + tbinFaces(mesh.faces)).substr(0, positions.size() + 8 + 60)},
    };
    for (Case const& c : cases) {
        RecordingSnapshot snapshot;
        EXPECT_FALSE(tbin(c.bytes)->getAnimationSnapshot(0, snapshot)) << c.name;
        // A refusal may come after the snapshot was already given some sizes, but none may exceed
        // the quad's four vertices, so a false count from a header never reaches it.
        for (int const count : snapshot.requestedCounts) {
            EXPECT_LE(count, 4) << c.name;
        }
    }
}

TEST(LegacyTBinTest, BoxIsThatOfTheFirstVertexSection) {
    LegacyMesh const mesh = legacyQuad();
    std::string const afterOthers = tbinPositions(1, mesh.normals) + tbinPositions(2, mesh.channels[1]) +
                                    tbinFaces(mesh.faces) + tbinPositions(0, mesh.vertices) +
                                    tbinPositions(0, {{50.f, 50.f, 50.f}});
    // Here the first vertex section counts, not the last as in the snapshot, so the point at 50
    // stays outside. It is also found behind the faces, an order the snapshot refuses.
    BoundingBox<Pos> const box = tbin(afterOthers)->getAnimationSnapshotBBox(0);
    EXPECT_EQ(box.minimum, Pos(-0.5f, 0.f, 0.f));
    EXPECT_EQ(box.maximum, Pos(1.f, 2.f, 3.f));

    for (std::string const& bad : {sectionHeader(0, 100000001), sectionHeader(7, 0) + tbinPositions(0, mesh.vertices),
                                   tbinPositions(1, mesh.normals), sectionHeader(0, 1000)}) {
        EXPECT_TRUE(tbin(bad)->getAnimationSnapshotBBox(0).isEmpty());
    }
}

} // namespace
} // namespace Tessra::Io::Testing
