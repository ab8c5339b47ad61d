/*
 * Writes a mesh as a TGeo file: the opening with its header text and a zeroed offset table, then
 * the snapshots one after another, and last the real table and topology flag over the
 * placeholders. The first snapshot is kept in mFirst for the whole run, since later ones are
 * compared with it and may be stored as differences from it. Each snapshot is a run of tagged
 * sections closed by an end marker, which is the layout readSectionDirectory walks through.
 */
#include "renderer/meshFiles/TGeoWriter.h"

#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "renderer/meshFiles/TGeoFormat.h"
#include "renderer/meshFiles/TGeoRecordChoice.h"
#include "renderer/meshFiles/TGeoSectionWriter.h"

#include <cstring>
#include <limits>

namespace Tessra::Io::Detail {

namespace {

String line(char const* const tag, String const& value) {
    return String(tag) + value + String("\n");
}

String sizeText(float const x, float const y, float const z) {
    return toStr(x) + String(" ") + toStr(y) + String(" ") + toStr(z);
}

template <typename T>
void writeValue(SeekableBinaryOutputStream& file, T const& value) {
    file.write(&value, sizeof(T));
}

// The leading number is the count of triples after the first. A static face gives 0 and one
// triple; a face with three motion samples gives 2 and three triples.
void putIndices(TGeoSectionWriter& section, MeshIndexTriple const& indices) {
    auto const putTriple = [&](IndexTriplet const& triple) {
        section.put(triple[0]);
        section.put(triple[1]);
        section.put(triple[2]);
    };
    if (indices.isStatic()) {
        section.put(std::int32_t(0));
        putTriple(indices.staticValue());
        return;
    }
    section.put(std::int32_t(indices.sampleCount() - 1));
    for (int k = 0; k < indices.sampleCount(); ++k) {
        putTriple(indices.sample(k));
    }
}

void putFace(TGeoSectionWriter& section, Triangle const& face, TGeoSample const& sample) {
    putIndices(section, face.vertexIndices);
    putIndices(section, face.normalIndices);
    for (int c = 0; c < sample.getMapChannelCount(); ++c) {
        // The record has no marker for a skipped channel. A reader can tell from the coordinate
        // counts that writeFullRecord puts ahead of the faces.
        if (sample.channel(c).size() > 0) {
            MapIndexTriple const triple = mapIndicesOf(face, c);
            section.put(triple[0]);
            section.put(triple[1]);
            section.put(triple[2]);
        }
    }
    section.put(face.materialId);
    std::uint8_t edges = 0;
    for (int k = 0; k < 3; ++k) {
        // Bit k stands for edge k, so visible edges 0 and 2 give 1 + 4 = 5.
        edges |= face.edgeVisible[k] ? std::uint8_t(1u << k) : std::uint8_t(0);
    }
    section.put(edges);
}

void putPositions(TGeoSectionWriter& section, Stack<Pos> const& positions) {
    for (Pos const& position : positions) {
        section.putXyz(position);
    }
}

// Both stacks must have the same size, which holds because a delta is chosen only when all counts
// match. differenceOf is used instead of a plain subtraction so that the stored values are the
// ones chooseRecord tested.
void putDifferences(TGeoSectionWriter& section, Stack<Pos> const& base, Stack<Pos> const& values) {
    for (int i = 0; i < base.size(); ++i) {
        section.put(differenceOf(base[i].x, values[i].x));
        section.put(differenceOf(base[i].y, values[i].y));
        section.put(differenceOf(base[i].z, values[i].z));
    }
}

} // namespace

TGeoWriter::TGeoWriter(SeekableBinaryOutputStream& file, Abstract::Mesh const& mesh, float const scale)
    : mFile(file), mMesh(mesh), mScale(scale) {}

// Returns false as soon as a snapshot cannot be retrieved. The file is then incomplete and its
// offset table still holds zeros, because patchTable runs only at the end. Snapshot 0 is fetched
// before anything is written, as the header text needs its counts.
bool TGeoWriter::write() {
    BoundingBox<Pos> const box = mMesh.getAnimationSnapshotBBox(0);
    if (!mMesh.getAnimationSnapshot(0, mFirst)) {
        return false;
    }
    writeOpening(headerText(box));
    for (int i = 0; i < mOffsets.size(); ++i) {
        writeValue(mFile, TGeo::SNAPSHOT_MARKER);
        // Taken after the marker, so the table entry points at the tag of the snapshot's first
        // section, where the reader starts.
        mOffsets[i] = mFile.tellp();
        if (i == 0) {
            writeSnapshot(i, mFirst);
            continue;
        }
        TGeoSample current;
        if (!mMesh.getAnimationSnapshot(i, current)) {
            return false;
        }
        writeSnapshot(i, current);
    }
    patchTable();
    return true;
}

String TGeoWriter::headerText(BoundingBox<Pos> const& box) const {
    Pos const size(box.maximum.x - box.minimum.x, box.maximum.y - box.minimum.y, box.maximum.z - box.minimum.z);
    // The scale is taken as original units per millimeter: at 0.1, a side of 5 units is written as
    // 50 millimeters. It must not be zero.
    float const toMillimeters = 1.f / mScale;
    String text("\nTessra Renderer Proxy file.\nThis file contains an animated Mesh object.\nThis file is BINARY.\n");
    // Has to stay ahead of the start time line, whose reading depends on the version already being
    // known.
    text += line(TGeo::VERSION_TAG, toStr(TGeo::CURRENT_VERSION));
    text += line("Date created: ", Str::getTimestamp(TimestampFormat::DATE | TimestampFormat::TIME));
    text += line("Number of faces: ", toStr(mFirst.faces().size()));
    text += line("Number of vertices: ", toStr(mFirst.vertices().size()));
    text += line("Number of mapping channels: ", toStr(mFirst.getMapChannelCount()));
    text += line("Number of normals: ", toStr(mFirst.normals().size()));
    text += line("Bounding box size (original units) : ", sizeText(size.x, size.y, size.z));
    text += line("Bounding box size (millimeters) : ",
                 sizeText(size.x * toMillimeters, size.y * toMillimeters, size.z * toMillimeters));
    text += line(TGeo::MATERIAL_NAME_TAG, mMesh.getMaterialName());
    text += line(TGeo::OBJECT_NAME_TAG, mMesh.getObjectName());
    text += line(TGeo::ANIMATION_SNAPSHOT_COUNT_TAG, toStr(mMesh.getAnimationSnapshotCount()));
    text += line(TGeo::TIME_PER_ANIMATION_SNAPSHOT_TAG, toStr(mMesh.getTimePerAnimationSnapshot()));
    text += line(TGeo::ANIMATION_TIME_START_TAG, toStr(mMesh.getAnimationTimeStart()));
    text += line(TGeo::SCALE_TAG, toStr(mMesh.getScale()));
    // The reader ignores case here but throws on anything other than true or false.
    text += line(TGeo::COMPRESSED_TAG, String("True"));
    text += String("\n");
    return text;
}

void TGeoWriter::writeOpening(String const& header) {
    std::int32_t const length = header.length();
    // The 5 bytes are the kind byte and the 32-bit header length. A header of 600 characters gives
    // an opening of 605 bytes; no terminating zero is stored.
    Array<std::uint8_t, HeapAllocator, std::int64_t> opening(5 + std::int64_t(length));
    opening[0] = std::uint8_t(TGeo::KIND_CURRENT);
    std::memcpy(opening.data() + 1, &length, sizeof(length));
    if (length > 0) {
        std::memcpy(opening.data() + 5, header.asciiStr(), std::size_t(length));
    }
    mFile.write(opening.data(), opening.size());

    // The flag and table positions are remembered for patchTable. After a 605-byte opening at the
    // start of the file, the flag stands at 605, the start marker at 609 and the table at 613;
    // three snapshots take 24 bytes, so the end marker follows at 637.
    mFlagPosition = mFile.tellp();
    writeValue(mFile, mChangingTopology);
    writeValue(mFile, TGeo::TABLE_START_MARKER);
    mTablePosition = mFile.tellp();
    mOffsets.resize(mMesh.getAnimationSnapshotCount());
    for (std::int64_t& offset : mOffsets) {
        offset = 0;
    }
    mFile.write(mOffsets.data(), std::int64_t(mOffsets.size()) * std::int64_t(sizeof(std::int64_t)));
    writeValue(mFile, TGeo::TABLE_END_MARKER);
}

void TGeoWriter::writeSnapshot(int const index, TGeoSample const& sample) {
    writeBoxSection(sample);
    if (index == 0) {
        writeFullRecord(sample);
    } else {
        TGeoRecordChoice const choice = chooseRecord(mFirst, sample);
        // The flag is only ever set, so one changed snapshot marks the whole file. A snapshot can
        // also get a full record without setting it, when the topology is kept but some difference
        // would not restore its value exactly.
        if (choice.topologyChanged) {
            mChangingTopology |= 1u;
        }
        if (choice.delta) {
            writeDeltaRecord(sample);
        } else {
            writeFullRecord(sample);
        }
    }
    writePointCloud(index);
    writeValue(mFile, TGeo::END_OF_SNAPSHOT_MARKER);
}

// Without vertices the box stays inverted, with +infinity as minimum and -infinity as maximum. A
// NaN coordinate fails both comparisons and so leaves the bounds alone.
void TGeoWriter::writeBoxSection(TGeoSample const& sample) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    float minimum[3] = {INF, INF, INF};
    float maximum[3] = {-INF, -INF, -INF};
    for (Pos const& vertex : sample.vertices()) {
        float const xyz[3] = {vertex.x, vertex.y, vertex.z};
        for (int k = 0; k < 3; ++k) {
            minimum[k] = xyz[k] < minimum[k] ? xyz[k] : minimum[k];
            maximum[k] = xyz[k] > maximum[k] ? xyz[k] : maximum[k];
        }
    }
    TGeoSectionWriter section(mFile, TGeo::BBOX_SECTION_TAG);
    for (float const value : minimum) {
        section.put(value);
    }
    for (float const value : maximum) {
        section.put(value);
    }
    section.finish();
}

