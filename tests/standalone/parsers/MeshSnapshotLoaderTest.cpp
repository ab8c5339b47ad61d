/*
 * Writes small TGeo meshes to a temporary folder, reads them back through loadGeometryFile into a
 * RecordingGroup and compares the arrays and indices the group received. The fixture's save and
 * load meet only through the file name: save writes to the full path, while load opens the bare
 * name in a file system rooted at the folder. Group and logger live for one test, so a second load
 * in the same test adds to what the first one left. The last test needs no file and drives
 * MeshSnapshot directly.
 */
#include "standalone/parsers/MeshSnapshotLoader.h"

#include "base/io/Vfs.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "tests/renderer/meshFiles/TestMesh.h"
#include "tests/standalone/parsers/RecordingGroup.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Tessra {
namespace {

using Io::Testing::staticFace;
using Io::Testing::TestMesh;
using Io::Testing::TestSnapshot;
using Testing::RecordingGroup;
using Testing::RecordingLogger;

class MeshSnapshotLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mVfs = makeSharedPtr<Io::DirectoryVfs>(FilePath(String(mDirectory.path().string().c_str())));
    }

    // A failed ASSERT_TRUE leaves only this helper; the calling test goes on to its load.
    void save(TestMesh const& mesh, std::string const& name) const {
        Io::TGeoMeshFile file(FilePath(String((mDirectory.path() / name).string().c_str())),
                              SharedPtr<Io::Abstract::VirtualFileSystem const>(makeSharedPtr<Io::SystemVfs>()));
        ASSERT_TRUE(file.save(mesh));
    }

    // Returns the text of the Exception that loading threw, or an empty string on success, so a
    // test can check either outcome with one comparison. The parser gets the bare name, which
    // keeps the temporary folder's path out of the expected messages.
    std::string load(std::string const& name) {
        XmlParserBase parser(String("TGeo"), FilePath(String(name.c_str())), &logger, mVfs);
        try {
            loadGeometryFile(parser, &group);
        } catch (Exception const& error) {
            return error.what();
        }
        return "";
    }

    Testing::TemporaryFolder const mDirectory{"tessra-snapshot-loader"};
    SharedPtr<Io::Abstract::VirtualFileSystem> mVfs;
    RecordingGroup group;
    RecordingLogger logger;
};

// A unit square of two triangles with one shared normal. The channels differ in length, three
// coordinates against two, so an index without its channel's offset shows up; the materials 3 and
// 4 tell the faces apart.
TestSnapshot twoChannelQuad() {
    TestSnapshot snapshot;
    snapshot.vertices = {Pos(0, 0, 0), Pos(1, 0, 0), Pos(1, 1, 0), Pos(0, 1, 0)};
    snapshot.normals = {Pos(0, 0, 1)};
    snapshot.channels = {{Pos(0, 0, 0), Pos(1, 0, 0), Pos(1, 1, 0)}, {Pos(5, 5, 0), Pos(6, 6, 0)}};
    snapshot.faces = {staticFace({0, 1, 2}, {0, 0, 0}, {{0, 1, 2}, {1, 0, 1}}, 3),
                      staticFace({0, 2, 3}, {0, 0, 0}, {{0, 2, 1}, {0, 0, 1}}, 4)};
    return snapshot;
}

