/*
 * Builds small files in memory, opens them through a MemoryVfs and compares what the reader
 * delivers with the data that went in. A test fills a TGeoFileLayout, build() turns it into bytes,
 * open() constructs the reader over them, and a RecordingSnapshot receives the mesh. Opening and
 * reading are checked separately: a file can open without error and still have a snapshot that is
 * refused when asked for. The tests cover the format versions, both file kinds, differences from
 * snapshot 0, sampled faces, bounding boxes, point clouds and records that must be refused.
 */
#include "renderer/meshFiles/TGeoMeshFile.h"

#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/renderer/meshFiles/RecordingSnapshot.h"
#include "tests/renderer/meshFiles/TGeoTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Tessra::Io {
namespace {

using namespace Testing;

// The empty box has its minimum at +INF and its maximum at -INF, so the first point merged into it
// sets both bounds.
constexpr float INF = std::numeric_limits<float>::infinity();
std::string const PATH = "meshes/mesh.tgeo";

// Keeps the vfs under its concrete type next to the reader, because the reader takes it as a const
// base pointer and a test still needs openedFiles() from it.
struct OpenedFile {
    SharedPtr<MemoryVfs> vfs;
    AutoPtr<TGeoMeshFile> file;
};

OpenedFile open(std::string bytes) {
    // The vfs has to exist before the reader that is constructed over it, so the file member
    // starts null and is filled on the next line.
    OpenedFile opened{vfsWithFile(PATH, std::move(bytes)), nullptr};
    opened.file = makeAutoPtr<TGeoMeshFile>(FilePath(String(PATH.c_str())), SharedPtr<Abstract::VirtualFileSystem const>(opened.vfs));
    return opened;
}

// All four lanes are checked, w included, so a box that was partly filled before a failure does
// not pass as empty.
void expectEmptyBox(BoundingBox<Pos> const& box) {
    for (float const lane : {box.minimum.x, box.minimum.y, box.minimum.z, box.minimum.w}) {
        EXPECT_EQ(lane, INF);
    }
    for (float const lane : {box.maximum.x, box.maximum.y, box.maximum.z, box.maximum.w}) {
        EXPECT_EQ(lane, -INF);
    }
}

// Compares a received snapshot with oneTriangle(). The size checks come first because the loop
// indexes the vectors directly. A failed ASSERT returns from this helper alone, so the calling
// test goes on after it.
void expectTriangleSnapshot(RecordingSnapshot const& s) {
    TGeoSnapshotData const expected = oneTriangle();
    ASSERT_EQ(s.vertices.size(), 3u);
    ASSERT_EQ(s.normals.size(), 3u);
    ASSERT_EQ(s.channels.size(), 1u);
    ASSERT_EQ(s.channels[0].size(), 3u);
    ASSERT_EQ(s.faces.size(), 1u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.vertices[i], Pos(expected.vertices[i][0], expected.vertices[i][1], expected.vertices[i][2]));
        EXPECT_EQ(s.normals[i], Pos(expected.normals[i][0], expected.normals[i][1], expected.normals[i][2]));
        Vec3 const& uvw = expected.channels[0][i];
        EXPECT_EQ(s.channels[0][i], Pos(uvw[0], uvw[1], uvw[2]));
    }
    Io::Triangle const& face = s.faces[0];
    EXPECT_EQ(face.materialId, 3);
    EXPECT_TRUE(face.vertexIndices.isStatic());
    EXPECT_TRUE(face.normalIndices.isStatic());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(face.vertexIndices.staticValue()[k], k);
        EXPECT_EQ(face.normalIndices.staticValue()[k], k);
    }
    ASSERT_EQ(face.mapCoordIndices.size(), 1);
    EXPECT_EQ(face.mapCoordIndices[0][0], 0u);
    EXPECT_EQ(face.mapCoordIndices[0][2], 2u);
    // Flags 5: the edges opposite corners 0 and 2 are visible.
    EXPECT_TRUE(face.edgeVisible[0]);
    // 5 is binary 101, so bit 1 is clear and the middle edge is the hidden one.
    EXPECT_FALSE(face.edgeVisible[1]);
    EXPECT_TRUE(face.edgeVisible[2]);
}

