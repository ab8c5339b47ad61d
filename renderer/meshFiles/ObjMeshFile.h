#pragma once

#include "renderer/meshFiles/LegacyMeshFile.h"

namespace Tessra::Io {

// Wavefront OBJ text: "v", "vn", "vt", "usemtl" and triangular "f v/t/n" lines. Texture
// coordinates become mapping channel 1; channel 0 stays empty.
class ObjMeshFile final : public LegacyMeshFile {
public:
    using LegacyMeshFile::LegacyMeshFile;

    bool getAnimationSnapshot(int index, Abstract::MeshSnapshot& snapshot) const override;
    BoundingBox<Pos> getAnimationSnapshotBBox(int index) const override;
};

} // namespace Tessra::Io
