/*
 * Checks saving of TGeo mesh files from two sides. A TestMesh built in memory goes through
 * TGeoMeshFile::save, then the bytes on disk are split by parseWrittenFile and compared with the
 * expected layout, and a fresh TGeoMeshFile reads the same path back for comparison with the
 * source mesh. Looking at the raw bytes matters because a mistake shared by the writer and the
 * reader would cancel out in a round trip. The animated cases form one table that also supplies
 * the mesh for the resave and failure tests. The last two tests cover saves that fail, and what is
 * then left in the object and on disk.
 */
#include "base/io/FileOutputStream.h"
#include "renderer/meshFiles/TGeoMeshFile.h"
#include "tests/renderer/meshFiles/TGeoTestFiles.h"
#include "tests/renderer/meshFiles/TGeoWrittenFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <regex>

namespace Tessra::Io::Testing {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Each test gets its own fixture object and so its own folder member, which lets tests pick file
// names without regard to each other. Saving and reading back go through separate TGeoMeshFile
// objects, so a value that merely stayed in the saving object cannot pass as one read from disk.
class TGeoWriterTest : public ::testing::Test {
protected:
    std::string path(std::string const& name) const { return (mDirectory.path() / name).string(); }

    // The object is bound to the path at construction. Callers test isOk() directly afterwards
    // without a separate load call, so construction over an existing file already reads it.
    static AutoPtr<TGeoMeshFile> meshFile(std::string const& at) {
        return makeAutoPtr<TGeoMeshFile>(FilePath(String(at.c_str())), SharedPtr<Abstract::VirtualFileSystem const>(makeSharedPtr<SystemVfs>()));
    }

    // Saves the mesh at the path; the saved object must have reloaded the written file.
    void saveOk(Abstract::Mesh const& mesh, std::string const& at) const {
        AutoPtr<TGeoMeshFile> const file = meshFile(at);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to parse
        // whatever is at the path. Further failures after this one are then usually consequences
        // of it.
        ASSERT_TRUE(file->save(mesh)) << file->getErrorDescription().asciiStr();
        EXPECT_TRUE(file->isOk());
        EXPECT_TRUE(file->getErrorDescription().isEmpty());
        EXPECT_EQ(file->getAnimationSnapshotCount(), mesh.getAnimationSnapshotCount());
    }

    // Every snapshot, its point cloud and the mesh's own values read back as they were written.
    static void expectReadBack(TestMesh const& mesh, std::string const& at) {
        // Names are not compared here because characters outside the eight-bit range do not
        // survive saving; a test that cares about names checks them itself.
        AutoPtr<TGeoMeshFile> const reader = meshFile(at);
        ASSERT_TRUE(reader->isOk()) << reader->getErrorDescription().asciiStr();
        // This has to be an ASSERT: the loop below indexes the reader by the mesh's snapshot
        // numbers, so the counts must agree first.
        ASSERT_EQ(reader->getAnimationSnapshotCount(), int(mesh.snapshots.size()));
        EXPECT_EQ(reader->getAnimationTimeStart(), mesh.timeStart);
        EXPECT_EQ(reader->getTimePerAnimationSnapshot(), mesh.timePerSnapshot);
        EXPECT_EQ(reader->getScale(), mesh.scale);
        for (std::size_t i = 0; i < mesh.snapshots.size(); ++i) {
            SCOPED_TRACE("snapshot " + std::to_string(i));
            RecordingSnapshot snapshot;
            ASSERT_TRUE(reader->getAnimationSnapshot(int(i), snapshot));
            expectSnapshot(snapshot, mesh.snapshots[i]);

            Stack<Pos, HeapAllocator, int> points;
            // The return value tells whether the snapshot has points at all: a snapshot saved
            // without any must give false and leave the stack empty. The size is asserted next
            // because the loop indexes both containers together.
            EXPECT_EQ(reader->getPointCloud(int(i), points, 1.f), !mesh.snapshots[i].points.empty());
            ASSERT_EQ(points.size(), int(mesh.snapshots[i].points.size()));
            for (int p = 0; p < points.size(); ++p) {
                EXPECT_TRUE(sameBits(points[p], mesh.snapshots[i].points[std::size_t(p)]));
                EXPECT_EQ(points[p].w, mesh.snapshots[i].points[std::size_t(p)].w);
            }
        }
    }

private:
    Tessra::Testing::TemporaryFolder const mDirectory{"tessra-tgeo-writer"};
};

// The extents 1, 2 and 0.5 differ per axis and are exact in binary, so swapped axes show up in the
// box and the header prints short numbers. Hiding edge 1 clears bit 1 of the edge flags, turning
// 0b111 into 0b101, a pattern the layout test looks for in the last byte of the record.
TestMesh oneTriangleMesh() {
    TestSnapshot snapshot;
    snapshot.vertices = {Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 2.f, 0.5f)};
    snapshot.normals = {Pos(0.f, 0.f, 1.f), Pos(0.f, 0.f, 1.f), Pos(0.f, 0.f, 1.f)};
    snapshot.channels = {{Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)}};
    snapshot.faces = {staticFace({0, 1, 2}, {0, 1, 2}, {{0, 1, 2}}, 3)};
    snapshot.faces[0].edgeVisible[1] = false;
    TestMesh mesh;
    mesh.snapshots = {snapshot};
    return mesh;
}

