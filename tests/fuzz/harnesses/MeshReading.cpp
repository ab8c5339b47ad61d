/*
 * Serves the given bytes from a file system in memory, opens them as a mesh file and asks for the
 * snapshots one after another. Each snapshot that is delivered is recorded and handed to a check,
 * which throws a Finding at the first face index outside the recorded arrays. The box and the
 * point cloud are asked for even when the snapshot was not delivered, and their results are
 * dropped, so for them only the reading itself is exercised.
 */
#include "tests/fuzz/harnesses/MeshReading.h"

#include "renderer/meshFiles/MeshFile.h"
#include "tests/fuzz/harnesses/Finding.h"
#include "tests/renderer/meshFiles/MemoryVfs.h"
#include "tests/renderer/meshFiles/RecordingSnapshot.h"

namespace Tessra::Fuzzing {

namespace {

// The density of the point clouds asked for: half the points the file keeps.
constexpr float POINT_CLOUD_DENSITY = 0.5f;

// A snapshot a reader delivered: every index of its faces lies inside the arrays it delivered.
class SnapshotCheck {
public:
    // Keeps a reference to the snapshot, which must therefore outlive the check.
    SnapshotCheck(Io::Testing::RecordingSnapshot const& snapshot, int const index)
        : mSnapshot(snapshot), mIndex(index) {}

    void expectFacesInside() const {
        for (std::size_t f = 0; f < mSnapshot.faces.size(); ++f) {
            Io::Triangle const& face = mSnapshot.faces[f];
            expectInside(face.vertexIndices, mSnapshot.vertices.size(), f, "vertex");
            expectInside(face.normalIndices, mSnapshot.normals.size(), f, "normal");
            for (int c = 0; c < face.mapCoordIndices.size(); ++c) {
                // A channel that the face names but the snapshot did not deliver counts as having
                // 0 coordinates, so only NO_MAP_INDEX passes for it.
                std::size_t const count = std::size_t(c) < mSnapshot.channels.size() ? mSnapshot.channels[c].size() : 0;
                for (int k = 0; k < 3; ++k) {
                    std::uint32_t const index = face.mapCoordIndices[c][k];
                    expect(index == Io::Triangle::NO_MAP_INDEX || index < count,
                           where(f) + "mapping index " + std::to_string(index) + " lies outside the " +
                               std::to_string(count) + " coordinates of channel " + std::to_string(c));
                }
            }
        }
    }

private:
    std::string where(std::size_t const face) const {
        return "snapshot " + std::to_string(mIndex) + ", face " + std::to_string(face) + ": ";
    }

    // Every triple of the indices that a receiver reads lies inside `count` items: the still one of a
    // face that does not move, each motion sample's of one that does.
    void expectInside(Io::MeshIndexTriple const& indices, std::size_t const count, std::size_t const face,
                      char const* const what) const {
        // Without motion samples the loop runs once, with sample -1 standing for the still triple;
        // with 3 samples it runs for 0, 1 and 2 and leaves the still triple alone.
        for (int sample = indices.sampleCount() > 0 ? 0 : -1; sample < indices.sampleCount(); ++sample) {
            auto const& triple = sample < 0 ? indices.staticValue() : indices.sample(sample);
            for (int k = 0; k < 3; ++k) {
                int const index = triple[k];
                // With a count of 4 the indices 0 to 3 pass, while -1 and 4 do not; with an empty
                // array no index passes.
                expect(index >= 0 && std::size_t(index) < count,
                       where(face) + what + " index " + std::to_string(index) + " lies outside the " +
                           std::to_string(count) +
                           (sample < 0 ? std::string() : " of motion sample " + std::to_string(sample)));
            }
        }
    }

    Io::Testing::RecordingSnapshot const& mSnapshot;
    int const mIndex;
};

} // namespace

bool readMeshFile(std::string const& name, std::string bytes) {
    SharedPtr<Io::Testing::MemoryVfs> const files = Io::Testing::vfsWithFile(name, std::move(bytes));
    AutoPtr<Io::Abstract::MeshFile> const file = Io::Abstract::MeshFile::create(
        FilePath(String(name.c_str())), SharedPtr<Io::Abstract::VirtualFileSystem>(files));
    bool firstRead = false;
    int const count = file->getAnimationSnapshotCount();
    // For a count of 3 this asks for -1, 0, 1, 2 and 3, so the first and last numbers are outside
    // the file's range; for a count of 0 it still asks for -1 and 0.
    for (int i = -1; i <= count; ++i) {
        // A new recording for each number keeps the indices of one snapshot from being checked
        // against arrays left by another.
        Io::Testing::RecordingSnapshot snapshot;
        if (file->getAnimationSnapshot(i, snapshot)) {
            SnapshotCheck(snapshot, i).expectFacesInside();
            firstRead = firstRead || i == 0;
        }
        file->getAnimationSnapshotBBox(i);
        Stack<Pos, HeapAllocator, int> points;
        file->getPointCloud(i, points, POINT_CLOUD_DENSITY);
    }
    return firstRead;
}

} // namespace Tessra::Fuzzing