// The leading 1 marks a record that stands on its own. The counts precede the data because a
// reader needs them to know how many values to take before each end marker.
void TGeoWriter::writeFullRecord(TGeoSample const& sample) {
    TGeoSectionWriter section(mFile, TGeo::MESH_SECTION_TAG);
    section.put(std::uint8_t(1));
    section.put(std::int32_t(sample.vertices().size()));
    section.put(std::int32_t(sample.normals().size()));
    section.put(std::int32_t(sample.getMapChannelCount()));
    section.put(std::int32_t(sample.faces().size()));
    putPositions(section, sample.vertices());
    section.put(TGeo::VERTICES_END_MARKER);
    putPositions(section, sample.normals());
    section.put(TGeo::NORMALS_END_MARKER);
    for (int c = 0; c < sample.getMapChannelCount(); ++c) {
        section.put(std::int32_t(sample.channel(c).size()));
        putPositions(section, sample.channel(c));
    }
    section.put(TGeo::MAPPING_END_MARKER);
    for (int f = 0; f < sample.faces().size(); ++f) {
        putFace(section, sample.faces()[f], sample);
    }
    section.finish();
}

// The leading 0 marks differences. Neither counts nor faces are written, so the record can be read
// only together with the first snapshot, and its values must keep that snapshot's order.
void TGeoWriter::writeDeltaRecord(TGeoSample const& sample) {
    TGeoSectionWriter section(mFile, TGeo::MESH_SECTION_TAG);
    section.put(std::uint8_t(0));
    putDifferences(section, mFirst.vertices(), sample.vertices());
    section.put(TGeo::VERTICES_END_MARKER);
    putDifferences(section, mFirst.normals(), sample.normals());
    section.put(TGeo::NORMALS_END_MARKER);
    for (int c = 0; c < mFirst.getMapChannelCount(); ++c) {
        putDifferences(section, mFirst.channel(c), sample.channel(c));
    }
    section.put(TGeo::MAPPING_END_MARKER);
    section.finish();
}

void TGeoWriter::writePointCloud(int const index) {
    Stack<Pos, HeapAllocator, int> points;
    mMesh.getPointCloud(index, points, 1.f);
    // No points means no section at all rather than one with a zero count.
    if (points.empty()) {
        return;
    }
    TGeoSectionWriter section(mFile, TGeo::POINT_CLOUD_SECTION_TAG);
    section.put(std::int64_t(points.size()));
    for (Pos const& point : points) {
        section.put(point);
    }
    section.finish();
}

// Overwrites the placeholders with data of the same length, so nothing after them moves. mOffsets
// must therefore keep the size it had in writeOpening. The last seek returns to the end of the
// file.
void TGeoWriter::patchTable() {
    std::int64_t const end = mFile.tellp();
    mFile.seekp(mFlagPosition, SeekOrigin::Begin);
    writeValue(mFile, mChangingTopology);
    mFile.seekp(mTablePosition, SeekOrigin::Begin);
    mFile.write(mOffsets.data(), std::int64_t(mOffsets.size()) * std::int64_t(sizeof(std::int64_t)));
    mFile.seekp(end, SeekOrigin::Begin);
}

} // namespace Tessra::Io::Detail