TEST_F(TGeoWriterTest, SingleSnapshotFileHasTheWritersHeaderAndLayout) {
    std::string const at = path("single.tgeo");
    saveOk(oneTriangleMesh(), at);
    std::string const bytes = fileBytes(at);
    WrittenFile const file = parseWrittenFile(bytes, 1);

    EXPECT_EQ(file.kind, 'C');
    std::smatch date;
    // The creation time changes from run to run, so its form is checked here and the matched text
    // is pasted into the expected header. All the other header text is compared exactly, including
    // the order of the lines and the blank line at the end.
    ASSERT_TRUE(std::regex_search(file.header, date, std::regex("\nDate created: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\n")));
    EXPECT_EQ(file.header, "\nTessra Renderer Proxy file.\n"
                           "This file contains an animated Mesh object.\n"
                           "This file is BINARY.\n"
                           "Version: 5\n"
                           "Date created: " + date[1].str() + "\n"
                           "Number of faces: 1\n"
                           "Number of vertices: 3\n"
                           "Number of mapping channels: 1\n"
                           "Number of normals: 3\n"
                           "Bounding box size (original units) : 1 2 0.5\n"
                           "Bounding box size (millimeters) : 1 2 0.5\n"
                           "Original material name: \n"
                           "Original object name: \n"
                           "Animation snapshot count: 1\n"
                           "Time per animation snapshot [microseconds]: 0\n"
                           "Animation time start: 0\n"
                           "Scale: 1\n"
                           "Compressed: True\n"
                           "\n");
    EXPECT_EQ(file.headerLength, std::int32_t(file.header.size()));
    EXPECT_EQ(file.changingTopology, 0u);
    EXPECT_EQ(file.tableStart, TGeo::TABLE_START_MARKER);
    // The terms are the kind byte and the header length (5), the header, the topology word (4),
    // the table start marker (4), one 8-byte offset, the table end marker (4) and the snapshot
    // marker (4).
    EXPECT_EQ(file.tableEnd, TGeo::TABLE_END_MARKER);
    // The table entry points past the snapshot marker that follows the table.
    EXPECT_EQ(file.offsets[0], std::int64_t(5 + file.header.size() + 4 + 4 + 8 + 4 + 4));
    EXPECT_EQ(file.snapshotMarkers[0], TGeo::SNAPSHOT_MARKER);
    ASSERT_EQ(file.snapshots[0].size(), 2u);
    EXPECT_EQ(file.snapshots[0][0].tag, TGeo::BBOX_SECTION_TAG);
    EXPECT_EQ(file.snapshots[0][1].tag, TGeo::MESH_SECTION_TAG);
    // Parsing must stop exactly at the end of the file, so stray bytes after the last snapshot
    // count as a failure.
    EXPECT_EQ(file.end, bytes.size());

    // The box is stored as its minimum corner followed by its maximum corner, six floats in all.
    ByteReader box(file.snapshots[0][0].data);
    for (float const expected : {0.f, 0.f, 0.f, 1.f, 2.f, 0.5f}) {
        EXPECT_EQ(box.get<float>(), expected);
    }
    // Full-snapshot byte, counts, 3 vertices, 3 normals, 1 channel of 3, three markers, one face
    // record of 4 + 12 + 4 + 12 + 12 + 2 + 1 bytes.
    std::string const& record = file.snapshots[0][1].data;
    // The terms follow the order in the file except that the three 4-byte markers are summed as
    // 12. The 16 is four 32-bit counts and the lone 4 is the coordinate count in front of the
    // channel.
    EXPECT_EQ(record.size(), 1u + 16 + 36 + 36 + 4 + 36 + 12 + 47);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(std::uint8_t(record.back()), 0b101) << "edge flags";
    expectReadBack(oneTriangleMesh(), at);
}

