#include "renderer/meshFiles/TGeoMeshFile.h"

#include "renderer/meshFiles/TGeoFormat.h"
#include "renderer/meshFiles/TGeoInputStream.h"
#include "renderer/meshFiles/TGeoRecordReader.h"

#include <algorithm>
#include <climits>
#include <new>

namespace Tessra::Io {

namespace {

using Detail::TGeoRecordReader;

// Deflate inflates at most 1032 bytes from one; the slack covers the stream's fixed overhead.
constexpr std::int64_t MAX_INFLATE_RATIO = 1032;
constexpr std::int64_t INFLATE_SLACK = 1024;

// Smallest face records: two index triples, material id and edge flags, plus the two sample counts
// of the sampled record.
constexpr std::int64_t FIXED_FACE_MIN_SIZE = 12 + 12 + 2 + 1;
constexpr std::int64_t SAMPLED_FACE_MIN_SIZE = FIXED_FACE_MIN_SIZE + 4 + 4;

Exception badRecord() {
    return Exception("TGeoMeshFile::readMeshData() failed.");
}

void expectMarker(TGeoRecordReader& reader, std::uint32_t const marker) {
    if (reader.get<std::uint32_t>() != marker) {
        throw badRecord();
    }
}

std::int64_t streamSize(SeekableBinaryInputStream& stream) {
    stream.seekg(0, SeekOrigin::End);
    return stream.tellg();
}

// A view that holds at least count elements, as the receiver must give for a count of 1 or more.
void checkView(MeshVariable const& view, std::int32_t const count) {
    if (count > 0 && (view.data == nullptr || view.count < count)) {
        throw badRecord();
    }
}

void readIndex(TGeoRecordReader& reader, std::int32_t& target, std::int32_t const arraySize) {
    std::int32_t const index = reader.get<std::int32_t>();
    if (index < 0 || index >= arraySize) {
        throw badRecord();
    }
    target = index;
}

void readTriple(TGeoRecordReader& reader, IndexTriplet& triple, std::int32_t const arraySize) {
    for (int k = 0; k < 3; ++k) {
        readIndex(reader, triple[k], arraySize);
    }
}

// The fixed record holds one triple; the sampled record a count less one and that many triples.
void readIndexTriples(TGeoRecordReader& reader, MeshIndexTriple& indices, std::int32_t const arraySize, bool const sampled) {
    std::int32_t const samplesLessOne = sampled ? reader.get<std::int32_t>() : 0;
    if (samplesLessOne < 0) {
        throw badRecord();
    }
    if (samplesLessOne == 0) {
        indices.samples().dealloc();
        readTriple(reader, indices.staticValue(), arraySize);
        return;
    }
    std::int64_t const samples = std::int64_t(samplesLessOne) + 1;
    if (!reader.canDeliver(samples, 12) || samples > INT_MAX) {
        throw badRecord();
    }
    indices.staticValue() = IndexTriplet(-1, -1, -1);
    indices.samples().resize(std::int32_t(samples), false);
    for (IndexTriplet& triple : indices.samples()) {
        readTriple(reader, triple, arraySize);
    }
}

} // namespace

std::int64_t TGeoMeshFile::payloadLimit(SectionEntry const& section, std::int64_t const fileSize) const {
    // A kind 'B' file gives no size: its data runs to the end of the file.
    std::int64_t const stored = mKind == TGeo::KIND_SINGLE_SNAPSHOT ? fileSize - section.offset : section.size;
    if (!mCompressed) {
        return stored;
    }
    return stored > (LLONG_MAX - INFLATE_SLACK) / MAX_INFLATE_RATIO ? LLONG_MAX : stored * MAX_INFLATE_RATIO + INFLATE_SLACK;
}

template <typename Read>
auto TGeoMeshFile::readSection(SectionEntry const& section, Read&& read) const {
    AutoPtr<SeekableBinaryInputStream> const file = mVfs->openForReading(mPath);
    std::int64_t const fileSize = streamSize(*file);
    file->seekg(section.offset, SeekOrigin::Begin);
    TGeoInputStream input(*file, mCompressed);
    TGeoRecordReader reader(input, payloadLimit(section, fileSize));
    return read(reader);
}

TGeoMeshFile::SectionEntry const* TGeoMeshFile::findSection(int const snapshot, int const tag) const {
    if (!isSnapshotIndex(snapshot)) {
        return nullptr;
    }
    for (SectionEntry const& section : mSampleMetadata[snapshot].sections) {
        if (section.tag == tag) {
            return &section;
        }
    }
    return nullptr;
}

bool TGeoMeshFile::hasSection(int const snapshot, int const tag) const {
    return findSection(snapshot, tag) != nullptr;
}

bool TGeoMeshFile::seekSection(SeekableBinaryInputStream& stream, int const snapshot, int const tag) const {
    SectionEntry const* const section = findSection(snapshot, tag);
    if (section == nullptr) {
        return false;
    }
    stream.seekg(section->offset, SeekOrigin::Begin);
    return true;
}

void TGeoMeshFile::writeTag(SeekableBinaryOutputStream& stream, int const tag) const {
    std::int32_t const value = tag;
    stream.write(&value, sizeof(value));
}

bool TGeoMeshFile::getAnimationSnapshot(int const index, Abstract::MeshSnapshot& snapshot) const {
    if (!isOk()) {
        return false;
    }
    SectionEntry const* const section = findSection(index, TGeo::MESH_SECTION_TAG);
    if (section == nullptr) {
        return false;
    }
    try {
        return readSection(*section, [&](TGeoRecordReader& reader) -> bool {
            readMeshData(reader, index, snapshot);
            return true;
        });
    } catch (Exception const&) {
        return false;
    } catch (std::bad_alloc const&) {
        return false;
    }
}

void TGeoMeshFile::readMeshData(TGeoRecordReader& reader, int const index, Abstract::MeshSnapshot& snapshot) const {
    if (mKind == TGeo::KIND_SINGLE_SNAPSHOT) {
        expectMarker(reader, TGeo::SNAPSHOT_MARKER);
    }
    std::uint8_t const full = mVersion >= TGeo::FIRST_VERSION_WITH_FULL_SNAPSHOT_FLAG ? reader.get<std::uint8_t>() : 0;
    if (index != 0 && full == 0) {
        readDeltaRecord(reader, snapshot);
    } else {
        readFullRecord(reader, snapshot);
    }
}

void TGeoMeshFile::readDeltaRecord(TGeoRecordReader& reader, Abstract::MeshSnapshot& snapshot) const {
    if (!getAnimationSnapshot(0, snapshot)) {
        throw badRecord();
    }
    reader.addPositions(snapshot.getVertices());
    expectMarker(reader, TGeo::VERTICES_END_MARKER);
    reader.addPositions(snapshot.getNormals());
    expectMarker(reader, TGeo::NORMALS_END_MARKER);
    int const channels = snapshot.getMapChannelCount();
    for (int c = 0; c < channels; ++c) {
        reader.addPositions(snapshot.getMapCoords(c));
    }
    expectMarker(reader, TGeo::MAPPING_END_MARKER);
}

void TGeoMeshFile::readFullRecord(TGeoRecordReader& reader, Abstract::MeshSnapshot& snapshot) const {
    std::int32_t const vertexCount = reader.get<std::int32_t>();
    std::int32_t const normalCount = reader.get<std::int32_t>();
    std::int32_t const channelCount = reader.get<std::int32_t>();
    std::int32_t const faceCount = reader.get<std::int32_t>();
    if (vertexCount < 1 || normalCount < 1 || channelCount < 0 || faceCount < 1) {
        throw badRecord();
    }
    bool const sampled = mVersion >= TGeo::FIRST_VERSION_WITH_SAMPLED_FACES;
    std::int64_t const leastSize = 12 * (std::int64_t(vertexCount) + normalCount) + 4 * std::int64_t(channelCount) + 12 +
                                   faceCount * (sampled ? SAMPLED_FACE_MIN_SIZE : FIXED_FACE_MIN_SIZE);
    if (!reader.canDeliver(leastSize, 1)) {
        throw badRecord();
    }

    MeshVariable const vertices = snapshot.specifyVertices(vertexCount);
    checkView(vertices, vertexCount);
    reader.readPositions(vertices, vertexCount);
    expectMarker(reader, TGeo::VERTICES_END_MARKER);

    MeshVariable const normals = snapshot.specifyNormals(normalCount);
    checkView(normals, normalCount);
    reader.readPositions(normals, normalCount);
    expectMarker(reader, TGeo::NORMALS_END_MARKER);

    Stack<std::int32_t> coordinateCounts;
    coordinateCounts.setSize(channelCount);
    for (std::int32_t c = 0; c < channelCount; ++c) {
        std::int32_t const count = reader.get<std::int32_t>();
        if (!reader.canDeliver(count, 12)) {
            throw badRecord();
        }
        MeshVariable const coordinates = snapshot.specifyMapCoords(c, count);
        checkView(coordinates, count);
        reader.readPositions(coordinates, count);
        coordinateCounts[c] = count;
    }
    expectMarker(reader, TGeo::MAPPING_END_MARKER);

    Io::Triangle face;
    face.mapCoordIndices.setSize(channelCount);
    for (std::int32_t f = 0; f < faceCount; ++f) {
        readIndexTriples(reader, face.vertexIndices, vertexCount, sampled);
        readIndexTriples(reader, face.normalIndices, normalCount, sampled);
        for (std::int32_t c = 0; c < channelCount; ++c) {
            MapIndexTriple& triple = face.mapCoordIndices[c];
            std::uint32_t const count = std::uint32_t(coordinateCounts[c]);
            for (int k = 0; k < 3; ++k) {
                if (count == 0) {
                    triple[k] = Io::Triangle::NO_MAP_INDEX;
                    continue;
                }
                triple[k] = reader.get<std::uint32_t>();
                // Faces written with fewer map triples than channels carry NO_MAP_INDEX there.
                if (triple[k] >= count && triple[k] != Io::Triangle::NO_MAP_INDEX) {
                    throw badRecord();
                }
            }
        }
        face.materialId = reader.get<std::uint16_t>();
        std::uint8_t const edges = reader.get<std::uint8_t>();
        for (int k = 0; k < 3; ++k) {
            face.edgeVisible[k] = ((edges >> k) & 1) != 0;
        }
        snapshot.specifyTriangle(face);
    }
}

BoundingBox<Pos> TGeoMeshFile::getAnimationSnapshotBBox(int const index) const {
    BoundingBox<Pos> box = emptyMeshBox();
    if (!isOk()) {
        return box;
    }
    bool const single = mKind == TGeo::KIND_SINGLE_SNAPSHOT;
    SectionEntry const* const section = findSection(index, single ? TGeo::MESH_SECTION_TAG : TGeo::BBOX_SECTION_TAG);
    if (section == nullptr) {
        return box;
    }
    try {
        return readSection(*section, [&](TGeoRecordReader& reader) -> BoundingBox<Pos> {
            if (!single) {
                box.minimum.x = reader.get<float>();
                box.minimum.y = reader.get<float>();
                box.minimum.z = reader.get<float>();
                box.maximum.x = reader.get<float>();
                box.maximum.y = reader.get<float>();
                box.maximum.z = reader.get<float>();
                return box;
            }
            // A kind 'B' file has no box section: the box comes from the record's vertices.
            expectMarker(reader, TGeo::SNAPSHOT_MARKER);
            if (mVersion >= TGeo::FIRST_VERSION_WITH_FULL_SNAPSHOT_FLAG) {
                reader.get<std::uint8_t>();
            }
            std::int32_t const vertexCount = reader.get<std::int32_t>();
            std::int32_t const normalCount = reader.get<std::int32_t>();
            std::int32_t const channelCount = reader.get<std::int32_t>();
            std::int32_t const faceCount = reader.get<std::int32_t>();
            if (vertexCount < 1 || normalCount < 1 || channelCount < 0 || faceCount < 1) {
                return emptyMeshBox();
            }
            for (std::int32_t i = 0; i < vertexCount; ++i) {
                float const x = reader.get<float>();
                float const y = reader.get<float>();
                float const z = reader.get<float>();
                box.minimum.x = std::min(box.minimum.x, x);
                box.minimum.y = std::min(box.minimum.y, y);
                box.minimum.z = std::min(box.minimum.z, z);
                box.maximum.x = std::max(box.maximum.x, x);
                box.maximum.y = std::max(box.maximum.y, y);
                box.maximum.z = std::max(box.maximum.z, z);
            }
            return box;
        });
    } catch (Exception const&) {
        return emptyMeshBox();
    } catch (std::bad_alloc const&) {
        return emptyMeshBox();
    }
}

bool TGeoMeshFile::getPointCloud(int const index, Stack<Pos, HeapAllocator, int>& points, float const density) const {
    points.clear();
    if (!isOk()) {
        return false;
    }
    SectionEntry const* const section = findSection(index, TGeo::POINT_CLOUD_SECTION_TAG);
    if (section == nullptr) {
        return false;
    }
    try {
        return readSection(*section, [&](TGeoRecordReader& reader) -> bool {
            std::uint64_t const stored = reader.get<std::uint64_t>();
            double const wanted = double(stored) * double(density);
            // The section cannot hold more points than its data bytes allow.
            if (!(wanted < double(INT_MAX))) {
                return false;
            }
            std::int32_t const count = wanted > 0.0 ? std::int32_t(wanted) : 0;
            if (!reader.canDeliver(count, TGeo::POINT_SIZE)) {
                return false;
            }
            points.reserve(count);
            for (std::int32_t i = 0; i < count; ++i) {
                points.push(reader.get<Pos>());
            }
            return true;
        });
    } catch (Exception const&) {
        return false;
    } catch (std::bad_alloc const&) {
        return false;
    }
}

} // namespace Tessra::Io
