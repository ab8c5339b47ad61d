#pragma once

// Builds TGeo files byte by byte for tests, independently of the reader and the writer: every
// field is laid out here by hand, section data is compressed with zlib through a deflating stream.

#include "base/common/AutoPtr.h"
#include "base/io/DeflateOutputStream.h"
#include "renderer/meshFiles/TGeoFormat.h"
#include "tests/base/io/StreamFixtures.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace Tessra::Io::Testing {

using Vec3 = std::array<float, 3>;
using IndexTriple = std::array<std::int32_t, 3>;
using MapTriple = std::array<std::uint32_t, 3>;

// Raw little-endian bytes, appended value by value.
class ByteWriter {
public:
    template <typename T>
        requires std::is_trivially_copyable_v<T>
    ByteWriter& put(T const& value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        mBytes.append(raw, sizeof(T));
        return *this;
    }

    ByteWriter& putVec(Vec3 const& v) { return put(v[0]).put(v[1]).put(v[2]); }

    ByteWriter& append(std::string const& bytes) {
        mBytes += bytes;
        return *this;
    }

    std::string const& str() const { return mBytes; }

private:
    std::string mBytes;
};

// One zlib stream holding the bytes.
inline std::string zlibCompress(std::string const& raw) {
    std::string compressed;
    DeflateOutputStream deflate(makeAutoPtr<Tessra::Testing::StringSink>(compressed));
    deflate.write(raw.data(), std::int64_t(raw.size()));
    deflate.close();
    return compressed;
}

// A face record: one vertex triple for a face that does not move, more for motion samples.
struct TGeoFace {
    std::vector<IndexTriple> vertices{{0, 1, 2}};
    std::vector<IndexTriple> normals{{0, 1, 2}};
    // One triple per channel that has coordinates, in channel order.
    std::vector<MapTriple> mapIndices;
    std::uint16_t material = 0xFFFF;
    std::uint8_t edges = 7;
};

struct TGeoSnapshotData {
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<std::vector<Vec3>> channels;
    std::vector<TGeoFace> faces;
};

// One triangle: three vertices, three normals, one channel of three coordinates.
inline TGeoSnapshotData oneTriangle() {
    TGeoSnapshotData data;
    data.vertices = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 2.f, 0.5f}};
    data.normals = {{0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}};
    data.channels = {{{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}}};
    TGeoFace face;
    face.mapIndices = {{0, 1, 2}};
    face.material = 3;
    face.edges = 5;
    data.faces = {face};
    return data;
}

// The faces part of a record: fixed records up to version 3, sampled records from version 4.
inline void putFace(ByteWriter& out, TGeoFace const& face, int const version) {
    auto const putTriples = [&](std::vector<IndexTriple> const& triples) {
        if (version >= TGeo::FIRST_VERSION_WITH_SAMPLED_FACES) {
            out.put(std::int32_t(triples.size()) - 1);
            for (IndexTriple const& t : triples) {
                out.put(t[0]).put(t[1]).put(t[2]);
            }
        } else {
            out.put(triples[0][0]).put(triples[0][1]).put(triples[0][2]);
        }
    };
    putTriples(face.vertices);
    putTriples(face.normals);
    for (MapTriple const& t : face.mapIndices) {
        out.put(t[0]).put(t[1]).put(t[2]);
    }
    out.put(face.material).put(face.edges);
}

// The data of a full snapshot's mesh section (with the full-snapshot byte from version 2 on).
inline std::string fullRecord(TGeoSnapshotData const& data, int const version) {
    ByteWriter out;
    if (version >= TGeo::FIRST_VERSION_WITH_FULL_SNAPSHOT_FLAG) {
        out.put(std::uint8_t(1));
    }
    out.put(std::int32_t(data.vertices.size()))
        .put(std::int32_t(data.normals.size()))
        .put(std::int32_t(data.channels.size()))
        .put(std::int32_t(data.faces.size()));
    for (Vec3 const& v : data.vertices) {
        out.putVec(v);
    }
    out.put(TGeo::VERTICES_END_MARKER);
    for (Vec3 const& n : data.normals) {
        out.putVec(n);
    }
    out.put(TGeo::NORMALS_END_MARKER);
    for (std::vector<Vec3> const& channel : data.channels) {
        out.put(std::int32_t(channel.size()));
        for (Vec3 const& uvw : channel) {
            out.putVec(uvw);
        }
    }
    out.put(TGeo::MAPPING_END_MARKER);
    for (TGeoFace const& face : data.faces) {
        putFace(out, face, version);
    }
    return out.str();
}

// The data of a delta snapshot's mesh section: differences from snapshot 0.
inline std::string deltaRecord(std::vector<Vec3> const& vertices, std::vector<Vec3> const& normals,
                               std::vector<std::vector<Vec3>> const& channels, int const version) {
    ByteWriter out;
    if (version >= TGeo::FIRST_VERSION_WITH_FULL_SNAPSHOT_FLAG) {
        out.put(std::uint8_t(0));
    }
    for (Vec3 const& v : vertices) {
        out.putVec(v);
    }
    out.put(TGeo::VERTICES_END_MARKER);
    for (Vec3 const& n : normals) {
        out.putVec(n);
    }
    out.put(TGeo::NORMALS_END_MARKER);
    for (std::vector<Vec3> const& channel : channels) {
        for (Vec3 const& uvw : channel) {
            out.putVec(uvw);
        }
    }
    out.put(TGeo::MAPPING_END_MARKER);
    return out.str();
}

