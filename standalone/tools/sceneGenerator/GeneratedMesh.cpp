/*
 * Gathers the vertices and faces of a generated shape and exposes them as a mesh with a single
 * snapshot. Shape builders append through addVertex and addFace; saveTGeo then passes the object
 * itself to the TGeo writer as an Io::Abstract::Mesh. The vertex arrays grow in step, so one index
 * addresses a position, its normal and its mapping coordinate.
 */
#include "standalone/tools/sceneGenerator/GeneratedMesh.h"

#include "base/common/Exception.h"
#include "base/io/Vfs.h"
#include "renderer/meshFiles/TGeoMeshFile.h"

namespace Tessra::SceneGenerator {

namespace {

// The view's count drives the loop, so items must hold at least that many entries.
void copyInto(std::vector<Pos> const& items, Io::MeshVariable const& view) {
    for (std::int32_t i = 0; i < view.count; ++i) {
        Pos& target = view[i];
        target.x = items[std::size_t(i)].x;
        target.y = items[std::size_t(i)].y;
        target.z = items[std::size_t(i)].z;
    }
}

} // namespace

std::int32_t GeneratedMesh::addVertex(Pos const& position, Dir const& normal, Pos const& mapCoords) {
    mPositions.push_back(position);
    // Normals are stored as Pos so that copyInto serves the three arrays alike.
    mNormals.push_back(Pos(normal.x, normal.y, normal.z));
    mMapCoords.push_back(mapCoords);
    return std::int32_t(mPositions.size() - 1);
}

// Corners are stored as given; they must be indices of vertices that exist by the time the mesh is
// saved.
void GeneratedMesh::addFace(std::int32_t const a, std::int32_t const b, std::int32_t const c) {
    mFaces.push_back(Face{a, b, c});
}

void GeneratedMesh::saveTGeo(FilePath const& path) const {
    Io::TGeoMeshFile file(path, SharedPtr<Io::Abstract::VirtualFileSystem const>(makeSharedPtr<Io::SystemVfs>()));
    if (!file.save(*this)) {
        throw Exception(String("Cannot write the mesh file '") + path.genericStr() + "': " + file.getErrorDescription());
    }
}

bool GeneratedMesh::getAnimationSnapshot(int const index, Io::Abstract::MeshSnapshot& snapshot) const {
    if (index != 0) {
        return false;
    }
    int const count = int(mPositions.size());
    copyInto(mPositions, snapshot.specifyVertices(count));
    copyInto(mNormals, snapshot.specifyNormals(count));
    copyInto(mMapCoords, snapshot.specifyMapCoords(0, count));
    Io::Triangle triangle;
    triangle.materialId = 0;
    for (Face const& face : mFaces) {
        IndexTriplet const corners{face[0], face[1], face[2]};
        triangle.vertexIndices.staticValue() = corners;
        triangle.normalIndices.staticValue() = corners;
        // The triangle is reused for each face, so the previous face's mapping triple is cleared
        // before the new one is pushed.
        triangle.mapCoordIndices.clear();
        triangle.mapCoordIndices.push(
            Io::MapIndexTriple{std::uint32_t(face[0]), std::uint32_t(face[1]), std::uint32_t(face[2])});
        snapshot.specifyTriangle(triangle);
    }
    return true;
}

// For an index other than 0 the box stays as emptyMeshBox made it.
BoundingBox<Pos> GeneratedMesh::getAnimationSnapshotBBox(int const index) const {
    BoundingBox<Pos> box = Io::emptyMeshBox();
    if (index == 0) {
        for (Pos const& position : mPositions) {
            box.add(position);
        }
    }
    return box;
}

bool GeneratedMesh::getPointCloud(int, Stack<Pos, HeapAllocator, int>&, float) const {
    return false;
}

} // namespace Tessra::SceneGenerator
