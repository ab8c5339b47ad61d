#pragma once

#include "renderer/meshFiles/LegacyMeshFile.h"

namespace Tessra::Io {

// A TMesh layout compressed as one zlib stream (extension "tzmesh").
class ZipMeshFile final : public LegacyMeshFile {
public:
    using LegacyMeshFile::LegacyMeshFile;

    bool getAnimationSnapshot(int index, Abstract::MeshSnapshot& snapshot) const override;
    BoundingBox<Pos> getAnimationSnapshotBBox(int index) const override;
};

} // namespace Tessra::Io