inline std::string bboxPayload(Vec3 const& minimum, Vec3 const& maximum) {
    return ByteWriter().putVec(minimum).putVec(maximum).str();
}

// count points (x, y, z, w) = (i, 2i, 3i, 7).
inline std::string pointCloudPayload(std::int64_t const count) {
    ByteWriter out;
    out.put(count);
    for (std::int64_t i = 0; i < count; ++i) {
        float const f = float(i);
        out.put(f).put(2.f * f).put(3.f * f).put(7.f);
    }
    return out.str();
}

// A header text: the description lines, "Version: " unless version is -1, the snapshot count
// unless it is below 0, "Compressed: false" for raw files, then the extra lines as given.
inline std::string headerText(int const version, int const snapshotCount, bool const compressed = true,
                              std::string const& extraLines = "") {
    std::string text = "\nTessra Renderer Proxy file.\nThis file is BINARY.\n";
    if (version != -1) {
        text += "Version: " + std::to_string(version) + "\n";
    }
    if (snapshotCount >= 0) {
        text += "Animation snapshot count: " + std::to_string(snapshotCount) + "\n";
    }
    if (!compressed) {
        text += "Compressed: false\n";
    }
    return text + extraLines;
}

struct TGeoSection {
    std::int32_t tag = 0;
    // Raw data; compressed when the file is built compressed.
    std::string payload;
};

// The sections of a mesh section, a box section and, when points > 0, a point-cloud section.
inline std::vector<TGeoSection> standardSections(std::string const& meshRecord, Vec3 const& minimum, Vec3 const& maximum,
                                                 std::int64_t const points = 0) {
    std::vector<TGeoSection> sections{{TGeo::BBOX_SECTION_TAG, bboxPayload(minimum, maximum)},
                                      {TGeo::MESH_SECTION_TAG, meshRecord}};
    if (points > 0) {
        sections.push_back({TGeo::POINT_CLOUD_SECTION_TAG, pointCloudPayload(points)});
    }
    return sections;
}

// A whole file. Kind 'C': the flag word (version 2 and later), the offset table between its
// markers, then per snapshot the snapshot marker, its sections and the end-of-snapshot marker.
// Kind 'B': right after the header the snapshot marker and the first section's payload, the two
// compressed together when the file is compressed.
struct TGeoFileLayout {
    char kind = TGeo::KIND_CURRENT;
    int version = TGeo::CURRENT_VERSION;
    std::string header;
    bool compressed = true;
    std::uint32_t changingTopology = 0;
    std::uint32_t tableStart = TGeo::TABLE_START_MARKER;
    std::uint32_t tableEnd = TGeo::TABLE_END_MARKER;
    std::vector<std::vector<TGeoSection>> snapshots;

    std::string build() const {
        ByteWriter out;
        out.put(kind).put(std::int32_t(header.size())).append(header);
        if (kind == TGeo::KIND_SINGLE_SNAPSHOT) {
            std::string const data = ByteWriter().put(TGeo::SNAPSHOT_MARKER).append(snapshots.at(0).at(0).payload).str();
            return out.append(compressed ? zlibCompress(data) : data).str();
        }
        if (version >= TGeo::FIRST_VERSION_WITH_FULL_SNAPSHOT_FLAG) {
            out.put(changingTopology);
        }
        out.put(tableStart);
        std::int64_t offset = std::int64_t(out.str().size()) + 8 * std::int64_t(snapshots.size()) + 4;
        ByteWriter body;
        for (std::vector<TGeoSection> const& sections : snapshots) {
            body.put(TGeo::SNAPSHOT_MARKER);
            out.put(offset + std::int64_t(body.str().size()));
            for (TGeoSection const& section : sections) {
                std::string const data = compressed ? zlibCompress(section.payload) : section.payload;
                body.put(section.tag).put(std::int64_t(data.size())).append(data);
            }
            body.put(TGeo::END_OF_SNAPSHOT_MARKER);
        }
        out.put(tableEnd);
        return out.append(body.str()).str();
    }
};

// A compressed version 5 file of one snapshot holding oneTriangle(), with the box section
// (-1, -2, -3)..(4, 5, 6) that differs from the vertices' own box.
inline std::string oneTriangleFile() {
    TGeoFileLayout layout;
    layout.header = headerText(TGeo::CURRENT_VERSION, 1);
    layout.snapshots = {standardSections(fullRecord(oneTriangle(), TGeo::CURRENT_VERSION), {-1.f, -2.f, -3.f}, {4.f, 5.f, 6.f})};
    return layout.build();
}

} // namespace Tessra::Io::Testing