// U+0100 does not fit in eight bits and is written as an underscore, while U+00E9 becomes the
// single byte E9. The millimeter size is the original size divided by the scale: 1, 2 and 0.5 at
// scale 0.25 give 4, 8 and 2.
TEST_F(TGeoWriterTest, HeaderCarriesNamesTimesAndScaleAsEightBitText) {
    TestMesh mesh = oneTriangleMesh();
    mesh.objectName = String(L"Bl\u0100" L"ck");
    mesh.materialName = String(L"caf\x00E9");
    mesh.timeStart = -5;
    mesh.timePerSnapshot = 41666;
    mesh.scale = 0.25f;
    std::string const at = path("names.tgeo");
    saveOk(mesh, at);
    WrittenFile const file = parseWrittenFile(fileBytes(at), 1);

    for (char const* line : {"\nOriginal object name: Bl_ck\n", "\nOriginal material name: caf\xE9\n",
                             "\nTime per animation snapshot [microseconds]: 41666\n", "\nAnimation time start: -5\n",
                             "\nScale: 0.25\n", "\nBounding box size (original units) : 1 2 0.5\n",
                             "\nBounding box size (millimeters) : 4 8 2\n"}) {
        EXPECT_NE(file.header.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(file.headerLength, std::int32_t(file.header.size()));
    AutoPtr<TGeoMeshFile> const reader = meshFile(at);
    EXPECT_EQ(reader->getObjectName(), String("Bl_ck"));
    EXPECT_EQ(reader->getMaterialName(), String(L"caf\x00E9"));
    expectReadBack(mesh, at);
}

// Snapshot 0 of the animated cases: a grid of 4 x 3 vertices with one mapping channel.
TestMesh animated(std::vector<TestSnapshot> const& later) {
    TestMesh mesh;
    mesh.snapshots = {gridSnapshot(4, 3, 0.f)};
    mesh.snapshots.insert(mesh.snapshots.end(), later.begin(), later.end());
    mesh.timePerSnapshot = 40000;
    mesh.timeStart = 1000;
    return mesh;
}

// Changes values but neither counts nor faces, so the result can still be stored as differences
// from the snapshot it was copied from. With by = 0.5, x grows by 0.5, z drops by 1, a normal's y
// grows by 0.5 and the first mapping coordinate is scaled by 1.5. The snapshot needs at least one
// channel.
TestSnapshot moved(TestSnapshot snapshot, float const by) {
    for (Pos& v : snapshot.vertices) {
        v.x += by;
        v.z -= 2.f * by;
    }
    for (Pos& n : snapshot.normals) {
        n.y += by;
    }
    for (Pos& uv : snapshot.channels[0]) {
        uv.x *= 1.5f;
    }
    return snapshot;
}

// One animated mesh with the storage form expected for its snapshots. The length of full drives
// the check loop, so it needs one entry per snapshot; a shorter list would leave the remaining
// snapshots unchecked.
struct AnimationCase {
    char const* name;
    TestMesh mesh;
    // Per snapshot: whether its mesh section holds a full record.
    std::vector<bool> full;
    // Separate from full: a snapshot may need a full record merely because its differences do not
    // restore the values, and then the topology still counts as unchanging.
    bool changingTopology;
};

// Other tests take entry 0 by index and one of them refuses its snapshot 2, so that entry must
// stay first and keep at least three snapshots.
std::vector<AnimationCase> animationCases() {
    TestSnapshot const base = gridSnapshot(4, 3, 0.f);

    // Swapping two faces keeps all counts equal, so this case fails if the writer compares only
    // counts and not the face records themselves.
    TestSnapshot otherFaces = moved(base, 0.5f);
    std::swap(otherFaces.faces[0], otherFaces.faces[1]);

    // The number of channels stays the same and only the coordinate count inside channel 0 grows.
    // A delta record stores no counts, so it could not express this.
    TestSnapshot otherChannelCount = base;
    otherChannelCount.channels[0].push_back(Pos(9.f, 9.f, 9.f));

    // One position that cannot be restored is enough to force the whole snapshot into a full
    // record, as differences are not mixed with absolute values.
    TestSnapshot inexact = base;
    inexact.vertices[1] = Pos(1e-8f, 3e7f, -INF);
    TestSnapshot farAway = base;
    farAway.vertices[1] = Pos(3e-9f, 0.f, 0.f); // 0.1 + (3e-9 - 0.1) is not 3e-9

    // If the base value is +0, no difference can produce -0, since +0 + -0 is +0 again. A
    // comparison with == would miss this, because the two zeros compare equal.
    TestSnapshot signedZero = base;
    signedZero.normals[0].x = -0.f;

    TestSnapshot withPoints = moved(base, 0.25f);
    withPoints.points = {Pos(1.f, 2.f, 3.f), Pos(-1.f, 0.5f, 7.f)};
    withPoints.points[1].w = 42.f;

    // In the first case snapshot 2 is a delta although snapshot 1 has other counts, because
    // differences refer to snapshot 0 and not to the previous one. The last case expects a delta
    // for equal negative zeros, where plain subtraction would give +0 and -0 + +0 would lose the
    // sign.
    return {
        {"three snapshots whose counts differ", animated({gridSnapshot(5, 3, 1.f), moved(base, 2.f)}), {true, true, false}, true},
        {"equal counts and new positions", animated({moved(base, 1.f), moved(base, -3.f)}), {true, false, false}, false},
        {"equal counts and other faces", animated({otherFaces}), {true, true}, true},
        {"another coordinate count in a channel", animated({otherChannelCount}), {true, true}, true},
        {"differences that do not restore the values", animated({inexact, farAway}), {true, true, true}, false},
        {"a zero that changes its sign", animated({signedZero}), {true, true}, false},
        // Snapshot 2 repeats snapshot 0 with its negative zeros (the grid's normals hold -0).
        {"point clouds", animated({withPoints, base}), {true, false, false}, false},
    };
}

TEST_F(TGeoWriterTest, AnimatedMeshesRoundTripBitExact) {
    for (AnimationCase const& c : animationCases()) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so from the second case on the save also has to replace an
        // existing file completely.
        std::string const at = path("animated.tgeo");
        saveOk(c.mesh, at);
        WrittenFile const file = parseWrittenFile(fileBytes(at), int(c.mesh.snapshots.size()));
        EXPECT_EQ(file.changingTopology, c.changingTopology ? 1u : 0u);
        for (std::size_t i = 0; i < c.full.size(); ++i) {
            EXPECT_EQ(file.snapshotMarkers[i], TGeo::SNAPSHOT_MARKER);
            WrittenSection const* const mesh = file.section(i, TGeo::MESH_SECTION_TAG);
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->data[0] != 0, c.full[i]) << "snapshot " << i;
            EXPECT_EQ(file.section(i, TGeo::POINT_CLOUD_SECTION_TAG) != nullptr, !c.mesh.snapshots[i].points.empty());
            if (!c.full[i]) {
                // The full-snapshot byte, three markers and the differences of every position.
                TestSnapshot const& first = c.mesh.snapshots[0];
                // The 13 is the flag byte plus three 4-byte markers, and each position takes 12
                // bytes. Counts and faces are absent from a delta, so the reader has to take them
                // from snapshot 0.
                EXPECT_EQ(mesh->data.size(),
                          13 + 12 * (first.vertices.size() + first.normals.size() + first.channels[0].size()));
            }
        }
        EXPECT_EQ(meshFile(at)->hasChangingTopology(), c.changingTopology);
        expectReadBack(c.mesh, at);
    }
}