TEST(TGeoMeshFileTest, ReadsOneTriangleOfVersion5WithTheBoxOfItsSection) {
    OpenedFile const opened = open(oneTriangleFile());
    TGeoMeshFile const& file = *opened.file;
    ASSERT_TRUE(file.isOk()) << file.getErrorDescription().asciiStr();
    EXPECT_TRUE(file.getErrorDescription().isEmpty());
    EXPECT_EQ(file.getAnimationSnapshotCount(), 1);
    EXPECT_FALSE(file.hasChangingTopology());
    EXPECT_EQ(file.getScale(), 1.f);

    RecordingSnapshot snapshot;
    ASSERT_TRUE(file.getAnimationSnapshot(0, snapshot));
    expectTriangleSnapshot(snapshot);

    // The box in the section reaches from (-1, -2, -3) to (4, 5, 6), while the triangle itself
    // spans (0, 0, 0) to (1, 2, 0.5). A reader that computed the box from the vertices would
    // therefore fail here.
    BoundingBox<Pos> const box = file.getAnimationSnapshotBBox(0);
    EXPECT_EQ(box.minimum, Pos(-1.f, -2.f, -3.f));
    EXPECT_EQ(box.maximum, Pos(4.f, 5.f, 6.f));
    // The w lane needs its own checks: the two comparisons above hold although w is +INF in one
    // corner and -INF in the other, so they cannot be testing it. A box read from a section keeps
    // the w of the empty box.
    EXPECT_EQ(box.minimum.w, INF);
    EXPECT_EQ(box.maximum.w, -INF);
    Stack<Pos, HeapAllocator, int> points;
    // This call finds no point-cloud section and must return without opening the file. The count
    // below is then constructor, snapshot and box, 1 + 1 + 1 = 3.
    EXPECT_FALSE(file.getPointCloud(0, points, 1.f));
    // The constructor and each call that found its section opened the file anew.
    EXPECT_EQ(opened.vfs->openedFiles(), 3);
}

// Every version and both storages: where the flag word, the full-snapshot byte and the face
// record differ.
TEST(TGeoMeshFileTest, ReadsEveryVersionCompressedAndRaw) {
    for (int const version : {-1, 1, 2, 3, 4, 5}) {
        for (bool const compressed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (compressed ? " compressed" : " raw"));
            TGeoFileLayout layout;
            layout.version = version;
            layout.compressed = compressed;
            layout.header = headerText(version, 1, compressed);
            // The record is laid out for the same version that the header announces. If the two
            // differed, the reader would look for fields at the wrong offsets.
            layout.snapshots = {standardSections(fullRecord(oneTriangle(), version), {0.f, 0.f, 0.f}, {1.f, 2.f, 0.5f})};
            OpenedFile const opened = open(layout.build());
            ASSERT_TRUE(opened.file->isOk()) << opened.file->getErrorDescription().asciiStr();
            RecordingSnapshot snapshot;
            ASSERT_TRUE(opened.file->getAnimationSnapshot(0, snapshot));
            expectTriangleSnapshot(snapshot);
            EXPECT_EQ(opened.file->getAnimationSnapshotBBox(0).maximum, Pos(1.f, 2.f, 0.5f));
        }
    }
}

// A file of this kind is given a mesh section and no box section, so the box has to come from the
// vertex positions: (0, 0, 0), (1, 0, 0) and (0, 2, 0.5) give the maximum (1, 2, 0.5).
TEST(TGeoMeshFileTest, KindBComputesItsBoxFromTheVertices) {
    for (int const version : {1, 5}) {
        for (bool const compressed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (compressed ? " compressed" : " raw"));
            TGeoFileLayout layout;
            layout.kind = TGeo::KIND_SINGLE_SNAPSHOT;
            layout.version = version;
            layout.compressed = compressed;
            // The header announces two snapshots although one is stored. The reported count
            // follows the header, and snapshot 1 is then refused when it is asked for.
            layout.header = headerText(version, 2, compressed);
            layout.snapshots = {{{TGeo::MESH_SECTION_TAG, fullRecord(oneTriangle(), version)}}};
            OpenedFile const opened = open(layout.build());
            ASSERT_TRUE(opened.file->isOk()) << opened.file->getErrorDescription().asciiStr();
            EXPECT_EQ(opened.file->getAnimationSnapshotCount(), 2);

            BoundingBox<Pos> const box = opened.file->getAnimationSnapshotBBox(0);
            EXPECT_EQ(box.minimum, Pos(0.f, 0.f, 0.f));
            EXPECT_EQ(box.maximum, Pos(1.f, 2.f, 0.5f));
            EXPECT_EQ(box.minimum.w, INF);
            EXPECT_EQ(box.maximum.w, -INF);
            RecordingSnapshot snapshot;
            ASSERT_TRUE(opened.file->getAnimationSnapshot(0, snapshot));
            expectTriangleSnapshot(snapshot);

            // Only snapshot 0 of a kind 'B' file has data.
            RecordingSnapshot second;
            EXPECT_FALSE(opened.file->getAnimationSnapshot(1, second));
            expectEmptyBox(opened.file->getAnimationSnapshotBBox(1));
        }
    }
}

