/*
 * Writes the TMesh layout with tmeshBytes(), has the fixture compress it when the parameter asks
 * for that, and checks that plain and zipped files give the same answers. Damage is applied to the
 * mesh or to the TMeshFields before the bytes are made, so a zipped file is a sound zlib stream
 * around a bad layout. Data that is no such stream has its own test at the end.
 */
#include "tests/renderer/meshFiles/LegacyReaderFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace Tessra::Io::Testing {
namespace {

// TMesh files are read plain (".tmesh") and inside one zlib stream (".tzmesh").
class LegacyTMeshTest : public ::testing::TestWithParam<LegacyFormat> {
protected:
    // Compression comes last, over the finished layout, which lets each test describe its file
    // once for both formats.
    std::string encode(std::string const& layout) const {
        return GetParam() == LegacyFormat::TZMESH ? zlibCompress(layout) : layout;
    }

    AutoPtr<Abstract::MeshFile> reader(std::string const& layout) const { return legacyReader(GetParam(), encode(layout)); }
};

TEST_P(LegacyTMeshTest, DeliversVerticesNormalsChannelsAndFaces) {
    LegacyMesh const mesh = legacyQuad();
    RecordingSnapshot snapshot;
    ASSERT_TRUE(reader(tmeshBytes(mesh))->getAnimationSnapshot(0, snapshot));

    // The edge bits are stored in this format: 5 is binary 101, so edges 0 and 2 of the first face
    // are visible, and 2 is binary 010, only edge 1 of the second.
    expectDelivered(snapshot, mesh, Edges::FromFile);
}

TEST_P(LegacyTMeshTest, NoMappingChannelsIsAccepted) {
    LegacyMesh mesh = legacyQuad();
    mesh.channels.clear();
    // The triples must go together with the channels. tmeshBytes() writes whatever a face holds,
    // and leftover triples would shift all bytes after them.
    for (LegacyFace& face : mesh.faces) {
        face.mapIndices.clear();
    }
    RecordingSnapshot snapshot;
    ASSERT_TRUE(reader(tmeshBytes(mesh))->getAnimationSnapshot(0, snapshot));
    EXPECT_EQ(snapshot.getMapChannelCount(), 0);
    ASSERT_EQ(snapshot.faces.size(), 2u);
    EXPECT_EQ(snapshot.faces[1].mapCoordIndices.size(), 0);
}

// One way to spoil a file: apply changes either the mesh contents or the markers and counts
// written around them.
struct Damage {
    char const* name;
    std::function<void(LegacyMesh&, TMeshFields&)> apply;
};

TEST_P(LegacyTMeshTest, RefusesDamagedFiles) {
    // The negative channel count is -2 because -1 in TMeshFields means "write the real count". The
    // wrong end marker of the normals is the valid one of the vertices, which shows that each
    // place wants its own marker.
    Damage const cases[] = {
        {"start marker", [](LegacyMesh&, TMeshFields& f) { f.startMarker = 0xABCDEF01u; }},
        {"vertices end marker", [](LegacyMesh&, TMeshFields& f) { f.verticesEnd = 0; }},
        {"normals end marker", [](LegacyMesh&, TMeshFields& f) { f.normalsEnd = 0x42CC42CCu; }},
        {"mapping end marker", [](LegacyMesh&, TMeshFields& f) { f.mappingEnd = 0; }},
        {"end marker", [](LegacyMesh&, TMeshFields& f) { f.endMarker = 0xFEDCBA12u; }},
        {"no vertices", [](LegacyMesh&, TMeshFields& f) { f.vertexCount = 0; }},
        {"no normals", [](LegacyMesh&, TMeshFields& f) { f.normalCount = 0; }},
        {"negative channel count", [](LegacyMesh&, TMeshFields& f) { f.channelCount = -2; }},
        {"no faces", [](LegacyMesh&, TMeshFields& f) { f.faceCount = 0; }},
        {"vertex index past the end", [](LegacyMesh& m, TMeshFields&) { m.faces[1].vertices[2] = 4; }},
        {"negative normal index", [](LegacyMesh& m, TMeshFields&) { m.faces[0].normals[0] = -1; }},
        {"map index past the channel", [](LegacyMesh& m, TMeshFields&) { m.faces[0].mapIndices[0][1] = 3; }},
        {"more faces than stored", [](LegacyMesh&, TMeshFields& f) { f.faceCount = 3; }},
    };
    for (Damage const& damage : cases) {
        // Mesh and fields are made anew for each case, so that damages do not add up.
        LegacyMesh mesh = legacyQuad();
        TMeshFields fields;
        damage.apply(mesh, fields);
        RecordingSnapshot snapshot;
        EXPECT_FALSE(reader(tmeshBytes(mesh, fields))->getAnimationSnapshot(0, snapshot)) << damage.name;
    }
}

TEST_P(LegacyTMeshTest, RefusesEveryTruncation) {
    std::string const layout = tmeshBytes(legacyQuad());
    // The lengths run from the empty layout to the one lacking just its last byte, which cuts into
    // the end marker.
    for (std::size_t length = 0; length < layout.size(); ++length) {
        RecordingSnapshot snapshot;
        EXPECT_FALSE(reader(layout.substr(0, length))->getAnimationSnapshot(0, snapshot)) << length;
    }
}

TEST_P(LegacyTMeshTest, CountsLargerThanTheFileAreRefusedBeforeAnythingIsSized) {
    // A vertex count that the bytes after it cannot hold, as it would appear in a damaged header.
    for (std::int32_t const count : {1000000, 0x7FFFFFFF}) {
        TMeshFields fields;
        // At three floats per vertex, the byte size for 0x7FFFFFFF vertices no longer fits 32
        // bits, so a size check done in that width could wrap and pass.
        fields.vertexCount = count;
        RecordingSnapshot snapshot;
        EXPECT_FALSE(reader(tmeshBytes(legacyQuad(), fields))->getAnimationSnapshot(0, snapshot)) << count;
        EXPECT_TRUE(snapshot.requestedCounts.empty()) << count;
        EXPECT_TRUE(reader(tmeshBytes(legacyQuad(), fields))->getAnimationSnapshotBBox(0).isEmpty()) << count;
    }
}

TEST_P(LegacyTMeshTest, BoxNeedsTheMarkerAndValidCounts) {
    EXPECT_EQ(reader(tmeshBytes(legacyQuad()))->getAnimationSnapshotBBox(0).maximum, Pos(1.f, 2.f, 3.f));
    TMeshFields badMarker;
    badMarker.startMarker = 0;
    EXPECT_TRUE(reader(tmeshBytes(legacyQuad(), badMarker))->getAnimationSnapshotBBox(0).isEmpty());
    // The box depends on the vertices alone, yet a face count of 0 empties it too.
    TMeshFields noFaces;
    noFaces.faceCount = 0;
    EXPECT_TRUE(reader(tmeshBytes(legacyQuad(), noFaces))->getAnimationSnapshotBBox(0).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, LegacyTMeshTest, ::testing::Values(LegacyFormat::TMESH, LegacyFormat::TZMESH),
                         [](::testing::TestParamInfo<LegacyFormat> const& info) {
                             return info.param == LegacyFormat::TMESH ? "tmesh" : "tzmesh";
                         });

TEST(LegacyZipMeshTest, DataThatIsNoZlibStreamIsRefused) {
    std::string const plain = tmeshBytes(legacyQuad());
    std::string broken = zlibCompress(plain);
    // The low four bits of the first byte of a zlib stream name the compression method, which must
    // be 8; 0 makes the header invalid.
    broken[0] = 0x00;
    for (std::string const& bytes : {plain, broken}) {
        RecordingSnapshot snapshot;
        EXPECT_FALSE(legacyReader(LegacyFormat::TZMESH, bytes)->getAnimationSnapshot(0, snapshot));
        EXPECT_TRUE(legacyReader(LegacyFormat::TZMESH, bytes)->getAnimationSnapshotBBox(0).isEmpty());
    }
}

} // namespace
} // namespace Tessra::Io::Testing