TEST_F(TGeoWriterTest, MotionSamplesAndChannelsWithoutCoordinatesRoundTrip) {
    TestSnapshot snapshot;
    snapshot.vertices = {Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f), Pos(1.f, 1.f, 1.f)};
    snapshot.normals = {Pos(0.f, 0.f, 1.f), Pos(0.f, 1.f, 0.f)};
    snapshot.channels = {{Pos(0.f, 0.f, 0.f), Pos(1.f, 1.f, 0.f)}, {}, {Pos(0.5f, 0.5f, 0.f)}};
    // Channel 1 has no coordinates, so its triple (7, 7, 7) refers to nothing and must not reach
    // the file. The distinct value would show up in the index check below if it were written.
    Triangle moving = staticFace({0, 1, 2}, {0, 0, 0}, {{0, 1, 0}, {7, 7, 7}, {0, 0, 0}}, 9);
    moving.vertexIndices.samples().resize(3);
    moving.vertexIndices.sample(0) = IndexTriplet(0, 1, 2);
    moving.vertexIndices.sample(1) = IndexTriplet(1, 2, 3);
    moving.vertexIndices.sample(2) = IndexTriplet(3, 2, 1);
    moving.normalIndices.samples().resize(2);
    moving.normalIndices.sample(0) = IndexTriplet(0, 1, 0);
    moving.normalIndices.sample(1) = IndexTriplet(1, 1, 1);
    moving.edgeVisible[0] = false;
    moving.edgeVisible[2] = false;
    snapshot.faces = {moving, staticFace({3, 2, 1}, {1, 1, 0}, {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}})};
    TestMesh mesh;
    mesh.snapshots = {snapshot};
    std::string const at = path("samples.tgeo");
    saveOk(mesh, at);

    // The first face record: 2 and three vertex triples, 1 and two normal triples, the triples of
    // channels 0 and 2 only, the material and the flags.
    WrittenFile const file = parseWrittenFile(fileBytes(at), 1);
    std::string const& record = file.section(0, TGeo::MESH_SECTION_TAG)->data;
    // Skips to byte 149: flag, four counts, four vertices, marker, two normals, marker, then
    // channel 0 (count and two coordinates), channel 1 (a zero count alone), channel 2 (count and
    // one coordinate), and the last marker.
    ByteReader face(record, 1 + 16 + 12 * 4 + 4 + 12 * 2 + 4 + 4 + 12 * 2 + 4 + 4 + 12 + 4);
    // Sample counts are stored less one, so three vertex samples give 2, followed by 3 * 12 = 36
    // bytes, and two normal samples give 1, followed by 24 bytes.
    EXPECT_EQ(face.get<std::int32_t>(), 2);
    face.take(36);
    EXPECT_EQ(face.get<std::int32_t>(), 1);
    face.take(24);
    for (std::uint32_t const index : {0u, 1u, 0u, 0u, 0u, 0u}) {
        EXPECT_EQ(face.get<std::uint32_t>(), index);
    }
    EXPECT_EQ(face.get<std::uint16_t>(), 9);
    // Edges 0 and 2 were hidden above, which leaves bit 1 alone.
    EXPECT_EQ(face.get<std::uint8_t>(), 0b010);
    expectReadBack(mesh, at);
}

