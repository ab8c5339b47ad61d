/*
 * Runs the same checks on the OBJ, TBin, TMesh and zipped TMesh readers, once per format. Each
 * test gets its bytes from legacyQuadFile() and a reader over them from legacyReader(). The
 * expectations hold for the quad in every format; edges and materials, which differ between
 * formats, are left to the tests of the single formats.
 */
#include "tests/renderer/meshFiles/LegacyReaderFixture.h"

#include <gtest/gtest.h>

namespace Tessra::Io::Testing {
namespace {

class LegacyMeshFileTest : public ::testing::TestWithParam<LegacyFormat> {};

TEST_P(LegacyMeshFileTest, AnswersAsOneStaticSnapshotWithoutNamesOrScale) {
    std::string const bytes = legacyQuadFile(GetParam());
    AutoPtr<Abstract::MeshFile> const reader = legacyReader(GetParam(), bytes);

    EXPECT_TRUE(reader->isOk());
    EXPECT_EQ(reader->getAnimationSnapshotCount(), 1);
    EXPECT_EQ(reader->getAnimationTimeStart(), 0);
    EXPECT_EQ(reader->getTimePerAnimationSnapshot(), 0);
    EXPECT_EQ(reader->getScale(), 0.f);
    EXPECT_FALSE(reader->hasChangingTopology());
    EXPECT_TRUE(reader->getObjectName().isEmpty());
    EXPECT_TRUE(reader->getMaterialName().isEmpty());
    EXPECT_TRUE(reader->getErrorDescription().isEmpty());

    // The list starts with one point, so the test also shows that a refused call neither clears
    // nor extends the caller's points.
    Stack<Pos, HeapAllocator, int> points;
    points.push(Pos(1.f, 2.f, 3.f));
    EXPECT_FALSE(reader->getPointCloud(0, points, 1.f));
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0], Pos(1.f, 2.f, 3.f));
}

TEST_P(LegacyMeshFileTest, DeliversSnapshotZeroOnlyAndItsBox) {
    std::string const bytes = legacyQuadFile(GetParam());
    AutoPtr<Abstract::MeshFile> const reader = legacyReader(GetParam(), bytes);

    RecordingSnapshot snapshot;
    EXPECT_TRUE(reader->getAnimationSnapshot(0, snapshot));
    EXPECT_EQ(snapshot.faces.size(), 2u);
    BoundingBox<Pos> const box = reader->getAnimationSnapshotBBox(0);
    // Taken per axis over the four vertices: x runs from -0.5 to 1, y from 0 to 2, z from 0 to 3.
    // Neither corner is itself a vertex.
    EXPECT_EQ(box.minimum, Pos(-0.5f, 0.f, 0.f));
    EXPECT_EQ(box.maximum, Pos(1.f, 2.f, 3.f));

    // Below the only valid index, just past it, and further out. The refusal has to come before
    // the snapshot is asked to hold anything.
    for (int const index : {-1, 1, 5}) {
        RecordingSnapshot other;
        EXPECT_FALSE(reader->getAnimationSnapshot(index, other)) << index;
        EXPECT_TRUE(other.requestedCounts.empty()) << index;
        EXPECT_TRUE(reader->getAnimationSnapshotBBox(index).isEmpty()) << index;
    }
}

TEST_P(LegacyMeshFileTest, MissingFileIsOkButRefusesEverySnapshot) {
    // nullptr selects the pointer overload, which adds no file to the file system.
    AutoPtr<Abstract::MeshFile> const reader = legacyReader(GetParam(), nullptr);

    EXPECT_TRUE(reader->isOk());
    RecordingSnapshot snapshot;
    EXPECT_FALSE(reader->getAnimationSnapshot(0, snapshot));
    BoundingBox<Pos> const box = reader->getAnimationSnapshotBBox(0);
    EXPECT_EQ(box, emptyMeshBox());
    EXPECT_TRUE(reader->getErrorDescription().isEmpty());
}

TEST_P(LegacyMeshFileTest, RunningOutOfMemoryRefusesTheSnapshot) {
    std::string const bytes = legacyQuadFile(GetParam());
    AutoPtr<Abstract::MeshFile> const reader = legacyReader(GetParam(), bytes);

    ExhaustedSnapshot snapshot;
    EXPECT_FALSE(reader->getAnimationSnapshot(0, snapshot));
}

TEST_P(LegacyMeshFileTest, SavingThrowsTheStopException) {
    std::string const bytes = legacyQuadFile(GetParam());
    AutoPtr<Abstract::MeshFile> const reader = legacyReader(GetParam(), bytes);

    try {
        reader->save(*reader);
        FAIL() << "save returned";
    } catch (Exception const& error) {
        EXPECT_TRUE(error.getMessage().startsWith("STOP@"));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LegacyMeshFileTest,
                         ::testing::Values(LegacyFormat::OBJ, LegacyFormat::TBIN, LegacyFormat::TMESH, LegacyFormat::TZMESH),
                         [](::testing::TestParamInfo<LegacyFormat> const& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // the dot must go: in "mesh.obj" it is at 4, and substr(5) gives
                             // "obj".
                             std::string name = fileName(info.param);
                             return name.substr(name.find('.') + 1);
                         });

} // namespace
} // namespace Tessra::Io::Testing
