#pragma once

#include "renderer/meshFiles/Mesh.h"

namespace Tessra {

class GeometryGroup;

// A geometry group of the scene seen as a mesh of one snapshot, for the TGeo writer: the group's
// vertices and normals whole, with their group indices, and its triangles (static and animated)
// as faces. Its mapping channels are those that shading reads (mapChannelsOf), each holding only
// the coordinates that the faces use, numbered in order of first use. Spheres and fractal volumes
// have no face; any other primitive throws Exception. The group must not change while the mesh is
// read.
class GeometryGroupMesh : public Io::Abstract::Mesh {
public:
    explicit GeometryGroupMesh(GeometryGroup const& group) : mGroup(group) {}

    std::int64_t getAnimationTimeStart() const override { return 0; }
    std::int64_t getTimePerAnimationSnapshot() const override { return 0; }
    int getAnimationSnapshotCount() const override { return 1; }
    bool getAnimationSnapshot(int index, Io::Abstract::MeshSnapshot& snapshot) const override;
    BoundingBox<Pos> getAnimationSnapshotBBox(int index) const override;
    bool getPointCloud(int, Stack<Pos, HeapAllocator, int>&, float) const override { return false; }
    String getObjectName() const override { return String(); }
    String getMaterialName() const override { return String(); }
    float getScale() const override { return 1.f; }
    bool hasChangingTopology() const override { return false; }

private:
    GeometryGroup const& mGroup;
};

} // namespace Tessra
