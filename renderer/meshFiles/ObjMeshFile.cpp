#include "renderer/meshFiles/ObjMeshFile.h"

#include "base/io/TextInputStream.h"
#include "renderer/meshFiles/LegacyReading.h"
#include "renderer/meshFiles/ObjLineScanner.h"

#include <algorithm>
#include <utility>

namespace Tessra::Io {

namespace {

// One face line as written: 1-based vertex, texture and normal numbers of three corners.
struct ObjFace {
    int numbers[9];
    int materialId;
};

struct ObjContent {
    Stack<Pos> vertices;
    Stack<Pos> normals;
    Stack<Pos> texCoords;
    Stack<ObjFace> faces;
};

TextInputStream openText(Abstract::VirtualFileSystem const& fileSystem, FilePath const& path) {
    return TextInputStream(AutoPtr<BinaryInputStream>(fileSystem.openForReading(path)), TextEncoding::Detect);
}

bool readPosition(String const& line, char const* const format, Stack<Pos>& positions) {
    float xyz[3];
    if (Detail::scanObjLine(line, format, xyz) < 3) {
        return false;
    }
    positions.push(Pos(xyz[0], xyz[1], xyz[2]));
    return true;
}

// Reads the whole text; false at the first line that does not give the values it needs.
bool readContent(TextInputStream& text, ObjContent& content) {
    int materialId = -1;
    while (Optional<String> const line = text.readLine()) {
        if (line->startsWith("usemtl ")) {
            if (Detail::scanObjLine(*line, "usemtl %d", {}, std::span<int>(&materialId, 1)) < 1) {
                return false;
            }
        } else if (line->startsWith("vt")) {
            if (!readPosition(*line, "vt %f %f %f", content.texCoords)) {
                return false;
            }
        } else if (line->startsWith("vn")) {
            if (!readPosition(*line, "vn %f %f %f", content.normals)) {
                return false;
            }
        } else if (line->startsWith("v")) {
            if (!readPosition(*line, "v %f %f %f", content.vertices)) {
                return false;
            }
        } else if (line->startsWith("f")) {
            ObjFace face{{}, materialId};
            if (Detail::scanObjLine(*line, "f %d/%d/%d %d/%d/%d %d/%d/%d", {}, face.numbers) < 9) {
                return false;
            }
            content.faces.push(face);
        }
    }
    return true;
}

// Whether every number of every face names an element that exists. Without texture coordinates
// the texture numbers are not used.
bool facesValid(ObjContent const& content) {
    return std::all_of(content.faces.begin(), content.faces.end(), [&](ObjFace const& face) {
        for (int k = 0; k < 3; ++k) {
            int const* const corner = face.numbers + 3 * k;
            bool const texValid = content.texCoords.empty() || Detail::indexIn(corner[1] - 1LL, content.texCoords.size());
            if (!Detail::indexIn(corner[0] - 1LL, content.vertices.size()) ||
                !Detail::indexIn(corner[2] - 1LL, content.normals.size()) || !texValid) {
                return false;
            }
        }
        return true;
    });
}

void copyPositions(Stack<Pos> const& positions, MeshVariable const& view) {
    std::int32_t const count = view.isEmpty() ? 0 : std::min(view.count, positions.size());
    for (std::int32_t i = 0; i < count; ++i) {
        Pos& element = view[i];
        element.x = positions[i].x;
        element.y = positions[i].y;
        element.z = positions[i].z;
    }
}

void deliver(ObjContent const& content, Abstract::MeshSnapshot& snapshot) {
    copyPositions(content.vertices, snapshot.specifyVertices(content.vertices.size()));
    copyPositions(content.normals, snapshot.specifyNormals(content.normals.size()));
    copyPositions(content.texCoords, snapshot.specifyMapCoords(1, content.texCoords.size()));

    MapIndexTriple const none(Triangle::NO_MAP_INDEX, Triangle::NO_MAP_INDEX, Triangle::NO_MAP_INDEX);
    Triangle triangle;
    triangle.mapCoordIndices.push(none);
    triangle.mapCoordIndices.push(none);
    bool const hasTexCoords = !content.texCoords.empty();
    for (ObjFace const& face : content.faces) {
        for (int k = 0; k < 3; ++k) {
            triangle.vertexIndices.staticValue()[k] = face.numbers[3 * k] - 1;
            triangle.normalIndices.staticValue()[k] = face.numbers[3 * k + 2] - 1;
            triangle.mapCoordIndices[1][k] = hasTexCoords ? std::uint32_t(face.numbers[3 * k + 1] - 1) : Triangle::NO_MAP_INDEX;
        }
        triangle.materialId = std::uint16_t(face.materialId);
        snapshot.specifyTriangle(triangle);
    }
}

} // namespace

bool ObjMeshFile::getAnimationSnapshot(int const index, Abstract::MeshSnapshot& snapshot) const {
    return index == 0 && Detail::refuseOnFailure([&] {
        TextInputStream text = openText(fileSystem(), path());
        ObjContent content;
        if (!readContent(text, content) || !facesValid(content)) {
            return false;
        }
        deliver(content, snapshot);
        return true;
    });
}

BoundingBox<Pos> ObjMeshFile::getAnimationSnapshotBBox(int const index) const {
    if (index != 0) {
        return emptyMeshBox();
    }
    return Detail::emptyBoxOnFailure([&] {
        TextInputStream text = openText(fileSystem(), path());
        BoundingBox<Pos> box = emptyMeshBox();
        while (Optional<String> const line = text.readLine()) {
            if (line->startsWith("v ")) {
                float xyz[3];
                if (Detail::scanObjLine(*line, "v %f %f %f", xyz) < 3) {
                    return emptyMeshBox();
                }
                box.add(Pos(xyz[0], xyz[1], xyz[2]));
            }
        }
        return box;
    });
}

} // namespace Tessra::Io