// For kind 'C' the box comes from its section or not at all: without one the result is the empty
// box, even though the vertices are there to compute it from. The section with the tag 0x1234 must
// be passed over without harming the mesh next to it.
TEST(TGeoMeshFileTest, KindCWithoutBoxSectionGivesTheEmptyBox) {
    TGeoFileLayout layout;
    layout.header = headerText(5, 1);
    layout.snapshots = {{{TGeo::MESH_SECTION_TAG, fullRecord(oneTriangle(), 5)}, {0x1234, "unknown section"}}};
    OpenedFile const opened = open(layout.build());
    ASSERT_TRUE(opened.file->isOk());
    expectEmptyBox(opened.file->getAnimationSnapshotBBox(0));
    RecordingSnapshot snapshot;
    EXPECT_TRUE(opened.file->getAnimationSnapshot(0, snapshot));
}

// Snapshot 0 and 2 have one triangle, snapshot 1 two; snapshot 2 stores differences from 0.
TGeoFileLayout threeSnapshots(int const version) {
    TGeoSnapshotData const first = oneTriangle();
    TGeoSnapshotData second = oneTriangle();
    // The extra vertex and face give snapshot 1 other counts than snapshot 0, so a reader that
    // took the preceding snapshot as the base of snapshot 2 would not match the expected sizes.
    second.vertices.push_back({5.f, 5.f, 5.f});
    second.faces.push_back(second.faces[0]);
    TGeoFileLayout layout;
    layout.version = version;
    layout.changingTopology = 1;
    layout.header = headerText(version, 3);
    // A delta record is given differences for vertices, normals and map coordinates but no faces.
    // Its arrays need as many entries as those of snapshot 0, here three each.
    std::string const delta = deltaRecord({{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}},
                                          {{0.f, 0.f, -2.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}},
                                          {{{0.5f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.25f}}}, version);
    layout.snapshots = {standardSections(fullRecord(first, version), {0.f, 0.f, 0.f}, {1.f, 2.f, 0.5f}),
                        standardSections(fullRecord(second, version), {0.f, 0.f, 0.f}, {5.f, 5.f, 5.f}),
                        standardSections(delta, {1.f, 0.f, 0.f}, {1.f, 2.f, 1.5f})};
    return layout;
}

