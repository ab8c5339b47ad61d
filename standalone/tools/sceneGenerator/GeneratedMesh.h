#pragma once

#include "base/common/StaticArray.h"
#include "base/io/FilePath.h"
#include "renderer/meshFiles/Mesh.h"

#include <cstdint>
#include <vector>

namespace Tessra::SceneGenerator {

// A static triangle mesh built in memory: one snapshot with a position, a normal and a mapping
// coordinate (channel 0) per vertex; every face indexes the three arrays alike and uses material 0.
class GeneratedMesh final : public Io::Abstract::Mesh {
public:
    using Face = StaticArray<std::int32_t, 3>;

    explicit GeneratedMesh(String const& name) : mName(name) {}

    // Appends a vertex and returns its index.
    std::int32_t addVertex(Pos const& position, Dir const& normal, Pos const& mapCoords);
    void addFace(std::int32_t a, std::int32_t b, std::int32_t c);

    // The index the next vertex will get.
    std::int32_t vertexCount() const { return std::int32_t(mPositions.size()); }
    std::int64_t triangleCount() const { return std::int64_t(mFaces.size()); }

    // Writes the mesh as a TGeo file; throws Exception when the file cannot be written.
    void saveTGeo(FilePath const& path) const;

    std::int64_t getAnimationTimeStart() const override { return 0; }
    std::int64_t getTimePerAnimationSnapshot() const override { return 0; }
    int getAnimationSnapshotCount() const override { return 1; }
    bool getAnimationSnapshot(int index, Io::Abstract::MeshSnapshot& snapshot) const override;
    BoundingBox<Pos> getAnimationSnapshotBBox(int index) const override;
    bool getPointCloud(int index, Stack<Pos, HeapAllocator, int>& points, float density) const override;
    String getObjectName() const override { return mName; }
    String getMaterialName() const override { return String(); }
    float getScale() const override { return 1.f; }
    bool hasChangingTopology() const override { return false; }

private:
    String mName;
    std::vector<Pos> mPositions;
    std::vector<Pos> mNormals;
    std::vector<Pos> mMapCoords;
    std::vector<Face> mFaces;
};

} // namespace Tessra::SceneGenerator
