#pragma once

#include "renderer/meshFiles/LegacyMeshFile.h"

#include <cstdint>

namespace Tessra::Io {

// The TBin binary format: sections of vertices, normals, channel-1 mapping coordinates and faces,
// read up to and including the first face section.
class TBinMeshFile final : public LegacyMeshFile {
public:
    // The kind of a section; each section header is the kind and a signed 32-bit record count.
    enum class FileSection : std::int32_t {
        VERTICES = 0,
        NORMALS = 1,
        MAP_COORDS = 2,
        FACES = 3,
    };

    // One face record as stored.
    struct Tri {
        std::uint32_t vertexIndices[3];
        std::uint32_t mapCoordIndices[3];
        std::uint32_t normalIndices[3];
        std::uint16_t materialId;
        std::uint16_t padding;
    };

    // A larger record count in a section header is refused.
    static constexpr std::uint32_t MAX_RECORD_COUNT = 100000000;

    using LegacyMeshFile::LegacyMeshFile;

    bool getAnimationSnapshot(int index, Abstract::MeshSnapshot& snapshot) const override;
    BoundingBox<Pos> getAnimationSnapshotBBox(int index) const override;
};

static_assert(sizeof(TBinMeshFile::FileSection) == 4 && sizeof(TBinMeshFile::Tri) == 40);

} // namespace Tessra::Io
