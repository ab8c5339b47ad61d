/*
 * Feeds OBJ text to the reader and checks what arrives in a RecordingSnapshot, or that nothing
 * arrives when a line is malformed. The first test uses objText(), the others short texts of their
 * own that isolate one rule each. Snapshot and bounding box are tested apart because they read
 * vertex lines differently: the box accepts fewer spellings of such a line.
 */
#include "tests/renderer/meshFiles/LegacyReaderFixture.h"

#include <gtest/gtest.h>

namespace Tessra::Io::Testing {
namespace {

// The reader is a temporary in the calls below and is gone after the statement, so the results
// checked later must not depend on it.
AutoPtr<Abstract::MeshFile> obj(std::string const& text) {
    return legacyReader(LegacyFormat::OBJ, text);
}

TEST(LegacyObjTest, DeliversVerticesNormalsTextureChannelAndTriangles) {
    RecordingSnapshot snapshot;
    ASSERT_TRUE(obj(objText())->getAnimationSnapshot(0, snapshot));

    LegacyMesh const mesh = legacyQuad();
    // Two vertex lines are written unusually: "v 1 0 0 7 7 7" must give (1, 0, 0) with the extra
    // values dropped, and "3e0" must be read as 3.
    expectPositions(snapshot.vertices, mesh.vertices);
    expectPositions(snapshot.normals, mesh.normals);
    ASSERT_EQ(snapshot.channels.size(), 2u);
    EXPECT_TRUE(snapshot.channels[0].empty());
    expectPositions(snapshot.channels[1], mesh.channels[1]);

    ASSERT_EQ(snapshot.faces.size(), 2u);
    Triangle const& first = snapshot.faces[0];
    // Numbers in the text count from 1, delivered indices from 0, so 1/1/1 2/2/2 3/3/3 becomes 0,
    // 1, 2.
    expectTriple(first.vertexIndices.staticValue(), {0, 1, 2});
    expectTriple(first.normalIndices.staticValue(), {0, 1, 2});
    ASSERT_EQ(first.mapCoordIndices.size(), 2);
    expectMapTriple(first.mapCoordIndices[0], NO_MAP);
    expectMapTriple(first.mapCoordIndices[1], {0, 1, 2});
    // No "usemtl" line stands before this face, which leaves it at 0xFFFF. The text assigns
    // materials the other way round than legacyQuad(), so expectDelivered() would not fit here.
    EXPECT_EQ(first.materialId, 0xFFFF);
    EXPECT_TRUE(first.edgeVisible[0] && first.edgeVisible[1] && first.edgeVisible[2]);

    // The quad line gives the triangle of its first three corners; "usemtl 3" stands before it.
    Triangle const& second = snapshot.faces[1];
    expectTriple(second.vertexIndices.staticValue(), {0, 2, 3});
    // The corners 1/3/3 3/2/2 4/1/1 hold the normal numbers 3, 2, 1, which become 2, 1, 0.
    expectTriple(second.normalIndices.staticValue(), {2, 1, 0});
    expectMapTriple(second.mapCoordIndices[1], {2, 1, 0});
    EXPECT_EQ(second.materialId, 3);
    EXPECT_TRUE(second.vertexIndices.isStatic());
}

TEST(LegacyObjTest, ReadsByteOrderMarkCrLfTabsAndLargeMaterialNumbers) {
    std::string const text = "\xEF\xBB\xBFv\t1 2 3\r\nv 4 5 6\r\nv 7 8 9\r\nvn 0 0 1\r\nvt 0.5 0.5 0\r\n"
                             "usemtl 65539\r\nf 1/1/1 2/1/1\t3/1/1\r\n";
    RecordingSnapshot snapshot;
    ASSERT_TRUE(obj(text)->getAnimationSnapshot(0, snapshot));
    expectPositions(snapshot.vertices, {{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}, {7.f, 8.f, 9.f}});
    ASSERT_EQ(snapshot.faces.size(), 1u);
    // 65539 is 65536 + 3, so 3 is left in a 16-bit material id.
    EXPECT_EQ(snapshot.faces[0].materialId, 3) << "the low 16 bits of the number";

    // The box looks at lines beginning with "v " only: the tab line does not count.
    BoundingBox<Pos> const box = obj(text)->getAnimationSnapshotBBox(0);
    EXPECT_EQ(box.minimum, Pos(4.f, 5.f, 6.f));
    EXPECT_EQ(box.maximum, Pos(7.f, 8.f, 9.f));
}

TEST(LegacyObjTest, WithoutTextureCoordinatesBothChannelsStayEmpty) {
    // With no "vt" line at all, the texture numbers 7, 8 and 9 are ignored instead of being
    // refused as past the end.
    std::string const text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1/7/1 2/8/1 3/9/1\n";
    RecordingSnapshot snapshot;
    ASSERT_TRUE(obj(text)->getAnimationSnapshot(0, snapshot));
    ASSERT_EQ(snapshot.channels.size(), 2u);
    EXPECT_TRUE(snapshot.channels[0].empty());
    EXPECT_TRUE(snapshot.channels[1].empty());
    ASSERT_EQ(snapshot.faces.size(), 1u);
    expectMapTriple(snapshot.faces[0].mapCoordIndices[1], NO_MAP);
}

TEST(LegacyObjTest, RefusedFileDeliversNothing) {
    // Three vertices, one normal and one texture coordinate, so 1 is the only valid normal and
    // texture number in the cases built on it.
    std::string const base = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0 0\n";
    struct Case {
        char const* name;
        std::string text;
    } const cases[] = {
        {"texture coordinate with two values", base + "vt 0.5 0.5\nf 1/1/1 2/1/1 3/1/1\n"},
        {"vertex with two values", base + "v 1 2\nf 1/1/1 2/1/1 3/1/1\n"},
        {"normal with a word", base + "vn 0 zero 1\nf 1/1/1 2/1/1 3/1/1\n"},
        {"vertex indices only", base + "f 1 2 3\n"},
        {"no texture indices", base + "f 1//1 2//1 3//1\n"},
        {"two corners", base + "f 1/1/1 2/1/1\n"},
        {"material named by a word", base + "usemtl red\nf 1/1/1 2/1/1 3/1/1\n"},
        {"vertex number 0", base + "f 0/1/1 2/1/1 3/1/1\n"},
        {"relative vertex number", base + "f -1/1/1 2/1/1 3/1/1\n"},
        {"vertex number past the end", base + "f 1/1/1 2/1/1 4/1/1\n"},
        {"normal number past the end", base + "f 1/1/1 2/1/2 3/1/1\n"},
        {"texture number past the end", base + "f 1/1/1 2/2/1 3/1/1\n"},
        {"number beyond int", base + "f 1/1/1 2/1/1 3/1/4294967297\n"},
    };
    // The last case guards against narrowing: 4294967297 is 2^32 + 1 and would turn into the valid
    // number 1 if cut to 32 bits.
    for (Case const& c : cases) {
        RecordingSnapshot snapshot;
        EXPECT_FALSE(obj(c.text)->getAnimationSnapshot(0, snapshot)) << c.name;
        // An empty list means that the text was checked to its end before the snapshot was asked
        // for room.
        EXPECT_TRUE(snapshot.requestedCounts.empty()) << c.name;
        EXPECT_TRUE(snapshot.faces.empty()) << c.name;
    }
}

TEST(LegacyObjTest, BoxOfVertexLines) {
    EXPECT_TRUE(obj("# nothing\n")->getAnimationSnapshotBBox(0).isEmpty());
    // One malformed vertex line empties the whole box; the good line before it does not count on
    // its own.
    EXPECT_TRUE(obj("v 1 2 3\nv 1 2\n")->getAnimationSnapshotBBox(0).isEmpty());
    BoundingBox<Pos> const box = obj("v 1 2 3\nvt 9 9 9\nvn -9 -9 -9\nv -1 5 0.5\n")->getAnimationSnapshotBBox(0);
    EXPECT_EQ(box.minimum, Pos(-1.f, 2.f, 0.5f));
    EXPECT_EQ(box.maximum, Pos(1.f, 5.f, 3.f));
}

} // namespace
} // namespace Tessra::Io::Testing