TEST_F(MeshSnapshotLoaderTest, FacesIndexTheGroupsArraysPerCornerAndChannel) {
    TestMesh mesh;
    mesh.snapshots = {twoChannelQuad()};
    save(mesh, "quad.tgeo");
    ASSERT_EQ(load("quad.tgeo"), "");
    EXPECT_EQ(group.vertices.size(), 4);
    EXPECT_EQ(group.mapCoords.size(), 5);
    EXPECT_EQ(group.mapChannelCount, 2);
    ASSERT_EQ(group.triangles.size(), 2u);
    EXPECT_EQ(group.triangles[0].primitiveId + 1, group.triangles[1].primitiveId);
    EXPECT_EQ(group.triangles[1].materialId, 4);
    // Six entries per face: corner 0's two channels, then corner 1's, then corner 2's; channel 1
    // starts after channel 0's three coordinates.
    ASSERT_EQ(group.mapCoordIndices.size(), 12);
    // Face 0 uses 0, 1, 2 in channel 0 and 1, 0, 1 in channel 1. Adding channel 0's three
    // coordinates makes the latter 4, 3, 4, and the two lists are interleaved.
    std::int32_t const expected[] = {0, 4, 1, 3, 2, 4};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(group.mapCoordIndices[k], expected[k]) << k;
    }
    // A corner's entries start at (3 * face + corner) * 2, so corner 2 of face 1 starts at (3 + 2)
    // * 2 = 10.
    EXPECT_EQ(Testing::asArray(group.triangles[0].mapIndexBase), (std::array<std::int32_t, 3>{0, 2, 4}));
    EXPECT_EQ(Testing::asArray(group.triangles[1].mapIndexBase), (std::array<std::int32_t, 3>{6, 8, 10}));
    EXPECT_TRUE(logger.lines().empty());
}

TEST_F(MeshSnapshotLoaderTest, SecondFileAppendsAndOffsetsItsIndices) {
    TestMesh mesh;
    mesh.snapshots = {twoChannelQuad()};
    save(mesh, "quad.tgeo");
    ASSERT_EQ(load("quad.tgeo"), "");
    ASSERT_EQ(load("quad.tgeo"), "");
    EXPECT_EQ(group.vertices.size(), 8);
    ASSERT_EQ(group.triangles.size(), 4u);
    // The first load left 4 vertices, 1 normal and 5 map coordinates, and each kind of index moves
    // by its own count: vertex 0 becomes 4, normal 0 becomes 1, map coordinate 0 becomes 5.
    EXPECT_EQ(Testing::asArray(group.triangles[2].vertexIndices.staticValue()), (std::array<std::int32_t, 3>{4, 5, 6}));
    EXPECT_EQ(Testing::asArray(group.triangles[2].normalIndices.staticValue()), (std::array<std::int32_t, 3>{1, 1, 1}));
    EXPECT_EQ(group.mapCoordIndices[group.triangles[2].mapIndexBase[0]], 5);
}

TEST_F(MeshSnapshotLoaderTest, SnapshotsAndFailures) {
    TestMesh mesh;
    mesh.snapshots = {twoChannelQuad(), twoChannelQuad()};
    save(mesh, "moving.tgeo");
    ASSERT_EQ(load("moving.tgeo"), "");
    ASSERT_EQ(logger.lines().size(), 1u);
    EXPECT_EQ(logger.lines()[0], "Warning in TGeo file: 'moving.tgeo': number of snapshots exceeds one");
    // Two faces, not four: one snapshot is loaded and the surplus costs a warning, not the load.
    EXPECT_EQ(group.triangles.size(), 2u);

    EXPECT_EQ(load("missing.tgeo"), "Fatal error in TGeo file: 'missing.tgeo': File does not exist/is not accessible");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load opens it.
    std::ofstream(mDirectory.path() / "broken.tgeo") << "not a mesh";
    EXPECT_EQ(load("broken.tgeo"), "Fatal error in TGeo file: 'broken.tgeo': Invalid format");
}

// Asking for channel 2 first must raise the count to 3 in the receiver and in the group alike,
// leaving channel 0 present but empty.
TEST(MeshSnapshotReceiverTest, ChannelSpecifiedFirstCreatesTheChannelsBelowIt) {
    RecordingGroup group;
    MeshSnapshot receiver(group);
    Io::MeshVariable const view = receiver.specifyMapCoords(2, 3);
    EXPECT_EQ(view.count, 3);
    EXPECT_EQ(receiver.getMapChannelCount(), 3);
    EXPECT_EQ(group.mapChannelCount, 3);
    EXPECT_TRUE(receiver.getMapCoords(0).isEmpty());
    EXPECT_EQ(receiver.getMapCoords(2).count, 3);
}

} // namespace
} // namespace Tessra
