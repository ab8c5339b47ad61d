/*
 * Loads one mesh file into a geometry group without an intermediate copy of the mesh.
 * loadGeometryFile opens the file and hands its reader a MeshSnapshot, whose specify methods grow
 * the group's own arrays and return views for the reader to fill. Triangles are then shifted from
 * file indices to group indices. Map channels must be specified before the triangles that use
 * them, because triangle indices are resolved at once against the channel ranges.
 */
#include "standalone/parsers/MeshSnapshotLoader.h"

#include "base/io/FileSystem.h"
#include "renderer/api/IGeometryGroup.h"
#include "renderer/meshFiles/MeshFile.h"
#include "renderer/scene/PrimitiveData.h"

#include <algorithm>

namespace Tessra {

namespace {

// viewOf reinterprets the normals' storage as Pos, which needs elements of the same size.
static_assert(sizeof(Dir) == sizeof(Pos), "normals are handed to mesh readers as position views");

template <typename T>
void growTo(Stack<T>& items, std::int32_t const size) {
    // Growing at least twofold keeps many small appends cheap: with capacity 100, size 101
    // reserves 200 and size 500 reserves 500.
    if (size > items.capacity()) {
        items.reserve(std::max(2 * items.capacity(), size));
    }
    items.setSize(size);
}

// The view starts at the storage's current address, so one taken before a growth that moves the
// storage must be fetched again.
template <typename T>
Io::MeshVariable viewOf(Stack<T>& items, std::int32_t const first, std::int32_t const count) {
    if (count < 1) {
        return {};
    }
    return Io::MeshVariable::over(reinterpret_cast<Pos*>(items.data() + first), count);
}

IndexTriplet offset(IndexTriplet const& indices, std::int32_t const base) noexcept {
    return {indices[0] + base, indices[1] + base, indices[2] + base};
}

// Shifts the static indices and each sample alike, so that every sample refers to the same
// appended data.
template <typename Target, typename Source>
void copyOffset(Target& target, Source const& source, std::int32_t const base) {
    target.staticValue() = offset(source.staticValue(), base);
    target.samples().resize(source.sampleCount(), false);
    for (int k = 0; k < source.sampleCount(); ++k) {
        target.sample(k) = offset(source.sample(k), base);
    }
}

} // namespace

// The bases are fixed here, so nothing else may add vertices or normals to the group while this
// receiver is in use.
MeshSnapshot::MeshSnapshot(IGeometryGroup& group)
    : mGroup(group), mVertexBase(group.getVertices().size()), mNormalBase(group.getNormals().size()) {}

Io::MeshVariable MeshSnapshot::specifyVertices(int const count) {
    mVertexCount = std::max(count, 0);
    // The size is counted from the fixed base, so a repeated call resizes this file's block
    // instead of appending another.
    growTo(mGroup.getVertices(), mVertexBase + mVertexCount);
    return getVertices();
}

Io::MeshVariable MeshSnapshot::specifyNormals(int const count) {
    mNormalCount = std::max(count, 0);
    growTo(mGroup.getNormals(), mNormalBase + mNormalCount);
    return getNormals();
}

Io::MeshVariable MeshSnapshot::specifyMapCoords(int const channel, int const count) {
    if (channel < 0) {
        return {};
    }
    if (channel >= mChannelRanges.size()) {
        mChannelRanges.resize(channel + 1);
        // The group's channel count is only ever raised, so a file with fewer channels leaves it
        // as it is.
        if (mGroup.getMapChannelCount() < channel + 1) {
            mGroup.setMapChannelCount(channel + 1);
        }
    }
    Stack<Pos>& coordinates = mGroup.getMapCoords();
    std::int32_t const first = coordinates.size();
    std::int32_t const added = std::max(count, 0);
    // All channels share one stack, each as a block starting at its current end: with 10
    // coordinates held, channels of 4 and 6 get {10, 4} and {14, 6}.
    mChannelRanges[channel] = {first, added};
    growTo(coordinates, first + added);
    return getMapCoords(channel);
}

Io::MeshVariable MeshSnapshot::getVertices() {
    return viewOf(mGroup.getVertices(), mVertexBase, mVertexCount);
}

Io::MeshVariable MeshSnapshot::getNormals() {
    return viewOf(mGroup.getNormals(), mNormalBase, mNormalCount);
}

Io::MeshVariable MeshSnapshot::getMapCoords(int const channel) {
    if (channel < 0 || channel >= mChannelRanges.size()) {
        return {};
    }
    return viewOf(mGroup.getMapCoords(), mChannelRanges[channel].first, mChannelRanges[channel].second);
}

int MeshSnapshot::getMapChannelCount() const {
    return mChannelRanges.size();
}

// The position in the group's map coordinates of one corner in one channel. A channel this file
// does not have reads the file's last channel; an index without a coordinate reads the channel's
// first one.
std::int32_t MeshSnapshot::mapIndexEntry(Io::Triangle const& face, int const corner, int const channel) const {
    // At least one channel must exist, or this would be -1; specifyTriangle checks that first.
    int const fileChannel = std::min(channel, mChannelRanges.size() - 1);
    std::pair<std::int32_t, std::int32_t> const& range = mChannelRanges[fileChannel];
    std::uint32_t const index =
        fileChannel < face.mapCoordIndices.size() ? face.mapCoordIndices[fileChannel][corner] : 0;
    // With range {10, 4}, index 2 gives 12, while index 7 is out of range and gives 10.
    return range.first + (index < std::uint32_t(range.second) ? std::int32_t(index) : 0);
}

void MeshSnapshot::specifyTriangle(Io::Triangle const& face) {
    TriangleData triangle;
    triangle.edgeFlags = face.edgeVisible;
    copyOffset(triangle.vertexIndices, face.vertexIndices, mVertexBase);
    copyOffset(triangle.normalIndices, face.normalIndices, mNormalBase);
    triangle.materialId = face.materialId;
    int const channels = std::max(mGroup.getMapChannelCount(), 0);
    if (mChannelRanges.size() == 0 || channels == 0) {
        // Without map coordinates no indices are pushed, and -1 marks each corner as having none.
        triangle.mapIndexBase = {-1, -1, -1};
    } else {
        Stack<std::int32_t>& indices = mGroup.getMapCoordIndices();
        std::int32_t const start = indices.size();
        // Indices are stored corner by corner with one entry per group channel, not per file
        // channel. With 2 channels and start 12, the corners begin at 12, 14 and 16.
        for (int corner = 0; corner < 3; ++corner) {
            for (int channel = 0; channel < channels; ++channel) {
                indices.push(mapIndexEntry(face, corner, channel));
            }
        }
        triangle.mapIndexBase = {start, start + channels, start + 2 * channels};
    }
    triangle.primitiveId = mNextPrimitiveId++;
    mGroup.addPrimitive(triangle);
}

void loadGeometryFile(XmlParserBase& parser, IGeometryGroup* const group) {
    AutoPtr<Io::Abstract::MeshFile> const file = Io::Abstract::MeshFile::create(parser.file(), parser.vfs());
    if (!file || !file->isOk()) {
        // Without a file system the file counts as missing. `file` is dereferenced below, so this
        // code relies on a fatal problem not returning.
        bool const exists = parser.vfs() && parser.vfs()->fileExists(parser.file());
        parser.reportProblem(true, exists ? String("Invalid format") : String("File does not exist/is not accessible"));
    }
    if (file->getAnimationSnapshotCount() > 1) {
        parser.reportProblem(false, String("number of snapshots exceeds one"));
    }
    MeshSnapshot receiver(*group);
    if (!file->getAnimationSnapshot(0, receiver)) {
        parser.reportProblem(true, String("Could not load geometry file"));
    }
}

} // namespace Tessra
