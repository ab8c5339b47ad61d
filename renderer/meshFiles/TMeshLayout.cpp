/*
 * Parses the TMesh layout in one forward pass, from the header through vertices, normals and
 * mapping channels to the faces. Data goes to the receiver as it is read, so a false result can
 * leave a snapshot partly filled. The counts from the header size each block and bound the face
 * indices; the snapshot and the box reader share that header check.
 */
#include "renderer/meshFiles/TMeshLayout.h"

#include "base/common/Array.h"

namespace Tessra::Io::Detail {

namespace {

constexpr std::int64_t POSITION_SIZE = 12;
// Vertex and normal triples, material id and edge flags.
constexpr std::int64_t FACE_BASE_SIZE = 27;

struct Counts {
    std::int32_t vertices = 0;
    std::int32_t normals = 0;
    std::int32_t channels = 0;
    std::int32_t faces = 0;
};

// Reads the start marker and the counts; false when the marker is wrong or a count is out of range
// or cannot fit in the data that follows.
bool readHeader(BoundedReader& reader, Counts& counts) {
    if (reader.get<std::uint32_t>() != TMESH_START_MARKER) {
        return false;
    }
    counts.vertices = reader.get<std::int32_t>();
    counts.normals = reader.get<std::int32_t>();
    counts.channels = reader.get<std::int32_t>();
    counts.faces = reader.get<std::int32_t>();
    // Tested before anything is sized from the counts. The face size is a lower bound: 2 triples
    // of 3 four-byte indices, a 2-byte material id and 1 byte of edge flags make 27. A channel
    // takes at least its 4-byte size field.
    return counts.vertices >= 1 && counts.normals >= 1 && counts.channels >= 0 && counts.faces >= 1 &&
           reader.fits(counts.vertices, POSITION_SIZE) && reader.fits(counts.normals, POSITION_SIZE) &&
           reader.fits(counts.channels, 4) && reader.fits(counts.faces, FACE_BASE_SIZE);
}

// Reads all three indices even after a bad one, so the reader still stands at the next field.
bool readTriple(BoundedReader& reader, IndexTriplet& triple, std::int32_t const count) {
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
        triple[k] = reader.get<std::int32_t>();
        valid = valid && indexIn(triple[k], count);
    }
    return valid;
}

} // namespace

bool readTMeshSnapshot(BoundedReader& reader, Abstract::MeshSnapshot& snapshot) {
    Counts counts;
    if (!readHeader(reader, counts)) {
        return false;
    }
    reader.readPositions(counts.vertices, snapshot.specifyVertices(counts.vertices));
    if (reader.get<std::uint32_t>() != TMESH_VERTICES_END_MARKER) {
        return false;
    }
    reader.readPositions(counts.normals, snapshot.specifyNormals(counts.normals));
    if (reader.get<std::uint32_t>() != TMESH_NORMALS_END_MARKER) {
        return false;
    }
    // The sizes are kept because the face records depend on them: an empty channel stores no
    // indices there.
    Array<std::int32_t> channelSizes(counts.channels);
    for (std::int32_t c = 0; c < counts.channels; ++c) {
        std::int32_t const size = reader.get<std::int32_t>();
        if (!reader.fits(size, POSITION_SIZE)) {
            return false;
        }
        channelSizes[c] = size;
        reader.readPositions(size, snapshot.specifyMapCoords(c, size));
    }
    if (reader.get<std::uint32_t>() != TMESH_MAPPING_END_MARKER) {
        return false;
    }

    Triangle face;
    // One Triangle serves all faces, since each pass of the loop overwrites its fields.
    face.mapCoordIndices.setSize(counts.channels);
    for (std::int32_t f = 0; f < counts.faces; ++f) {
        bool valid = readTriple(reader, face.vertexIndices.staticValue(), counts.vertices);
        // The call stands left of && so that the normal indices are consumed even when a vertex
        // index was bad.
        valid = readTriple(reader, face.normalIndices.staticValue(), counts.normals) && valid;
        for (std::int32_t c = 0; c < counts.channels; ++c) {
            MapIndexTriple& triple = face.mapCoordIndices[c];
            for (int k = 0; k < 3; ++k) {
                // With channel sizes 8 and 0, a face stores 12 bytes for the first channel and
                // none for the second, 39 in all.
                triple[k] = channelSizes[c] > 0 ? reader.get<std::uint32_t>() : Triangle::NO_MAP_INDEX;
                // The comparison is unsigned, so a stored -1 reads as 4294967295 and fails it.
                valid = valid && (channelSizes[c] == 0 || triple[k] < std::uint32_t(channelSizes[c]));
            }
        }
        face.materialId = reader.get<std::uint16_t>();
        std::uint8_t const edges = reader.get<std::uint8_t>();
        for (int k = 0; k < 3; ++k) {
            // Bit k belongs to edge k: a value of 5 shows edges 0 and 2 and hides edge 1.
            face.edgeVisible[k] = (edges & (1u << k)) != 0;
        }
        if (!valid) {
            return false;
        }
        snapshot.specifyTriangle(face);
    }
    return reader.get<std::uint32_t>() == TMESH_END_MARKER;
}

BoundingBox<Pos> readTMeshBox(BoundedReader& reader) {
    Counts counts;
    if (!readHeader(reader, counts)) {
        return emptyMeshBox();
    }
    // Nothing after the vertex positions is read, so damage further on does not change the box.
    return reader.readPositions(counts.vertices, MeshVariable());
}

} // namespace Tessra::Io::Detail
