#pragma once

// Builds files of the older mesh formats (TMesh, tzmesh, TBin, OBJ) for tests, field by field.

#include "tests/renderer/meshFiles/TGeoTestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessra::Io::Testing {

struct LegacyFace {
    IndexTriple vertices{0, 1, 2};
    IndexTriple normals{0, 1, 2};
    // One triple per channel that has coordinates, in channel order.
    std::vector<MapTriple> mapIndices;
    std::uint16_t material = 0xFFFF;
    std::uint8_t edges = 7;
};

struct LegacyMesh {
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<std::vector<Vec3>> channels;
    std::vector<LegacyFace> faces;
};

// Four vertices, three normals, channel 0 empty and channel 1 with three coordinates, two faces.
inline LegacyMesh legacyQuad() {
    LegacyMesh mesh;
    mesh.vertices = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 2.f, 0.f}, {-0.5f, 2.f, 3.f}};
    mesh.normals = {{0.f, 0.f, 1.f}, {0.f, 1.f, 0.f}, {1.f, 0.f, 0.f}};
    mesh.channels = {{}, {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.25f, 1.f, 0.5f}}};
    LegacyFace first;
    first.mapIndices = {{0, 1, 2}};
    first.material = 3;
    first.edges = 5;
    LegacyFace second;
    second.vertices = {0, 2, 3};
    second.normals = {2, 1, 0};
    second.mapIndices = {{2, 1, 0}};
    second.edges = 2;
    mesh.faces = {first, second};
    return mesh;
}

// Named fields of a TMesh file that tests damage one at a time.
struct TMeshFields {
    std::uint32_t startMarker = 0xABCDEF00u;
    std::uint32_t verticesEnd = 0x42CC42CCu;
    std::uint32_t normalsEnd = 0xB00B00B0u;
    std::uint32_t mappingEnd = 0xCAAC00CAu;
    std::uint32_t endMarker = 0xFEDCBA11u;
    // When not -1, written in place of the real count.
    std::int32_t vertexCount = -1;
    std::int32_t normalCount = -1;
    std::int32_t channelCount = -1;
    std::int32_t faceCount = -1;
};

inline std::string tmeshBytes(LegacyMesh const& mesh, TMeshFields const& fields = {}) {
    auto const count = [](std::int32_t const given, std::size_t const real) {
        return given != -1 ? given : std::int32_t(real);
    };
    ByteWriter out;
    out.put(fields.startMarker)
        .put(count(fields.vertexCount, mesh.vertices.size()))
        .put(count(fields.normalCount, mesh.normals.size()))
        .put(count(fields.channelCount, mesh.channels.size()))
        .put(count(fields.faceCount, mesh.faces.size()));
    for (Vec3 const& v : mesh.vertices) {
        out.putVec(v);
    }
    out.put(fields.verticesEnd);
    for (Vec3 const& n : mesh.normals) {
        out.putVec(n);
    }
    out.put(fields.normalsEnd);
    for (std::vector<Vec3> const& channel : mesh.channels) {
        out.put(std::int32_t(channel.size()));
        for (Vec3 const& uvw : channel) {
            out.putVec(uvw);
        }
    }
    out.put(fields.mappingEnd);
    for (LegacyFace const& face : mesh.faces) {
        out.put(face.vertices[0]).put(face.vertices[1]).put(face.vertices[2]);
        out.put(face.normals[0]).put(face.normals[1]).put(face.normals[2]);
        for (MapTriple const& t : face.mapIndices) {
            out.put(t[0]).put(t[1]).put(t[2]);
        }
        out.put(face.material).put(face.edges);
    }
    out.put(fields.endMarker);
    return out.str();
}

inline std::string tbinPositions(std::int32_t const kind, std::vector<Vec3> const& positions) {
    ByteWriter out;
    out.put(kind).put(std::int32_t(positions.size()));
    for (Vec3 const& p : positions) {
        out.putVec(p);
    }
    return out.str();
}

// A face section; the map indices of each face are those of its channel-1 triple when it has one.
inline std::string tbinFaces(std::vector<LegacyFace> const& faces) {
    ByteWriter out;
    out.put(std::int32_t(3)).put(std::int32_t(faces.size()));
    for (LegacyFace const& face : faces) {
        MapTriple const map = face.mapIndices.empty() ? MapTriple{0, 0, 0} : face.mapIndices.back();
        for (std::int32_t const v : face.vertices) {
            out.put(std::uint32_t(v));
        }
        for (std::uint32_t const t : map) {
            out.put(t);
        }
        for (std::int32_t const n : face.normals) {
            out.put(std::uint32_t(n));
        }
        out.put(face.material).put(std::uint16_t(0xBEEF));
    }
    return out.str();
}

// Vertices, normals, channel 1's coordinates and the faces, in that order.
inline std::string tbinBytes(LegacyMesh const& mesh) {
    return tbinPositions(0, mesh.vertices) + tbinPositions(1, mesh.normals) + tbinPositions(2, mesh.channels.at(1)) +
           tbinFaces(mesh.faces);
}

// An OBJ text of legacyQuad() with the description lines of a typical exporter and a quad face
// line whose fourth corner is ignored.
inline std::string objText() {
    return "# exported\n"
           "mtllib scene.mtl\n"
           "o Quad\n"
           "v 0 0 0\n"
           "v 1 0 0 7 7 7\n"
           "v 1.0 2.0 0.0\n"
           "v -0.5 2 3e0\n"
           "vt 0 0 0\n"
           "vt 1 0 0\n"
           "vt 0.25 1 0.5\n"
           "vn 0 0 1\n"
           "vn 0 1 0\n"
           "vn 1 0 0\n"
           "g group\n"
           "s 1\n"
           "\n"
           "f 1/1/1 2/2/2 3/3/3\n"
           "usemtl 3\n"
           "f 1/3/3 3/2/2 4/1/1 2/2/2\n";
}

} // namespace Tessra::Io::Testing