TEST(TGeoMeshFileTest, DeltaSnapshotIsSnapshotZeroPlusItsDifferences) {
    OpenedFile const opened = open(threeSnapshots(5).build());
    TGeoMeshFile const& file = *opened.file;
    ASSERT_TRUE(file.isOk());
    EXPECT_TRUE(file.hasChangingTopology());

    // Snapshot 1 is read first, with its four vertices, so the test would also notice if data from
    // an earlier call leaked into the delta read below.
    RecordingSnapshot full;
    ASSERT_TRUE(file.getAnimationSnapshot(1, full));
    EXPECT_EQ(full.vertices.size(), 4u);
    EXPECT_EQ(full.faces.size(), 2u);

    RecordingSnapshot delta;
    ASSERT_TRUE(file.getAnimationSnapshot(2, delta));
    ASSERT_EQ(delta.vertices.size(), 3u);
    EXPECT_EQ(delta.vertices[0], Pos(1.f, 0.f, 0.f));
    EXPECT_EQ(delta.vertices[1], Pos(1.f, 1.f, 0.f));
    // Corner 2 of snapshot 0 is (0, 2, 0.5), and adding (0, 0, 1) gives (0, 2, 1.5). In the same
    // way normal 0 is (0, 0, 1) + (0, 0, -2) = (0, 0, -1).
    EXPECT_EQ(delta.vertices[2], Pos(0.f, 2.f, 1.5f));
    EXPECT_EQ(delta.normals[0], Pos(0.f, 0.f, -1.f));
    EXPECT_EQ(delta.normals[1], Pos(0.f, 0.f, 1.f));
    ASSERT_EQ(delta.channels.size(), 1u);
    EXPECT_EQ(delta.channels[0][0], Pos(0.5f, 0.f, 0.f));
    EXPECT_EQ(delta.channels[0][2], Pos(0.f, 1.f, 0.25f));
    // The face and its material 3 come from snapshot 0, since the delta was built without faces.
    ASSERT_EQ(delta.faces.size(), 1u);
    EXPECT_EQ(delta.faces[0].materialId, 3);
}

// Version 1 has no full-snapshot byte: every snapshot after the first is a delta.
TEST(TGeoMeshFileTest, Version1ReadsLaterSnapshotsAsDeltas) {
    // The topology flag keeps the layout's default here, and the test expects the reader to report
    // an unchanging topology for this version.
    TGeoFileLayout layout;
    layout.version = 1;
    layout.header = headerText(1, 2);
    layout.snapshots = {standardSections(fullRecord(oneTriangle(), 1), {0.f, 0.f, 0.f}, {1.f, 2.f, 0.5f}),
                        standardSections(deltaRecord({{1.f, 1.f, 1.f}, {1.f, 1.f, 1.f}, {1.f, 1.f, 1.f}},
                                                     {{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}},
                                                     {{{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}}}, 1),
                                         {1.f, 1.f, 1.f}, {2.f, 3.f, 1.5f})};
    OpenedFile const opened = open(layout.build());
    ASSERT_TRUE(opened.file->isOk()) << opened.file->getErrorDescription().asciiStr();
    EXPECT_FALSE(opened.file->hasChangingTopology());
    RecordingSnapshot snapshot;
    ASSERT_TRUE(opened.file->getAnimationSnapshot(1, snapshot));
    // Corner 2 again: (0, 2, 0.5) + (1, 1, 1) = (1, 3, 1.5).
    EXPECT_EQ(snapshot.vertices[2], Pos(1.f, 3.f, 1.5f));
}

TEST(TGeoMeshFileTest, DeltaAfterRefusedSnapshotZeroIsRefused) {
    TGeoFileLayout layout = threeSnapshots(5);
    TGeoSnapshotData broken = oneTriangle();
    // Three vertices allow the indices 0 to 2, so 3 is one past the end.
    broken.faces[0].vertices = {{0, 1, 3}};
    layout.snapshots[0] = standardSections(fullRecord(broken, 5), {0.f, 0.f, 0.f}, {1.f, 2.f, 0.5f});
    OpenedFile const opened = open(layout.build());
    // Opening succeeds because the faces of a mesh record are not checked until the snapshot is
    // requested.
    ASSERT_TRUE(opened.file->isOk());
    RecordingSnapshot snapshot;
    EXPECT_FALSE(opened.file->getAnimationSnapshot(0, snapshot));
    RecordingSnapshot delta;
    // The delta record itself is sound. It is refused because its base, snapshot 0, cannot be
    // read, and differences without a base give no positions.
    EXPECT_FALSE(opened.file->getAnimationSnapshot(2, delta));
}