TEST_F(TGeoWriterTest, FaceWithFewerMapTriplesThanChannelsGetsNoIndex) {
    TestMesh mesh = oneTriangleMesh();
    mesh.snapshots[0].faces[0].mapCoordIndices.clear();
    std::string const at = path("fewer.tgeo");
    saveOk(mesh, at);
    WrittenFile const file = parseWrittenFile(fileBytes(at), 1);
    std::string const& record = file.section(0, TGeo::MESH_SECTION_TAG)->data;
    // With a single face, the record ends in its map triple (12 bytes), the material (2) and the
    // edge flags (1), so the triple is found by counting back from the end.
    ByteReader triple(record, record.size() - 3 - 12);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(triple.get<std::uint32_t>(), 0xFFFFFFFFu);
    }

    // The reader takes the marker back as "no index" rather than refusing the snapshot.
    AutoPtr<TGeoMeshFile> const reader = meshFile(at);
    RecordingSnapshot snapshot;
    ASSERT_TRUE(reader->getAnimationSnapshot(0, snapshot)) << reader->getErrorDescription().asciiStr();
    ASSERT_EQ(snapshot.faces.size(), 1u);
    // The face comes back with one triple for the one channel although it was saved with none,
    // which is why this test does not use expectReadBack.
    ASSERT_EQ(snapshot.faces[0].mapCoordIndices.size(), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(snapshot.faces[0].mapCoordIndices[0][k], Io::Triangle::NO_MAP_INDEX);
    }
}

// Saving and reloading the file succeed; the refusal comes only when the snapshot itself is
// requested.
TEST_F(TGeoWriterTest, SnapshotWithoutGeometryIsSavedAndRefusedOnReading) {
    TestMesh mesh;
    mesh.snapshots = {TestSnapshot()};
    std::string const at = path("empty.tgeo");
    saveOk(mesh, at);
    WrittenFile const file = parseWrittenFile(fileBytes(at), 1);
    ByteReader box(file.section(0, TGeo::BBOX_SECTION_TAG)->data);
    // With no vertices to enclose, the box is inverted, its minimum at +infinity and its maximum
    // at -infinity. The mesh record still has its flag, four zero counts and all three markers.
    for (float const expected : {INF, INF, INF, -INF, -INF, -INF}) {
        EXPECT_EQ(box.get<float>(), expected);
    }
    EXPECT_EQ(file.section(0, TGeo::MESH_SECTION_TAG)->data, std::string("\1") + std::string(16, '\0') +
                                                                 ByteWriter()
                                                                     .put(TGeo::VERTICES_END_MARKER)
                                                                     .put(TGeo::NORMALS_END_MARKER)
                                                                     .put(TGeo::MAPPING_END_MARKER)
                                                                     .str());
    RecordingSnapshot snapshot;
    EXPECT_FALSE(meshFile(at)->getAnimationSnapshot(0, snapshot));
}

