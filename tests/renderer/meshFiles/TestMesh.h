/*
 * Serves hand-made snapshots through the Mesh interface. A test fills the public fields of a
 * TestMesh, with snapshots from gridSnapshot or with faces from staticFace, and hands the mesh to
 * the code under test, which pulls the data out through the const getters. The getters compute
 * nothing beyond bounding boxes and counts, so the same TestSnapshot can afterwards be compared
 * with what was read back.
 */
#pragma once

// An animated mesh held in standard containers, delivered through the mesh interface, for tests
// of the TGeo writer.

#include "renderer/meshFiles/Mesh.h"

#include <vector>

namespace Tessra::Io::Testing {

struct TestSnapshot {
    std::vector<Pos> vertices;
    std::vector<Pos> normals;
    std::vector<std::vector<Pos>> channels;
    std::vector<Triangle> faces;
    std::vector<Pos> points;
};

// The position of a triple in mapIndices is its channel number, so the list must follow the order
// of the snapshot's channels.
inline Triangle staticFace(IndexTriplet const& vertices, IndexTriplet const& normals,
                           std::vector<MapIndexTriple> const& mapIndices = {}, std::uint16_t const material = 0xFFFF) {
    Triangle face;
    face.vertexIndices.staticValue() = vertices;
    face.normalIndices.staticValue() = normals;
    for (MapIndexTriple const& triple : mapIndices) {
        face.mapCoordIndices.push(triple);
    }
    face.materialId = material;
    return face;
}

class TestMesh : public Abstract::Mesh {
public:
    std::int64_t getAnimationTimeStart() const override { return timeStart; }
    std::int64_t getTimePerAnimationSnapshot() const override { return timePerSnapshot; }
    int getAnimationSnapshotCount() const override { return int(snapshots.size()); }

    bool getAnimationSnapshot(int const index, Abstract::MeshSnapshot& snapshot) const override {
        // The refusal comes before any specify call, so a refused or out-of-range index leaves the
        // receiving snapshot untouched.
        if (index == refusedSnapshot || index < 0 || index >= int(snapshots.size())) {
            return false;
        }
        TestSnapshot const& source = snapshots[std::size_t(index)];
        // The receiver is told the count first and returns a view to fill. Empty lists are
        // announced too, with a count of 0.
        copy(source.vertices, snapshot.specifyVertices(int(source.vertices.size())));
        copy(source.normals, snapshot.specifyNormals(int(source.normals.size())));
        for (std::size_t c = 0; c < source.channels.size(); ++c) {
            copy(source.channels[c], snapshot.specifyMapCoords(int(c), int(source.channels[c].size())));
        }
        for (Triangle const& face : source.faces) {
            snapshot.specifyTriangle(face);
        }
        return true;
    }

    // An index out of range, or a snapshot without vertices, gives the box of emptyMeshBox() with
    // nothing added.
    BoundingBox<Pos> getAnimationSnapshotBBox(int const index) const override {
        BoundingBox<Pos> box = emptyMeshBox();
        if (index >= 0 && index < int(snapshots.size())) {
            for (Pos const& vertex : snapshots[std::size_t(index)].vertices) {
                box.add(vertex);
            }
        }
        return box;
    }

    // Index must name an existing snapshot. Points are appended to what the stack already holds,
    // and the result tells whether this snapshot has any; the float argument has no influence.
    bool getPointCloud(int const index, Stack<Pos, HeapAllocator, int>& points, float) const override {
        for (Pos const& point : snapshots[std::size_t(index)].points) {
            points.push(point);
        }
        return !snapshots[std::size_t(index)].points.empty();
    }

    String getObjectName() const override { return objectName; }
    String getMaterialName() const override { return materialName; }
    float getScale() const override { return scale; }
    // Constant, whatever the face lists of the snapshots look like.
    bool hasChangingTopology() const override { return false; }

    std::vector<TestSnapshot> snapshots;
    String objectName;
    String materialName;
    std::int64_t timeStart = 0;
    std::int64_t timePerSnapshot = 0;
    float scale = 1.f;
    // A snapshot the mesh refuses to deliver; -1 for none.
    int refusedSnapshot = -1;

private:
    // Stops at the shorter of the view and the list, so a view with fewer places than were asked
    // for is not overrun.
    static void copy(std::vector<Pos> const& items, MeshVariable const& view) {
        for (int i = 0; i < view.count && i < int(items.size()); ++i) {
            view[i] = items[std::size_t(i)];
        }
    }
};

// Vertices on a slanted grid, normals and one mapping channel, and triangles between them.
inline TestSnapshot gridSnapshot(int const columns, int const rows, float const lift) {
    // A grid of 3 columns and 2 rows gives 6 vertices and 2 cells, hence 4 triangles. A single row
    // or column gives vertices but no faces.
    TestSnapshot snapshot;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            float const fx = float(x) * 0.1f;
            float const fy = float(y) * 0.3f;
            snapshot.vertices.push_back(Pos(fx, fy, lift + fx * fy));
            snapshot.normals.push_back(Pos(0.f, -fx, 1.f));
        }
    }
    // The channel is a copy of the vertices, which is why the faces below can use the same numbers
    // for vertex, normal and mapping indices.
    snapshot.channels.push_back(snapshot.vertices);
    for (int y = 0; y + 1 < rows; ++y) {
        for (int x = 0; x + 1 < columns; ++x) {
            // Vertices are stored row by row. With 3 columns the cell at x = 1, y = 0 has a = 1, b
            // = 2, c = 4 and d = 5, and is split along the diagonal from a to d.
            int const a = y * columns + x;
            int const b = a + 1;
            int const c = a + columns;
            int const d = c + 1;
            std::uint32_t const ua = std::uint32_t(a), ub = std::uint32_t(b), uc = std::uint32_t(c), ud = std::uint32_t(d);
            snapshot.faces.push_back(staticFace({a, b, d}, {a, b, d}, {{ua, ub, ud}}, std::uint16_t(x % 3)));
            snapshot.faces.push_back(staticFace({a, d, c}, {a, d, c}, {{ua, ud, uc}}, std::uint16_t(y % 5)));
        }
    }
    return snapshot;
}

} // namespace Tessra::Io::Testing
