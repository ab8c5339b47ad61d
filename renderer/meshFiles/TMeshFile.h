#pragma once

#include "renderer/meshFiles/LegacyMeshFile.h"

namespace Tessra::Io {

// The TMesh binary layout: counts, vertices, normals, mapping channels and faces between markers.
class TMeshFile final : public LegacyMeshFile {
public:
    using LegacyMeshFile::LegacyMeshFile;

    bool getAnimationSnapshot(int index, Abstract::MeshSnapshot& snapshot) const override;
    BoundingBox<Pos> getAnimationSnapshotBBox(int index) const override;
};

} // namespace Tessra::Io