// A file that was read is itself a mesh and can be the source of another save. The comparison is
// by decoded values against the original mesh, not by the bytes of the two files.
TEST_F(TGeoWriterTest, ReadBackFileSavesAgainUnchanged) {
    TestMesh const mesh = animationCases()[0].mesh;
    std::string const first = path("first.tgeo");
    std::string const second = path("second.tgeo");
    saveOk(mesh, first);
    AutoPtr<TGeoMeshFile> const reader = meshFile(first);
    saveOk(*reader, second);
    expectReadBack(mesh, second);
}

TEST_F(TGeoWriterTest, FailuresLeaveTheObjectClearedWithTheirText) {
    std::string const lockedPath = path("locked.tgeo");
    // Kept open until the test ends, so that the last case meets a file another stream is writing.
    // Nothing is written through it, hence the expected size of 0.
    FileOutputStream const otherWriter(FilePath(String(lockedPath.c_str())));
    // Both marks are negative so that they cannot be mistaken for a real file size.
    constexpr long long NO_FILE = -1;
    constexpr long long NOT_EMPTY = -2;
    struct Case {
        char const* name;
        // -1 means that no snapshot is refused, so the failure has to come from the file.
        int refusedSnapshot;
        std::string at;
        char const* error;
        long long fileSize;
    } const cases[] = {
        {"mesh refuses snapshot 0", 0, path("refused0.tgeo"), "Could not retrieve animation sample.", 0},
        {"mesh refuses snapshot 2", 2, path("refused2.tgeo"), "Could not retrieve animation sample.", NOT_EMPTY},
        {"folder does not exist", -1, path("missing/folder/mesh.tgeo"), "Could not write the file.", NO_FILE},
        {"another writer holds the file", -1, lockedPath, "Could not write the file.", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TestMesh mesh = animationCases()[0].mesh;
        mesh.refusedSnapshot = c.refusedSnapshot;
        AutoPtr<TGeoMeshFile> const file = meshFile(c.at);

        EXPECT_FALSE(file->save(mesh));
        // A write error goes on with the stream's own message.
        EXPECT_EQ(file->getErrorDescription().getSubstr(0, String(c.error).length()), String(c.error));
        EXPECT_FALSE(file->isOk());
        EXPECT_EQ(file->getAnimationSnapshotCount(), 0);
        std::error_code missing;
        // On an error file_size returns -1 as an unsigned value, which becomes -1 here. A file
        // that is unexpectedly absent therefore fails the size checks below as well.
        long long const size = (long long)std::filesystem::file_size(c.at, missing);
        if (c.fileSize == NO_FILE) {
            EXPECT_TRUE(bool(missing));
        } else if (c.fileSize == NOT_EMPTY) {
            EXPECT_GT(size, 0);
        } else {
            EXPECT_EQ(size, c.fileSize);
        }
    }
}

// The object starts out describing a good file, so this checks that a failed save drops that
// earlier state instead of still offering the old snapshots. The old contents on disk are gone
// too, since the refusal comes after the file has been emptied.
TEST_F(TGeoWriterTest, FailedSaveForgetsTheFileTheObjectDescribed) {
    std::string const at = path("mesh.tgeo");
    saveOk(oneTriangleMesh(), at);
    AutoPtr<TGeoMeshFile> const file = meshFile(at);
    ASSERT_TRUE(file->isOk());
    TestMesh refusing = oneTriangleMesh();
    refusing.refusedSnapshot = 0;
    EXPECT_FALSE(file->save(refusing));
    EXPECT_FALSE(file->isOk());
    RecordingSnapshot snapshot;
    EXPECT_FALSE(file->getAnimationSnapshot(0, snapshot));
    EXPECT_EQ(std::filesystem::file_size(at), 0u) << "the existing file is emptied";
}

} // namespace
} // namespace Tessra::Io::Testing