TEST(TGeoMeshFileTest, SampledFacesAndChannelsWithoutCoordinates) {
    TGeoSnapshotData data = oneTriangle();
    // A fourth vertex makes index 3, used by the second sample below, a valid one.
    data.vertices.push_back({3.f, 3.f, 3.f});
    // Channel 1 holds no coordinates, channel 2 two.
    data.channels.push_back({});
    data.channels.push_back({{0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}});
    data.faces[0].vertices = {{0, 1, 2}, {1, 2, 3}};
    // There are two index triples for three channels, because the record holds none for a channel
    // without coordinates. The first triple belongs to channel 0 and the second to channel 2,
    // whose two coordinates allow the indices 0 and 1.
    data.faces[0].mapIndices = {{0, 1, 2}, {1, 0, 1}};
    TGeoFace still;
    still.mapIndices = {{2, 1, 0}, {0, 0, 1}};
    still.edges = 0;
    data.faces.push_back(still);

    TGeoFileLayout layout;
    layout.header = headerText(5, 1);
    layout.snapshots = {standardSections(fullRecord(data, 5), {0.f, 0.f, 0.f}, {3.f, 3.f, 3.f})};
    OpenedFile const opened = open(layout.build());
    RecordingSnapshot snapshot;
    ASSERT_TRUE(opened.file->getAnimationSnapshot(0, snapshot));
    ASSERT_EQ(snapshot.faces.size(), 2u);
    ASSERT_EQ(snapshot.channels.size(), 3u);
    EXPECT_TRUE(snapshot.channels[1].empty());

    Io::Triangle const& moving = snapshot.faces[0];
    ASSERT_EQ(moving.vertexIndices.sampleCount(), 2);
    EXPECT_EQ(moving.vertexIndices.sample(1)[2], 3);
    // A sampled index set leaves its static value at -1, so code that forgets to ask isStatic()
    // gets an index that cannot be used.
    EXPECT_EQ(moving.vertexIndices.staticValue()[0], -1);
    EXPECT_TRUE(moving.normalIndices.isStatic());
    ASSERT_EQ(moving.mapCoordIndices.size(), 3);
    // The empty channel keeps its place in the list and is filled with NO_MAP_INDEX. Dropping it
    // would shift channel 2 to position 1.
    EXPECT_EQ(moving.mapCoordIndices[1][0], Io::Triangle::NO_MAP_INDEX);
    EXPECT_EQ(moving.mapCoordIndices[1][2], Io::Triangle::NO_MAP_INDEX);
    EXPECT_EQ(moving.mapCoordIndices[2][0], 1u);

    // The record of the face that follows is read from the right place, and is static again.
    Io::Triangle const& still2 = snapshot.faces[1];
    EXPECT_TRUE(still2.vertexIndices.isStatic());
    EXPECT_EQ(still2.vertexIndices.staticValue()[2], 2);
    EXPECT_EQ(still2.mapCoordIndices[0][0], 2u);
    EXPECT_EQ(still2.mapCoordIndices[2][2], 1u);
    // The test leaves the material of this face at its default. It must come back as 65535 and not
    // as -1, so the 16-bit field is read without a sign.
    EXPECT_EQ(still2.materialId, 0xFFFF);
    EXPECT_FALSE(still2.edgeVisible[0] || still2.edgeVisible[1] || still2.edgeVisible[2]);
}

TEST(TGeoMeshFileTest, ZeroChannelsAreAccepted) {
    TGeoSnapshotData data = oneTriangle();
    data.channels.clear();
    // The index triples go together with the channels, since a face record stores one triple for
    // each channel that has coordinates.
    data.faces[0].mapIndices.clear();
    TGeoFileLayout layout;
    layout.header = headerText(5, 1);
    layout.snapshots = {standardSections(fullRecord(data, 5), {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f})};
    OpenedFile const opened = open(layout.build());
    RecordingSnapshot snapshot;
    ASSERT_TRUE(opened.file->getAnimationSnapshot(0, snapshot));
    EXPECT_EQ(snapshot.getMapChannelCount(), 0);
    // at() throws when no face arrived, which the test framework reports as a failure, whereas
    // operator[] would read outside the vector.
    EXPECT_EQ(snapshot.faces.at(0).mapCoordIndices.size(), 0);
}

// Records that the reader must refuse, each with what is wrong in it.
TEST(TGeoMeshFileTest, RefusesBadRecords) {
    struct Case {
        char const* name;
        std::string record;
    };
    // Starts from a valid triangle and applies one change, so a refusal can be put down to that
    // change.
    auto const record = [](auto&& change) {
        TGeoSnapshotData data = oneTriangle();
        change(data);
        return fullRecord(data, 5);
    };
    // Writes the full-snapshot byte and four 32-bit counts, 17 bytes in all, and nothing behind
    // them. The counts can thus promise any amount of data that the record does not have.
    auto const withCounts = [](std::int32_t vertices, std::int32_t normals, std::int32_t channels, std::int32_t faces) {
        return ByteWriter().put(std::uint8_t(1)).put(vertices).put(normals).put(channels).put(faces).str();
    };
    std::string badMarker = fullRecord(oneTriangle(), 5);
    // The first marker lies behind the full-snapshot byte, the four counts (16 bytes) and three
    // vertices of 12 bytes each, at offset 1 + 16 + 36 = 53. Flipping one bit there damages the
    // marker and leaves the length alone.
    badMarker[1 + 16 + 36] ^= 1;
    std::string negativeSamples = fullRecord(oneTriangle(), 5);
    // The only face is the last thing in the record, so its start is found from the end: 4 + 12 +
    // 4 + 12 + 12 + 2 + 1 = 47 bytes. Its first four bytes are the sample count of the vertex
    // indices.
    std::size_t const firstFace = negativeSamples.size() - (4 + 12 + 4 + 12 + 12 + 2 + 1);
    negativeSamples.replace(firstFace, 4, ByteWriter().put(std::int32_t(-1)).str());
    std::string const full = fullRecord(oneTriangle(), 5);

    // The cases with huge counts need a check against the bytes at hand: 2000000000 vertices of 12
    // bytes would take 24000000000 bytes, which also does not fit in 32 bits. The last case is
    // valid up to the coordinate count of its channel, so it gets past the checks on the first
    // four counts.
    Case const cases[] = {
        {"no faces", record([](TGeoSnapshotData& d) { d.faces.clear(); })},
        {"no vertices", record([](TGeoSnapshotData& d) { d.vertices.clear(); })},
        {"no normals", record([](TGeoSnapshotData& d) { d.normals.clear(); })},
        {"negative channel count", withCounts(3, 3, -1, 1)},
        {"vertex index past the vertices", record([](TGeoSnapshotData& d) { d.faces[0].vertices = {{0, 1, 3}}; })},
        {"negative vertex index", record([](TGeoSnapshotData& d) { d.faces[0].vertices = {{0, -1, 2}}; })},
        {"normal index past the normals", record([](TGeoSnapshotData& d) { d.faces[0].normals = {{0, 1, 3}}; })},
        {"sample index past the vertices", record([](TGeoSnapshotData& d) { d.faces[0].vertices = {{0, 1, 2}, {0, 1, 9}}; })},
        {"map index past the channel", record([](TGeoSnapshotData& d) { d.faces[0].mapIndices = {{0, 1, 3}}; })},
        {"vertices end marker damaged", badMarker},
        {"negative sample count", negativeSamples},
        {"record cut after the last face's material", full.substr(0, full.size() - 1)},
        {"counts the section cannot hold", withCounts(2000000000, 1, 0, 1)},
        {"faces the section cannot hold", withCounts(1, 1, 0, 2000000000)},
        {"coordinates the section cannot hold",
         ByteWriter().append(withCounts(1, 1, 1, 1)).put(1.f).put(1.f).put(1.f).put(TGeo::VERTICES_END_MARKER)
             .put(1.f).put(1.f).put(1.f).put(TGeo::NORMALS_END_MARKER).put(std::int32_t(1000000000)).str()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TGeoFileLayout layout;
        layout.header = headerText(5, 1);
        layout.snapshots = {{{TGeo::MESH_SECTION_TAG, c.record}}};
        OpenedFile const opened = open(layout.build());
        ASSERT_TRUE(opened.file->isOk());
        RecordingSnapshot snapshot;
        EXPECT_FALSE(opened.file->getAnimationSnapshot(0, snapshot));
        // Requests made before the refusal are allowed, such as the 3 vertices of a record whose
        // face is bad. What must not reach the receiver is a count taken unchecked from the file.
        for (int const requested : snapshot.requestedCounts) {
            EXPECT_LT(requested, 1000000) << "allocation asked before the count was checked";
        }
        // A refused record shows in the return value alone; the error description is kept for
        // failures to open the file.
        EXPECT_TRUE(opened.file->getErrorDescription().isEmpty());
    }
}

// The receiver throws std::bad_alloc out of specifyVertices, in the middle of the read. The reader
// has to catch it and return false, because an exception that escaped would fail this test.
TEST(TGeoMeshFileTest, ExhaustedMemoryBecomesARefusal) {
    OpenedFile const opened = open(oneTriangleFile());
    ExhaustedSnapshot snapshot;
    EXPECT_FALSE(opened.file->getAnimationSnapshot(0, snapshot));
}

TEST(TGeoMeshFileTest, SnapshotIndexOutsideTheFileIsRefused) {
    OpenedFile const opened = open(oneTriangleFile());
    // The file has one snapshot, so 1 is the first index past the end and -1 the last one before
    // the start.
    for (int const index : {-1, 1, 1000}) {
        RecordingSnapshot snapshot;
        EXPECT_FALSE(opened.file->getAnimationSnapshot(index, snapshot));
        expectEmptyBox(opened.file->getAnimationSnapshotBBox(index));
        Stack<Pos, HeapAllocator, int> points;
        EXPECT_FALSE(opened.file->getPointCloud(index, points, 1.f));
    }
}

// The number of points is the stored count times the density, rounded down: 10 * 0.25 = 2.5 gives
// 2 and 7 * 0.5 = 3.5 gives 3. Density 0 still succeeds, with no points, because the section
// exists.
TEST(TGeoMeshFileTest, PointCloudReadsThePrefixThatTheDensityAsks) {
    struct Case {
        std::int64_t stored;
        float density;
        int expected;
    };
    for (Case const c : {Case{10, 0.25f, 2}, Case{10, 0.f, 0}, Case{7, 0.5f, 3}, Case{10, 1.f, 10}}) {
        SCOPED_TRACE(testing::Message() << c.stored << " points at density " << c.density);
        TGeoFileLayout layout;
        layout.header = headerText(5, 1);
        layout.snapshots = {standardSections(fullRecord(oneTriangle(), 5), {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, c.stored)};
        OpenedFile const opened = open(layout.build());
        Stack<Pos, HeapAllocator, int> points;
        // A leftover point shows whether the call replaces the contents of the stack or appends to
        // them.
        points.push(Pos(9.f, 9.f, 9.f));
        ASSERT_TRUE(opened.file->getPointCloud(0, points, c.density));
        ASSERT_EQ(points.size(), c.expected);
        for (int i = 0; i < c.expected; ++i) {
            EXPECT_EQ(points[i], Pos(float(i), 2.f * float(i), 3.f * float(i)));
            // The stored fourth component is compared separately, because the comparison of
            // positions does not cover w.
            EXPECT_EQ(points[i].w, 7.f);
        }
    }
}

TEST(TGeoMeshFileTest, PointCloudRefusals) {
    // Without a point-cloud section the stack is emptied.
    OpenedFile const plain = open(oneTriangleFile());
    Stack<Pos, HeapAllocator, int> points;
    points.push(Pos(1.f, 1.f, 1.f));
    EXPECT_FALSE(plain.file->getPointCloud(0, points, 1.f));
    EXPECT_EQ(points.size(), 0);

    // A count far beyond the section's data is refused before any point is kept.
    for (std::int64_t const claimed : {std::int64_t(1) << 40, std::int64_t(-1), std::int64_t(5)}) {
        SCOPED_TRACE(claimed);
        TGeoFileLayout layout;
        layout.header = headerText(5, 1);
        // The payload for two points loses its own 8-byte count and gets the claimed one instead.
        // The data for two points stays, so even a claim of 5 is more than the section holds.
        std::string const cloud = ByteWriter().put(claimed).append(pointCloudPayload(2).substr(8)).str();
        layout.snapshots = {{{TGeo::POINT_CLOUD_SECTION_TAG, cloud}}};
        OpenedFile const opened = open(layout.build());
        EXPECT_FALSE(opened.file->getPointCloud(0, points, 1.f));
        // The stack may still hold points after a refusal, but no more than the two that are
        // really stored. Callers must go by the return value and not by the size.
        EXPECT_LE(points.size(), 2);
    }
}

} // namespace
} // namespace Tessra::Io
